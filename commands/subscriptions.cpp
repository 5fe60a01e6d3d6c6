#include "commands/subscriptions.h"

#include <memory>
#include <string>
#include <vector>

#include "api/host_api.h"
#include "base/text.h"
#include "commands/command_client.h"
#include "commands/dispatch.h"
#include "net/turns.h"
#include "protocol/args.h"

namespace quayport {

namespace {

struct SubscriptionName {
  const char* name;
  int32_t message;
};

const SubscriptionName kSubscriptionNames[] = {
    {"BB_BROADCAST", kBBBroadcast},
    {"BB_RECONFIGURE", kBBReconfigure},
    {"BB_DESKTOPINFO", kBBDesktopInfo},
};

enum class Change { kSubscribe, kUnsubscribe };

// Subscribing adds `message` when absent, unsubscribing removes it when
// present; else nothing.
void changeSubscription(SubscriptionSet& subscriptions, int32_t message,
                        Change change) {
  if (change == Change::kSubscribe) subscriptions.add(message);
  if (change == Change::kUnsubscribe) subscriptions.remove(message);
}

// Subscribe( or Unsubscribe( with the message name parsed from `text`.
Outcome runSubscriptionCommand(const char* text, bbClient& client,
                               Change change) {
  bbString name(true);
  if (!parseArguments(text, {&name})) return Outcome::kBadArguments;
  for (const SubscriptionName& entry : kSubscriptionNames) {
    if (equalsIgnoreCase(name.text, entry.name)) {
      changeSubscription(commandsOf(client).subscriptions, entry.message,
                         change);
      return Outcome::kDone;
    }
  }
  return Outcome::kBadArguments;
}

// One notification on its way to the clients that were subscribed (and
// allowed) when it came, in list order. A client dropped meanwhile is
// skipped (sendBytes sends nothing to it); a send can drop the client it
// sends to or, by the total output bound, another one.
struct FanOut {
  std::string text;
  std::vector<ClientRef> recipients;
  size_t next = 0;

  // Sends in list order until the turn is over; true when all are sent.
  bool sendSome() {
    size_t first = next;
    while (next < recipients.size()) {
      if (next != first && shouldYield()) return false;
      sendBytes(*recipients[next++], text.data(), text.size());
    }
    recipients.clear();
    return true;
  }
};

}  // namespace

Outcome subscribeCommand(const char* text, bbClient& client) {
  return runSubscriptionCommand(text, client, Change::kSubscribe);
}

Outcome unsubscribeCommand(const char* text, bbClient& client) {
  return runSubscriptionCommand(text, client, Change::kUnsubscribe);
}

void notifySubscribers(int32_t message, const char* text, size_t count) {
  auto fanOut = std::make_shared<FanOut>();
  for (const ClientRef& client : clientList()) {
    if (!mayReceiveNotifications(client->authState)) continue;
    if (commandsOf(*client).subscriptions.contains(message)) {
      fanOut->recipients.push_back(client);
    }
  }
  if (fanOut->recipients.empty()) return;
  fanOut->text.assign(text, count);
  runResumable([fanOut] { return fanOut->sendSome(); });
}

}  // namespace quayport
