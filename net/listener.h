// Listening endpoints and the list of them.
//
// A listener that is being opened can show the modal bind-failure message,
// during which the GUI thread dispatches further messages. So that neither
// the listener nor listenerList is destroyed under such a frame, every walk
// over the list (and every opening) runs inside a ListenerWalk, and a rebuild
// requested meanwhile is deferred to the end of the outermost walk, then run
// once.
#ifndef QUAYPORT_NET_LISTENER_H_
#define QUAYPORT_NET_LISTENER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/platform.h"

class bbListener {
 public:
  static constexpr size_t kTextSize = 100;  // 99 characters and the NUL

  // Parses `endpointText` (host:port, :port, host, host:) and listens at once
  // when `listenNow` is set. Without a port, the `port` setting is used.
  bbListener(const char* endpointText, bool listenNow);
  // Closes the socket when the listener holds one.
  ~bbListener();
  bbListener(const bbListener&) = delete;
  bbListener& operator=(const bbListener&) = delete;

  // Opens (on, not listening) or closes (off, listening); else nothing.
  void setListening(bool on);
  void toggle() { setListening(socket == 0); }

  SOCKET socket = 0;  // 0: not listening; any other value counts as listening
  char endpoint[kTextSize];
  int32_t listenPort = 0;
  char host[kTextSize];

 private:
  void open();
  // Fills `address` for host and port; false when the endpoint cannot be
  // used (a text too long for its field, or a host that does not resolve).
  bool buildAddress(sockaddr_in& address) const;

  bool textTooLong_ = false;
};

// In configuration order; owns its listeners.
extern std::vector<std::unique_ptr<bbListener>> listenerList;

// Marks a walk over listenerList (or an opening) in progress.
class ListenerWalk {
 public:
  ListenerWalk();
  ~ListenerWalk();
  ListenerWalk(const ListenerWalk&) = delete;
  ListenerWalk& operator=(const ListenerWalk&) = delete;
};

// Destroys every listener and runs loadSettings again: at once, or at the end
// of the outermost walk in progress.
void requestListenerRebuild();

// Plugin end: destroys every listener. REQUIRES: no walk in progress.
void destroyAllListeners();

#endif  // QUAYPORT_NET_LISTENER_H_
