// Closing a socket of the plugin's.
#ifndef QUAYPORT_NET_SOCKET_CLOSE_H_
#define QUAYPORT_NET_SOCKET_CLOSE_H_

#include "platform/platform.h"

namespace quayport {

// Closes `socket` and drops the notifications still queued for it on
// eventWindow. Winsock keeps delivering notifications queued before
// closesocket and may give the same handle value to the next socket at once,
// so a stale FD_CLOSE would otherwise close a healthy connection. The other
// queued notifications keep their order.
void closeSocket(SOCKET socket);

}  // namespace quayport

#endif  // QUAYPORT_NET_SOCKET_CLOSE_H_
