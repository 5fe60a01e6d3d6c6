#include "net/socket_close.h"

#include <vector>

#include "base/state.h"

namespace quayport {

void closeSocket(SOCKET socket) {
  closesocket(socket);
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

}  // namespace quayport
