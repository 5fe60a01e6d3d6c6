// The notifications every socket of the plugin's asks for.
#ifndef QUAYPORT_NET_SOCKET_EVENTS_H_
#define QUAYPORT_NET_SOCKET_EVENTS_H_

#include "net/state.h"
#include "platform/platform.h"

namespace quayport {

constexpr long kSocketEvents = FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE;

// Selects kSocketEvents on eventWindow for `socket`. Selecting again
// re-enables every notification: one whose condition holds now (data or a
// connection waiting) is posted at once.
inline void selectSocketEvents(SOCKET socket) {
  WSAAsyncSelect(socket, eventWindow(), WM_SOCKETNOTIFY, kSocketEvents);
}

}  // namespace quayport

#endif  // QUAYPORT_NET_SOCKET_EVENTS_H_
