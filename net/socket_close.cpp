#include "net/socket_close.h"

#include <unordered_set>

#include "base/state.h"

namespace quayport {
namespace {

// Sockets between closeSocket and their kCloseSocketMessage.
std::unordered_set<SOCKET> pendingCloses;

}  // namespace

void closeSocket(SOCKET socket) {
  if (pendingCloses.count(socket) != 0) return;
  WSAAsyncSelect(socket, eventWindow, 0, 0);
  if (eventWindow == nullptr ||
      !PostMessageA(eventWindow, kCloseSocketMessage,
                    static_cast<WPARAM>(socket), 0)) {
    closesocket(socket);
    return;
  }
  pendingCloses.insert(socket);
}

void finishSocketClose(SOCKET socket) {
  if (pendingCloses.erase(socket) != 0) closesocket(socket);
}

bool closePending(SOCKET socket) { return pendingCloses.count(socket) != 0; }

bool anyClosePending() { return !pendingCloses.empty(); }

void closePendingSockets() {
  for (SOCKET socket : pendingCloses) closesocket(socket);
  pendingCloses.clear();
}

}  // namespace quayport
