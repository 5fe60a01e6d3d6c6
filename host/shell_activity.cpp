/*
 * Measures how long the host's own window waits for timer ticks, key presses, paints and posted
 * messages. A start time is noted when the event is asked for; the window procedure takes it on
 * arrival and adds the difference to a Measure. For the timer the start is the previous tick. The
 * probe times are shared with the Prober's thread under its mutex; the rest of the state has no
 * lock, so calls that touch it belong on the window's thread.
 */
#include "host/shell_activity.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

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

constexpr UINT kProbeMessage = WM_APP + 0x51;

struct Measure {
  long long count = 0;
  long long longestUs = 0;
  long long totalUs = 0;

  void add(Clock::duration waited) {
    ++count;
    long long us =
        std::chrono::duration_cast<std::chrono::microseconds>(waited).count();
    longestUs = std::max(longestUs, us);
    totalUs += us;
  }
  long long meanUs() const { return count == 0 ? 0 : totalUs / count; }
};

struct ShellActivity {
  HWND window = nullptr;
  bool timerOn = false;
  Clock::time_point lastTimer;
  std::deque<Clock::time_point> presses;  // not yet arrived
  bool paintWanted = false;
  Clock::time_point invalidatedAt;
  Measure timer, input, paint, posted;
};

// Posts a message to the shell's window from a thread of its own at the
// timer's period, at moments unrelated to what the GUI thread does: its wait
// is the posted queue's (every socket notification is a posted message).
class Prober {
 public:
  void start(HWND window, int periodMs) {
    stop();
    // Written without the lock: stop() has just joined any earlier thread, and the new one does
    // not exist yet.
    running_ = true;
    thread_ = std::thread([this, window, periodMs] {
      std::unique_lock<std::mutex> lock(mutex_);
      while (running_) {
        // The time goes in before the post, and the lock is held across both, so arrived() cannot
        // look for a probe whose time is not there yet. A refused post takes its own time out
        // again.
        sent_.push_back(Clock::now());
        if (!PostMessageA(window, kProbeMessage, 0, 0)) sent_.pop_back();
        // The wait gives up the mutex, which is when arrived() and stop() get their turn; the
        // predicate lets stop() end it early instead of after a whole period.
        wake_.wait_for(lock, std::chrono::milliseconds(periodMs),
                       [this] { return !running_; });
      }
    });
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      running_ = false;
    }
    wake_.notify_all();
    // Joined with the mutex free, since the thread must take it again to leave its wait; holding
    // it here would hang both.
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.clear();
  }

  // When the probe that just arrived was posted; false for none.
  bool arrived(Clock::time_point* sentAt) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sent_.empty()) return false;
    *sentAt = sent_.front();
    sent_.pop_front();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool running_ = false;
  std::deque<Clock::time_point> sent_;  // posted, not yet arrived
  std::thread thread_;
};

Prober& prober() {
  // Never deleted, so no destructor runs at exit; destroying a std::thread that is still joinable
  // would end the process with std::terminate.
  static Prober* const instance = new Prober;
  return *instance;
}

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

void onProbe() {
  Clock::time_point sentAt;
  if (prober().arrived(&sentAt)) activity().posted.add(Clock::now() - sentAt);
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
  if (message == kProbeMessage) {
    onProbe();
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
  // Probes stop before their target window goes, and the class can be unregistered only once its
  // window is gone. The last step drops all counts and pending times.
  prober().stop();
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
    prober().stop();
    return;
  }
  // The same id replaces a running timer, so a restart needs no KillTimer first.
  SetTimer(state.window, kTimerId, static_cast<UINT>(milliseconds), nullptr);
  prober().start(state.window, milliseconds);
  state.timerOn = true;
  state.lastTimer = Clock::now();
}

bool pressShellKey() {
  ShellActivity& state = activity();
  if (!state.window) return false;
  // Noted before sending, so that the wait covers the sending too; a failed send takes back this
  // newest entry, not the oldest.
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
  // A second request before the paint keeps the first time: asked for at 0 and 5 ms and painted at
  // 8 ms, the wait is 8 ms.
  if (!state.paintWanted) state.invalidatedAt = Clock::now();
  state.paintWanted = true;
  return true;
}

std::vector<std::string> shellActivityLines(bool clear) {
  ShellActivity& state = activity();
  auto line = [](const char* what, const Measure& measure, const char* unit) {
    return std::string(what) + " " + std::to_string(measure.count) + " " +
           unit + " " + std::to_string(measure.longestUs) + " mean " +
           std::to_string(measure.meanUs());
  };
  std::vector<std::string> lines = {
      line("timer", state.timer, "gap"), line("input", state.input, "wait"),
      line("paint", state.paint, "wait"), line("posted", state.posted, "wait")};
  if (clear) {
    // Pending presses and a wanted paint are kept, so what is under way counts in the next report;
    // the timer's gap starts afresh from now.
    state.timer = Measure();
    state.input = Measure();
    state.paint = Measure();
    state.posted = Measure();
    state.lastTimer = Clock::now();
  }
  return lines;
}

}  // namespace quayhost
