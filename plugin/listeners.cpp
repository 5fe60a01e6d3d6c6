#include "plugin/listeners.h"

#include "base/require.h"
#include "net/client.h"
#include "net/state.h"
#include "plugin/load_settings.h"
#include "plugin/runtime.h"

namespace quayport {
namespace {

// Connections that finished their handshake but wait in a listener's
// backlog would be reset by closing it: they become clients first. Bounded,
// so a flood cannot hold the rebuild.
constexpr int kRebuildAcceptLimit = 1024;

// The new listeners whose endpoint an old one listens on take its socket
// over, so connections in its backlog wait on and new ones are never
// refused: a reconfigure changes only the endpoints that changed.
void keepUnchanged(std::vector<std::unique_ptr<bbListener>>& previous) {
  if (!settings().listenOnStart) return;
  for (const auto& listener : listenerList()) {
    for (const auto& old : previous) {
      if (old->listensBound() && listener->sameEndpoint(*old)) {
        listener->takeSocketOf(*old);
        break;
      }
    }
  }
}

// Listeners of endpoints no longer configured (or no longer to listen on)
// close: connections that finished their handshake but wait in one's
// backlog would be reset by that, so they become clients first.
void closeRemoved(std::vector<std::unique_ptr<bbListener>>& previous) {
  for (const auto& old : previous) {
    if (old->socket != bbListener::kNoSocket) {
      acceptClients(old->socket, kRebuildAcceptLimit);
    }
  }
  previous.clear();
}

void runPendingRebuilds() {
  while (runtime().rebuildPending && runtime().walkDepth == 0) {
    runtime().rebuildPending = false;
    ListenerWalk walk;
    std::vector<std::unique_ptr<bbListener>> previous;
    previous.swap(listenerList());
    loadSettings();
    keepUnchanged(previous);
    // Closed before the new endpoints open, so that one that overlaps a
    // removed one (the same port on every interface, say) can bind.
    closeRemoved(previous);
    openConfiguredListeners();
  }
}

}  // namespace

std::vector<std::unique_ptr<bbListener>>& listenerList() {
  return runtime().listenerList;
}

ListenerWalk::ListenerWalk() { ++runtime().walkDepth; }

ListenerWalk::~ListenerWalk() {
  if (--runtime().walkDepth == 0) runPendingRebuilds();
}

void forEachListener(ListenAction action) {
  ListenerWalk walk;
  // By index: a nested call may not rebuild the list, but the walk must not
  // rely on iterators across the bind-failure message either.
  for (size_t i = 0; i < listenerList().size(); ++i) {
    switch (action) {
      case ListenAction::kToggle:
        listenerList()[i]->toggle();
        break;
      case ListenAction::kStart:
        listenerList()[i]->setListening(true);
        break;
      case ListenAction::kStop:
        listenerList()[i]->setListening(false);
        break;
    }
  }
}

void openConfiguredListeners() {
  if (!settings().listenOnStart) return;
  // By index, as forEachListener: a bind-failure message nests.
  for (size_t i = 0; i < listenerList().size(); ++i) {
    if (listenerList()[i]->socket == bbListener::kNoSocket) {
      listenerList()[i]->setListening(true);
    }
  }
}

void requestListenerRebuild() {
  runtime().rebuildPending = true;
  runPendingRebuilds();
}

bool isListenerSocket(SOCKET socket) {
  if (socket == bbListener::kNoSocket) return false;
  for (const auto& listener : listenerList()) {
    if (listener->socket == socket) return true;
  }
  return false;
}

void destroyAllListeners() {
  QUAYPORT_REQUIRE(runtime().walkDepth == 0);
  listenerList().clear();
}

}  // namespace quayport
