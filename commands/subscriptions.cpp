// Subscribe( and Unsubscribe(: which host messages a client receives.
#include <algorithm>

#include "commands/commands.h"
#include "plugin/host_api.h"
#include "plugin/text_util.h"
#include "protocol/args.h"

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

// Adds `message` when absent, or removes it when present; else nothing.
void changeSubscription(std::vector<int32_t>& subscriptions, int32_t message,
                        bool add) {
  auto found = std::find(subscriptions.begin(), subscriptions.end(), message);
  if (add && found == subscriptions.end()) subscriptions.push_back(message);
  if (!add && found != subscriptions.end()) subscriptions.erase(found);
}

void subscription(const char* text, bbClient& client, bool add) {
  bbString name(true);
  if (!parseArguments(text, {&name})) return;
  for (const SubscriptionName& entry : kSubscriptionNames) {
    if (equalsIgnoreCase(name.text, entry.name)) {
      changeSubscription(client.subscriptions, entry.message, add);
      return;
    }
  }
}

}  // namespace

void subscribeCommand(const char* text, bbClient& client) {
  subscription(text, client, true);
}

void unsubscribeCommand(const char* text, bbClient& client) {
  subscription(text, client, false);
}
