// Closing a socket of the plugin's.
#ifndef QUAYPORT_NET_SOCKET_CLOSE_H_
#define QUAYPORT_NET_SOCKET_CLOSE_H_

#include "net/state.h"
#include "platform/platform.h"

namespace quayport {

// At most this many unread bytes are read and dropped when a socket closes.
constexpr int kCloseDrainLimit = 64 * 1024;

// Closes `socket` in two steps, in constant time. Its notifications stop
// now, and it is closed when kCloseSocketMessage, posted now, reaches
// eventWindow. Winsock keeps delivering notifications queued before the stop,
// and once a handle is closed it may give the same value to the next socket;
// while the close waits, no socket can get this handle, so the stale
// notifications find no client and are drained without effect. Without a
// window to post to, or with no runtime (a record freed after the plugin
// ended), the socket is closed at once. Either way
// the peer's bytes that have arrived and are unread are read and dropped
// first (at most kCloseDrainLimit), so that a peer whose bytes have all
// arrived sees an orderly close, on every platform.
// REQUIRES: `socket` belongs to no listed client (a client being dropped
// has left that state) and no listener.
void closeSocket(SOCKET socket);

// kCloseSocketMessage: closes the socket, if it still waits for it.
void finishSocketClose(SOCKET socket);

// True while `socket` waits for its kCloseSocketMessage (never once the
// runtime has ended: its end closed them all).
bool closePending(SOCKET socket);

// True while any socket waits for its kCloseSocketMessage.
bool anyClosePending();

// Plugin end: closes every socket still waiting; the window that would have
// received their messages is gone.
void closePendingSockets();

}  // namespace quayport

#endif  // QUAYPORT_NET_SOCKET_CLOSE_H_
