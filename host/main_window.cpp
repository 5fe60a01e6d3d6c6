/*
 * Owns the message-only window that plugins talk to and passes shell messages on to the windows
 * registered with it. Register and unregister messages edit one static list, which
 * sendToRegistered reads to deliver both broadcasts and the host's notifications. The host's own
 * posted messages go to the handlers given to createMainWindow. Neither the list nor the handler
 * pointer has a lock, so calls belong on the thread that created the window.
 */
#include "host/main_window.h"

#include <algorithm>
#include <string>
#include <vector>

#include "api/host_api.h"
#include "host/host_state.h"
#include "host/text_escape.h"

namespace quayhost {
namespace {

constexpr char kClassName[] = "quayhost";
// A registration list longer than this is cut: no window needs more shell
// messages, and an array without its zero must not be read without end.
constexpr size_t kMaxRegisteredMessages = 1024;

struct Registration {
  HWND window;
  std::vector<UINT> messages;
};

std::vector<Registration>& registrations() {
  static std::vector<Registration> list;
  return list;
}

const MainWindowHandlers* windowHandlers = nullptr;

// The handle's value in decimal, so a window with handle 0x10 is logged as W16.
std::string windowName(HWND window) {
  return "W" + std::to_string(reinterpret_cast<uintptr_t>(window));
}

std::vector<Registration>::iterator findRegistration(HWND window) {
  auto& list = registrations();
  return std::find_if(list.begin(), list.end(), [window](const auto& entry) {
    return entry.window == window;
  });
}

bool isRegisteredFor(HWND window, UINT message) {
  auto entry = findRegistration(window);
  return entry != registrations().end() &&
         std::find(entry->messages.begin(), entry->messages.end(), message) !=
             entry->messages.end();
}

// Registering a window again replaces its list and keeps its place.
void registerWindow(HWND window, const UINT* messages) {
  hostState().log.add("Register(" + windowName(window) + ")");
  std::vector<UINT> copy;
  // A null list still registers the window, but for no message. Otherwise the list ends at its
  // first zero.
  for (size_t i = 0; messages && messages[i] != 0; ++i) {
    if (i == kMaxRegisteredMessages) break;
    copy.push_back(messages[i]);
  }
  auto entry = findRegistration(window);
  if (entry != registrations().end()) {
    entry->messages = std::move(copy);
  } else {
    registrations().push_back({window, std::move(copy)});
  }
}

void unregisterWindow(HWND window) {
  hostState().log.add("Unregister(" + windowName(window) + ")");
  auto entry = findRegistration(window);
  if (entry != registrations().end()) registrations().erase(entry);
}

void runHandler(const std::function<void()>& handler) {
  if (handler) handler();
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam,
                                LPARAM lParam) {
  switch (message) {
    case kBBRegisterMessage:
      // The array behind lParam is copied before this returns, so a sender using SendMessage may
      // release it right afterwards.
      registerWindow(reinterpret_cast<HWND>(wParam),
                     reinterpret_cast<const UINT*>(lParam));
      return TRUE;
    case kBBUnregisterMessage:
      unregisterWindow(reinterpret_cast<HWND>(wParam));
      return TRUE;
    case kBBBroadcast:
      broadcastBroam(reinterpret_cast<const char*>(lParam));
      return 0;
    case kControlSocketMessage:
      if (windowHandlers && windowHandlers->onControlSocket) {
        windowHandlers->onControlSocket(wParam, lParam);
      }
      return 0;
    case kConsoleInputMessage:
      if (windowHandlers) runHandler(windowHandlers->onConsoleInput);
      return 0;
    case kStopMessage:
      if (windowHandlers) runHandler(windowHandlers->onStop);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

bool createMainWindow(const MainWindowHandlers* handlers) {
  windowHandlers = handlers;
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = mainWindowProc;
  windowClass.lpszClassName = kClassName;
  RegisterClassA(&windowClass);
  // HWND_MESSAGE makes the window message-only: it is never visible and is left out of system-wide
  // broadcasts, yet it can be sent and posted messages.
  HWND window = CreateWindowExA(0, kClassName, "quayhost", WS_POPUP, 0, 0, 0, 0,
                                HWND_MESSAGE, nullptr, nullptr, nullptr);
  hostState().mainWindow = window;
  return window != nullptr;
}

// Also works when creation failed and the handle is null. The window goes before its class,
// because Windows refuses to unregister a class that still has a window.
void destroyMainWindow() {
  if (hostState().mainWindow) DestroyWindow(hostState().mainWindow);
  hostState().mainWindow = nullptr;
  UnregisterClassA(kClassName, nullptr);
  registrations().clear();
  windowHandlers = nullptr;
}

void sendToRegistered(UINT message, WPARAM wParam, LPARAM lParam) {
  // Handlers run inside SendMessageA and may register or unregister windows, which would
  // invalidate an iterator into the list. Sending therefore walks a copy of the handles. A window
  // first registered during the delivery does not get this message.
  std::vector<HWND> targets;
  for (const Registration& entry : registrations()) {
    if (isRegisteredFor(entry.window, message)) targets.push_back(entry.window);
  }
  for (HWND window : targets) {
    // Checked again just before each send. With A, B and C registered, if A's handler unregisters
    // B, then B is skipped and C is still reached.
    if (isRegisteredFor(window, message)) {
      SendMessageA(window, message, wParam, lParam);
    }
  }
}

void broadcastBroam(const char* text) {
  if (!text) return;
  // The sender's text may not outlive a nested call that changes it.
  std::string copy(text);
  hostState().log.add("Broadcast(" + quoteText(copy) + ")");
  // The pointer is good only until this send returns, so a receiver that needs the text later has
  // to copy it.
  sendToRegistered(kBBBroadcast, 0, reinterpret_cast<LPARAM>(copy.c_str()));
}

size_t registeredWindowCount() { return registrations().size(); }

}  // namespace quayhost
