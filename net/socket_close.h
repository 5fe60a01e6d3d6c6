// Closing a socket of the plugin's, and telling its stale notifications from
// those of the next socket that gets the same handle value.
#ifndef QUAYPORT_NET_SOCKET_CLOSE_H_
#define QUAYPORT_NET_SOCKET_CLOSE_H_

#include "platform/platform.h"

namespace quayport {

// Posted to eventWindow behind a closed socket's notifications (WM_USER + 6);
// wParam is the socket.
constexpr UINT WM_SOCKETCLOSED = 0x0406;

// Closes `socket`. Winsock keeps delivering notifications queued before
// closesocket and may give the same handle value to the next socket at once,
// so a stale FD_CLOSE would otherwise close a healthy connection. Rather than
// search the queue on every close (a burst of N closes would cost N^2 queue
// operations, seconds under wine), a WM_SOCKETCLOSED marker is posted behind
// them: every notification for this handle value that comes before the
// marker is stale. Only when the marker cannot be posted is the queue
// searched for the socket's notifications at once.
void closeSocket(SOCKET socket);

// True while a WM_SOCKETCLOSED marker for `socket` is still queued: its
// notification is one queued before the close, to be dropped. Notifications
// of a socket accepted after the close come behind the marker.
bool isStaleNotification(SOCKET socket);

// WM_SOCKETCLOSED arrived: notifications for `socket` are current again
// (unless it was closed once more meanwhile).
void onSocketClosedMarker(SOCKET socket);

// Plugin end: the event window and its queue are gone, so no marker will
// arrive; forgets them all.
void forgetClosedSockets();

}  // namespace quayport

#endif  // QUAYPORT_NET_SOCKET_CLOSE_H_
