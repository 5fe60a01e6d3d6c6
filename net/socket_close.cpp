#include "net/socket_close.h"

#include <unordered_set>

#include "base/require.h"
#include "net/client.h"
#include "net/runtime.h"
#include "net/state.h"

namespace quayport {
namespace {

// Sockets between closeSocket and their kCloseSocketMessage.
std::unordered_set<SOCKET>& pendingCloses() {
  return netRuntime().pendingCloses;
}

// Closing a socket whose received bytes are unread resets the connection;
// whether the bytes behind the plugin's last read are still unread when it
// closes would otherwise depend on when the platform posted the FD_READ
// that drains them (inside recv on Windows, a moment later under wine). So
// what has arrived is read and dropped first, up to a bound: a peer whose
// bytes have all arrived sees an orderly close, one that sent more than the
// bound (or sends on) is reset.
void drainAndClose(SOCKET socket) {
  static char scratch[16 * 1024];
  for (int drained = 0; drained < kCloseDrainLimit;) {
    int received = recv(socket, scratch, sizeof scratch, 0);
    if (received <= 0) break;
    drained += received;
  }
  closesocket(socket);
}

}  // namespace

bool closePending(SOCKET socket) {
  return NetRuntime::exists() && pendingCloses().count(socket) != 0;
}

void closeSocket(SOCKET socket) {
  // A record a frame held past the plugin's end closes what it has at once.
  if (!NetRuntime::exists()) {
    drainAndClose(socket);
    return;
  }
#if defined(QUAYPORT_CHECKS)
  ClientRef owner = findClient(socket);
  QUAYPORT_REQUIRE(!owner || owner->life != ClientLife::kListed);
#endif
  if (closePending(socket)) return;
  WSAAsyncSelect(socket, eventWindow(), 0, 0);
  if (eventWindow() == nullptr ||
      !PostMessageA(eventWindow(), kCloseSocketMessage,
                    static_cast<WPARAM>(socket), 0)) {
    drainAndClose(socket);
    return;
  }
  pendingCloses().insert(socket);
}

void finishSocketClose(SOCKET socket) {
  if (pendingCloses().erase(socket) != 0) drainAndClose(socket);
}

bool anyClosePending() { return !pendingCloses().empty(); }

void closePendingSockets() {
  for (SOCKET socket : pendingCloses()) drainAndClose(socket);
  pendingCloses().clear();
}

}  // namespace quayport
