#include "net/socket_close.h"

#include <unordered_map>
#include <vector>

#include "base/state.h"

namespace quayport {
namespace {

// Markers still queued, by socket: a handle value closed, reused and closed
// again before the first marker arrived has two.
std::unordered_map<SOCKET, int> markersQueued;

// Removes the notifications still queued for `socket`, keeping the order of
// the others.
void drainNotifications(SOCKET socket) {
  std::vector<MSG> others;
  MSG message;
  while (PeekMessageA(&message, eventWindow, WM_SOCKETNOTIFY, WM_SOCKETNOTIFY,
                      PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (static_cast<SOCKET>(message.wParam) != socket) {
      others.push_back(message);
    }
  }
  for (const MSG& kept : others) {
    PostMessageA(kept.hwnd, kept.message, kept.wParam, kept.lParam);
  }
}

}  // namespace

void closeSocket(SOCKET socket) {
  closesocket(socket);
  if (eventWindow != nullptr &&
      PostMessageA(eventWindow, WM_SOCKETCLOSED, static_cast<WPARAM>(socket),
                   0)) {
    ++markersQueued[socket];
    return;
  }
  // A full queue (or no window): nothing marks the end of the stale ones.
  drainNotifications(socket);
}

bool isStaleNotification(SOCKET socket) {
  return markersQueued.count(socket) > 0;
}

void onSocketClosedMarker(SOCKET socket) {
  auto found = markersQueued.find(socket);
  if (found == markersQueued.end()) return;
  if (--found->second == 0) markersQueued.erase(found);
}

void forgetClosedSockets() { markersQueued.clear(); }

}  // namespace quayport
