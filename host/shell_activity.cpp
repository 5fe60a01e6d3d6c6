#include "host/shell_activity.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>

#include "platform/platform.h"
#ifndef _WIN32
#include "platform/desktop_agent.h"
#endif

namespace quayhost {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kClassName[] = "quayhost-shell";
constexpr UINT_PTR kTimerId = 1;
constexpr WPARAM kKey = 0x87;  // VK_F24: no application takes it

struct Measure {
  long long count = 0;
  long long longestUs = 0;

  void add(Clock::duration waited) {
    ++count;
    long long us =
        std::chrono::duration_cast<std::chrono::microseconds>(waited).count();
    longestUs = std::max(longestUs, us);
  }
};

struct ShellActivity {
  HWND window = nullptr;
  bool timerOn = false;
  Clock::time_point lastTimer;
  std::deque<Clock::time_point> presses;  // not yet arrived
  bool paintWanted = false;
  Clock::time_point invalidatedAt;
  Measure timer, input, paint;
};

ShellActivity& activity() {
  static ShellActivity state;
  return state;
}

void onTimer() {
  ShellActivity& state = activity();
  Clock::time_point now = Clock::now();
  state.timer.add(now - state.lastTimer);
  state.lastTimer = now;
}

void onKey() {
  ShellActivity& state = activity();
  if (state.presses.empty()) return;  // a real key, not ours
  state.input.add(Clock::now() - state.presses.front());
  state.presses.pop_front();
}

void onPaint() {
  ShellActivity& state = activity();
  if (!state.paintWanted) return;
  state.paintWanted = false;
  state.paint.add(Clock::now() - state.invalidatedAt);
}

LRESULT CALLBACK shellWindowProc(HWND window, UINT message, WPARAM wParam,
                                 LPARAM lParam) {
  if (message == WM_TIMER && wParam == kTimerId) {
    onTimer();
    return 0;
  }
  if (message == WM_KEYDOWN && wParam == kKey) {
    onKey();
    return 0;
  }
  if (message == WM_PAINT) onPaint();  // and DefWindowProcA validates
  return DefWindowProcA(window, message, wParam, lParam);
}

#ifdef _WIN32
// A key press goes to the foreground window's thread, as a user's would.
bool sendKey(HWND window) {
  SetForegroundWindow(window);
  SetFocus(window);
  INPUT keys[2] = {};
  keys[0].type = INPUT_KEYBOARD;
  keys[0].ki.wVk = static_cast<WORD>(kKey);
  keys[1] = keys[0];
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  return SendInput(2, keys, sizeof(INPUT)) == 2;
}
// Visible, so that it can take the keyboard and be painted.
constexpr DWORD kShellWindowStyle = WS_POPUP | WS_VISIBLE;
#else
bool sendKey(HWND window) {
  return platform::queueUserInput(window, WM_KEYDOWN, kKey, 1) &&
         platform::queueUserInput(window, WM_KEYUP, kKey, 1);
}
constexpr DWORD kShellWindowStyle = WS_POPUP;
#endif

}  // namespace

bool createShellWindow() {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = shellWindowProc;
  windowClass.lpszClassName = kClassName;
  RegisterClassA(&windowClass);
  activity().window = CreateWindowExA(WS_EX_TOOLWINDOW, kClassName,
                                      "quayhost shell", kShellWindowStyle, 0, 0,
                                      1, 1, nullptr, nullptr, nullptr, nullptr);
  return activity().window != nullptr;
}

void destroyShellWindow() {
  if (activity().window) DestroyWindow(activity().window);
  UnregisterClassA(kClassName, nullptr);
  activity() = ShellActivity();
}

void setShellTimer(int milliseconds) {
  ShellActivity& state = activity();
  if (!state.window) return;
  if (milliseconds == 0) {
    if (state.timerOn) KillTimer(state.window, kTimerId);
    state.timerOn = false;
    return;
  }
  SetTimer(state.window, kTimerId, static_cast<UINT>(milliseconds), nullptr);
  state.timerOn = true;
  state.lastTimer = Clock::now();
}

bool pressShellKey() {
  ShellActivity& state = activity();
  if (!state.window) return false;
  state.presses.push_back(Clock::now());
  if (sendKey(state.window)) return true;
  state.presses.pop_back();
  return false;
}

bool invalidateShellWindow() {
  ShellActivity& state = activity();
  if (!state.window || !InvalidateRect(state.window, nullptr, FALSE)) {
    return false;
  }
  if (!state.paintWanted) state.invalidatedAt = Clock::now();
  state.paintWanted = true;
  return true;
}

std::vector<std::string> shellActivityLines(bool clear) {
  ShellActivity& state = activity();
  auto line = [](const char* what, const Measure& measure, const char* unit) {
    return std::string(what) + " " + std::to_string(measure.count) + " " +
           unit + " " + std::to_string(measure.longestUs);
  };
  std::vector<std::string> lines = {line("timer", state.timer, "gap"),
                                    line("input", state.input, "wait"),
                                    line("paint", state.paint, "wait")};
  if (clear) {
    state.timer = Measure();
    state.input = Measure();
    state.paint = Measure();
    state.lastTimer = Clock::now();
  }
  return lines;
}

}  // namespace quayhost
