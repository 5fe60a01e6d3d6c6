#include "net/socket_close.h"

#include <unordered_set>

#include "base/require.h"
#include "net/client.h"
#include "net/state.h"

namespace quayport {
namespace {

// Sockets between closeSocket and their kCloseSocketMessage.
std::unordered_set<SOCKET> pendingCloses;

}  // namespace

bool closePending(SOCKET socket) { return pendingCloses.count(socket) != 0; }

void closeSocket(SOCKET socket) {
#if defined(QUAYPORT_CHECKS)
  ClientRef owner = findClient(socket);
  QUAYPORT_REQUIRE(!owner || owner->life != ClientLife::kListed);
#endif
  if (closePending(socket)) return;
  WSAAsyncSelect(socket, eventWindow, 0, 0);
  if (eventWindow == nullptr || !PostMessageA(eventWindow, kCloseSocketMessage,
                                              static_cast<WPARAM>(socket), 0)) {
    closesocket(socket);
    return;
  }
  pendingCloses.insert(socket);
}

void finishSocketClose(SOCKET socket) {
  if (pendingCloses.erase(socket) != 0) closesocket(socket);
}

bool anyClosePending() { return !pendingCloses.empty(); }

void closePendingSockets() {
  for (SOCKET socket : pendingCloses) closesocket(socket);
  pendingCloses.clear();
}

}  // namespace quayport
