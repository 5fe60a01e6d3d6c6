// The list of listening endpoints and its rebuild on reconfiguration.
//
// A listener that is being opened can show the modal bind-failure message,
// during which the GUI thread dispatches further messages. So that neither
// the listener nor listenerList is destroyed under such a frame, every walk
// over the list (and every opening) runs inside a ListenerWalk, and a rebuild
// requested meanwhile is deferred to the end of the outermost walk, then run
// once. A rebuild keeps the listeners whose endpoint did not change.
#ifndef QUAYPORT_PLUGIN_LISTENERS_H_
#define QUAYPORT_PLUGIN_LISTENERS_H_

#include <memory>
#include <vector>

#include "net/listener.h"

namespace quayport {

// In configuration order; owns its listeners.
std::vector<std::unique_ptr<bbListener>>& listenerList();

// Marks a walk over listenerList (or an opening) in progress.
class ListenerWalk {
 public:
  ListenerWalk();
  ~ListenerWalk();
  ListenerWalk(const ListenerWalk&) = delete;
  ListenerWalk& operator=(const ListenerWalk&) = delete;
};

// What a walk does to each listener.
enum class ListenAction { kToggle, kStart, kStop };

// Applies `action` to every listener, in list order, inside a walk.
void forEachListener(ListenAction action);

// Opens every listener of listenerList that holds no socket, when
// listenOnStart says so (a failure shows the bind-failure message).
// REQUIRES: called inside a walk.
void openConfiguredListeners();

// Runs loadSettings again and rebuilds the list from it: at once, or at the
// end of the outermost walk in progress. A listener whose endpoint (host and
// port) was configured before and listens keeps its socket and backlog;
// only the others are closed or opened. Connections waiting in the backlog
// of one that closes become clients first, so a rebuild resets none.
void requestListenerRebuild();

// True when `socket` is the socket of a listener in listenerList. A listener
// closes its socket at once (net/listener.h), and notifications Winsock
// queued before that still arrive: an FD_ACCEPT for a handle that is no
// listener's is stale (the handle may be closed, or name another socket by
// now) and must not be acted on.
bool isListenerSocket(SOCKET socket);

// Plugin end: destroys every listener. REQUIRES: no walk in progress.
void destroyAllListeners();

}  // namespace quayport

#endif  // QUAYPORT_PLUGIN_LISTENERS_H_
