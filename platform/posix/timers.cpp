// SetTimer and KillTimer. A timer is a due time, not a queued message: its
// WM_TIMER is made when the queue has nothing before it, so a timer that
// waited through many periods still gives one message.
#include "platform/posix/timers.h"

#include <algorithm>
#include <vector>

namespace platform::posix {
namespace {

struct Timer {
  HWND window;
  uintptr_t id;
  UINT elapse;
  TIMERPROC procedure;
  uint64_t due;    // platform::nowMicros()
  bool signalled;  // its falling due has been reported to GetQueueStatus
};

// Thread timers take ids from here down, as a window's timers rarely do.
constexpr uintptr_t kFirstThreadTimerId = 0x7FFF;

std::vector<Timer>& timers() {
  static std::vector<Timer>* const all = new std::vector<Timer>;
  return *all;
}

std::vector<Timer>::iterator findTimer(HWND window, uintptr_t id) {
  return std::find_if(timers().begin(), timers().end(), [&](const Timer& t) {
    return t.window == window && t.id == id;
  });
}

uintptr_t freeThreadTimerId() {
  for (uintptr_t id = kFirstThreadTimerId; id > 0; --id) {
    if (findTimer(nullptr, id) == timers().end()) return id;
  }
  return 0;
}

bool matches(const Timer& timer, const Filter& filter) {
  if (filter.window != nullptr && timer.window != filter.window) return false;
  return filter.admits(WM_TIMER);
}

// The matching timer that fell due first, or end().
std::vector<Timer>::iterator firstDue(const Filter& filter, uint64_t now) {
  auto best = timers().end();
  for (auto it = timers().begin(); it != timers().end(); ++it) {
    if (!matches(*it, filter) || it->due > now) continue;
    if (best == timers().end() || it->due < best->due) best = it;
  }
  return best;
}

uint64_t dueAfter(UINT elapse) {
  return platform::nowMicros() + uint64_t{elapse} * 1000u;
}

}  // namespace

bool takeDueTimer(const Filter& filter, bool remove, MSG* out) {
  auto timer = firstDue(filter, platform::nowMicros());
  if (timer == timers().end()) return false;
  *out = MSG{};
  out->hwnd = timer->window;
  out->message = WM_TIMER;
  out->wParam = timer->id;
  out->lParam = reinterpret_cast<LPARAM>(timer->procedure);
  out->time = GetTickCount();
  if (remove) {
    timer->due = dueAfter(timer->elapse);
    timer->signalled = false;
  }
  return true;
}

bool timerDue(const Filter& filter) {
  return firstDue(filter, platform::nowMicros()) != timers().end();
}

bool timerNewlyDue() {
  uint64_t now = platform::nowMicros();
  bool newly = false;
  for (Timer& timer : timers()) {
    if (timer.due <= now && !timer.signalled) {
      timer.signalled = true;
      newly = true;
    }
  }
  return newly;
}

int millisecondsToNextTimer(const Filter& filter) {
  uint64_t now = platform::nowMicros();
  long long best = -1;
  for (const Timer& timer : timers()) {
    if (!matches(timer, filter)) continue;
    long long wait = 0;
    if (timer.due > now) {
      // Rounded up, so that the wait never ends just before the due time.
      wait = static_cast<long long>((timer.due - now + 999) / 1000);
    }
    if (best < 0 || wait < best) best = wait;
  }
  return static_cast<int>(std::min<long long>(best, USER_TIMER_MAXIMUM));
}

void killWindowTimers(HWND window) {
  auto& all = timers();
  all.erase(
      std::remove_if(all.begin(), all.end(),
                     [window](const Timer& t) { return t.window == window; }),
      all.end());
}

}  // namespace platform::posix

using platform::posix::findTimer;
using platform::posix::timers;

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure) {
  if (window != nullptr && !IsWindow(window)) return 0;
  elapse = std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  auto existing = findTimer(window, id);
  if (window == nullptr && (id == 0 || existing == timers().end())) {
    id = platform::posix::freeThreadTimerId();
    if (id == 0) return 0;
    existing = timers().end();
  }
  platform::posix::Timer timer{
      window, id, elapse, procedure, platform::posix::dueAfter(elapse), false};
  if (existing != timers().end()) {
    *existing = timer;
  } else {
    timers().push_back(timer);
  }
  return window != nullptr && id == 0 ? 1 : id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  auto existing = findTimer(window, id);
  if (existing == timers().end()) return FALSE;
  timers().erase(existing);
  return TRUE;
}
