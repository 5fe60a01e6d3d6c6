// The shell's main window, the one GetBBWnd returns: it keeps the windows
// registered for shell messages (10001/10002), delivers BB_BROADCAST to them,
// and receives the host's own messages from the control endpoint, the console
// thread and the stop-signal thread.
#ifndef QUAYPORT_HOST_MAIN_WINDOW_H_
#define QUAYPORT_HOST_MAIN_WINDOW_H_

#include <functional>

#include "platform/platform.h"

namespace quayhost {

// Posted to the main window: a control socket's notification (wParam the
// socket, lParam the event), "console input is waiting", "stop".
inline constexpr UINT kControlSocketMessage = WM_APP + 1;
inline constexpr UINT kConsoleInputMessage = WM_APP + 2;
inline constexpr UINT kStopMessage = WM_APP + 3;

struct MainWindowHandlers {
  std::function<void(WPARAM, LPARAM)> onControlSocket;
  std::function<void()> onConsoleInput;
  std::function<void()> onStop;
};

// Creates the window and stores it in hostState().mainWindow. The handlers
// must remain live while the window exists.
bool createMainWindow(const MainWindowHandlers* handlers);
void destroyMainWindow();

// Sends `message` (wParam, lParam) synchronously to every window registered
// for it, in registration order. Windows that unregister meanwhile are
// skipped, so this may nest inside a handler.
void sendToRegistered(UINT message, WPARAM wParam, LPARAM lParam);
// Logs Broadcast(...) and delivers BB_BROADCAST with `text`.
void broadcastBroam(const char* text);
size_t registeredWindowCount();

}  // namespace quayhost

#endif  // QUAYPORT_HOST_MAIN_WINDOW_H_
