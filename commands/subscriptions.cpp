#include "commands/subscriptions.h"

#include <algorithm>

#include "api/host_api.h"
#include "base/text.h"
#include "commands/dispatch.h"
#include "net/output_bound.h"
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
void changeSubscription(std::vector<int32_t>& subscriptions, int32_t message,
                        Change change) {
  auto found = std::find(subscriptions.begin(), subscriptions.end(), message);
  bool present = found != subscriptions.end();
  if (change == Change::kSubscribe && !present) {
    subscriptions.push_back(message);
  }
  if (change == Change::kUnsubscribe && present) subscriptions.erase(found);
}

// Subscribe( or Unsubscribe( with the message name parsed from `text`.
void runSubscriptionCommand(const char* text, bbClient& client, Change change) {
  bbString name(true);
  if (!parseArguments(text, {&name})) return;
  for (const SubscriptionName& entry : kSubscriptionNames) {
    if (equalsIgnoreCase(name.text, entry.name)) {
      changeSubscription(client.subscriptions, entry.message, change);
      return;
    }
  }
}

}  // namespace

void subscribeCommand(const char* text, bbClient& client) {
  runSubscriptionCommand(text, client, Change::kSubscribe);
}

void unsubscribeCommand(const char* text, bbClient& client) {
  runSubscriptionCommand(text, client, Change::kUnsubscribe);
}

void notifySubscribers(int32_t message, const char* text, size_t count) {
  // A send can drop the client it sends to (its output queue overflowed);
  // others it passes over the total bound are dropped when the fan-out
  // ends. Step past each client before sending to it.
  OutputFanOut fanOut;
  for (auto next = clientList.begin(); next != clientList.end();) {
    ClientRef client = *next++;
    if (!mayReceiveNotifications(client->authState)) continue;
    const std::vector<int32_t>& subscribed = client->subscriptions;
    if (std::find(subscribed.begin(), subscribed.end(), message) !=
        subscribed.end()) {
      sendBytes(*client, text, count);
    }
  }
}

}  // namespace quayport
