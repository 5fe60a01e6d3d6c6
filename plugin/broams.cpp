#include "plugin/broams.h"

#include <cstring>

#include "base/text.h"
#include "net/client.h"
#include "plugin/listeners.h"

namespace quayport {

namespace {

constexpr char kListenKey[] = "@Quayport.Listen";
constexpr char kKillAllKey[] = "@Quayport.KillAll";
constexpr char kKillKey[] = "@Quayport.Kill ";  // the blank keeps KillAll out
// Only this character decides what "@Quayport.Listen" does; the one before it
// is the separating blank and is not examined.
constexpr size_t kListenArgumentIndex = sizeof(kListenKey);

// Sorted as lookups compare them; the blank after "Kill" sorts it first.
constexpr PrefixEntry<BroamHandler> broamTable[] = {
    {kKillKey, broamKill},
    {kKillAllKey, broamKillAll},
    {kListenKey, broamListen},
};
static_assert(isPrefixTable(broamTable),
              "bro@m keys must be sorted and prefix-free");

}  // namespace

void runBroam(const char* text) {
  if (const PrefixEntry<BroamHandler>* entry = lookupPrefix(broamTable, text)) {
    entry->handler(text);
  }
}

void broamListen(const char* text) {
  if (std::strlen(text) <= kListenArgumentIndex) {
    forEachListener(ListenAction::kToggle);
    return;
  }
  char decider = text[kListenArgumentIndex];
  if (decider == 't' || decider == 'T') forEachListener(ListenAction::kStart);
  if (decider == 'f' || decider == 'F') forEachListener(ListenAction::kStop);
}

void broamKillAll(const char*) {
  while (!clientList().empty()) {
    ClientRef first = clientList().front();
    dropClient(*first);
  }
}

void broamKill(const char* text) {
  const char* name = text + sizeof(kKillKey) - 1;
  for (const ClientRef& client : clientList()) {
    if (equalsIgnoreCase(client->name(), name)) {
      ClientRef target = client;
      dropClient(*target);
      return;
    }
  }
}

}  // namespace quayport
