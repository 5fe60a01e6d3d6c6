#include "plugin/listeners.h"

#include "base/require.h"
#include "net/client.h"
#include "plugin/load_settings.h"

namespace quayport {
namespace {

// Connections that finished their handshake but wait in a listener's
// backlog would be reset by closing it: they become clients first. Bounded,
// so a flood cannot hold the rebuild.
constexpr int kRebuildAcceptLimit = 1024;

int walkDepth = 0;
bool rebuildPending = false;

void acceptBacklogs() {
  for (const auto& listener : listenerList) {
    if (listener->socket != bbListener::kNoSocket) {
      acceptClients(listener->socket, kRebuildAcceptLimit);
    }
  }
}

void runPendingRebuilds() {
  while (rebuildPending && walkDepth == 0) {
    rebuildPending = false;
    ListenerWalk walk;
    acceptBacklogs();
    listenerList.clear();
    loadSettings();
  }
}

}  // namespace

std::vector<std::unique_ptr<bbListener>> listenerList;

ListenerWalk::ListenerWalk() { ++walkDepth; }

ListenerWalk::~ListenerWalk() {
  if (--walkDepth == 0) runPendingRebuilds();
}

void forEachListener(ListenAction action) {
  ListenerWalk walk;
  // By index: a nested call may not rebuild the list, but the walk must not
  // rely on iterators across the bind-failure message either.
  for (size_t i = 0; i < listenerList.size(); ++i) {
    switch (action) {
      case ListenAction::kToggle:
        listenerList[i]->toggle();
        break;
      case ListenAction::kStart:
        listenerList[i]->setListening(true);
        break;
      case ListenAction::kStop:
        listenerList[i]->setListening(false);
        break;
    }
  }
}

void requestListenerRebuild() {
  rebuildPending = true;
  runPendingRebuilds();
}

bool isListenerSocket(SOCKET socket) {
  if (socket == bbListener::kNoSocket) return false;
  for (const auto& listener : listenerList) {
    if (listener->socket == socket) return true;
  }
  return false;
}

void destroyAllListeners() {
  QUAYPORT_REQUIRE(walkDepth == 0);
  listenerList.clear();
}

}  // namespace quayport
