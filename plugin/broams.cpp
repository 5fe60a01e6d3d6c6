#include "plugin/broams.h"

#include <cstring>

#include "net/client.h"
#include "net/listener.h"
#include "plugin/text_util.h"

namespace {

constexpr char kListenKey[] = "@Quayport.Listen";
constexpr char kKillAllKey[] = "@Quayport.KillAll";
constexpr char kKillKey[] = "@Quayport.Kill ";  // the blank keeps KillAll out
// Only this character decides what "@Quayport.Listen" does; the one before it
// is the separating blank and is not examined.
constexpr size_t kListenArgumentIndex = 17;

// Calls setListening(on) (or toggle when `toggle`) on every listener, in list
// order. The walk keeps listenerList alive across bind-failure messages.
void forEachListener(bool toggle, bool on) {
  ListenerWalk walk;
  for (size_t i = 0; i < listenerList.size(); ++i) {
    if (toggle) {
      listenerList[i]->toggle();
    } else {
      listenerList[i]->setListening(on);
    }
  }
}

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
    forEachListener(true, false);
    return;
  }
  char decider = text[kListenArgumentIndex];
  if (decider == 't' || decider == 'T') forEachListener(false, true);
  if (decider == 'f' || decider == 'F') forEachListener(false, false);
}

void broamKillAll(const char*) {
  while (!clientList.empty()) {
    ClientRef first = clientList.front();
    dropClient(*first);
  }
}

void broamKill(const char* text) {
  const char* name = text + sizeof(kKillKey) - 1;
  for (const ClientRef& client : clientList) {
    if (equalsIgnoreCase(client->name, name)) {
      ClientRef target = client;
      dropClient(*target);
      return;
    }
  }
}
