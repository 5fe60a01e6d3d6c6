// PostMessageA, GetMessageA, PeekMessageA, DispatchMessageA, PostQuitMessage,
// GetQueueStatus, InvalidateRect and the desktop user's input.
//
// One queue, owned by the GUI thread; other threads may only post (and queue
// input). When no message is waiting, GetMessageA sleeps in the socket
// poller, until a post from another thread wakes it or the next timer falls
// due. The order in which messages are taken is Windows' (platform.h).
#include "platform/posix/message_queue.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/desktop_agent.h"
#include "platform/posix/async_select.h"
#include "platform/posix/hooks.h"
#include "platform/posix/message_ring.h"
#include "platform/posix/sys_poll.h"
#include "platform/posix/timers.h"

namespace platform::posix {
namespace {

// Under a steady flow of posted messages the sockets are still looked at
// after this many messages, as Windows would have posted their
// notifications in between, socket notifications queued or not: a look
// costs one poller call and reports only what is new (async_select.h).
constexpr int kMessagesBetweenSocketPolls = 32;

// The input class of a message; 0 for one that is not input.
UINT inputClass(UINT message) {
  if (message >= WM_KEYDOWN && message <= 0x0109) return QS_KEY;
  if (message == WM_MOUSEMOVE) return QS_MOUSEMOVE;
  if (message > WM_MOUSEMOVE && message <= 0x020E) return QS_MOUSEBUTTON;
  return 0;
}

class MessageQueue {
 public:
  // Returns true when the GUI thread sleeps and must be woken.
  bool post(const MSG& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back({message});
    changed_ |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    return sleeping_;
  }

  bool queueInput(const MSG& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    input_.push_back({message});
    changed_ |= inputClass(message.message);
    return sleeping_;
  }

  bool invalidate(HWND window) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(invalid_.begin(), invalid_.end(), window) == invalid_.end()) {
      invalid_.push_back(window);
      changed_ |= QS_PAINT;
    }
    return sleeping_;
  }

  void validate(HWND window) {
    std::lock_guard<std::mutex> lock(mutex_);
    invalid_.erase(std::remove(invalid_.begin(), invalid_.end(), window),
                   invalid_.end());
  }

  bool requestQuit(int exitCode) {
    std::lock_guard<std::mutex> lock(mutex_);
    quitRequested_ = true;
    quitCode_ = exitCode;
    changed_ |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    return sleeping_;
  }

  // The first posted message that matches, taken or copied; failing that, a
  // requested quit (when `anyQuit`, whatever the filter, as GetMessageA
  // does; else only when the filter admits WM_QUIT).
  bool takePosted(MSG* out, const Filter& filter, bool remove, bool anyQuit) {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_ = 0;
    size_t found = posted_.firstMatch(filter);
    if (found < posted_.size()) {
      *out = posted_[found].message;
      if (remove) posted_.erase(found);
      return true;
    }
    if (!quitRequested_ || !(anyQuit || filter.admits(WM_QUIT))) return false;
    if (remove) quitRequested_ = false;
    *out = MSG{};
    out->message = WM_QUIT;
    out->wParam = static_cast<WPARAM>(quitCode_);
    out->time = GetTickCount();
    return true;
  }

  // Input, then WM_PAINT for the window invalidated first.
  bool takeInputOrPaint(MSG* out, const Filter& filter, bool remove) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t found = input_.firstMatch(filter);
    if (found < input_.size()) {
      *out = input_[found].message;
      if (remove) input_.erase(found);
      return true;
    }
    if (!filter.admits(WM_PAINT)) return false;
    for (HWND window : invalid_) {
      if (filter.window != nullptr && window != filter.window) continue;
      *out = MSG{};
      out->hwnd = window;
      out->message = WM_PAINT;
      out->time = GetTickCount();
      return true;  // it stays until the window is made valid
    }
    return false;
  }

  // Whether input or an invalid window that matches waits.
  bool holdsInputOrPaint(const Filter& filter) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (input_.firstMatch(filter) < input_.size()) return true;
    if (!filter.admits(WM_PAINT)) return false;
    return std::any_of(invalid_.begin(), invalid_.end(), [&](HWND window) {
      return filter.window == nullptr || window == filter.window;
    });
  }

  // The QS_ classes held now (high word) and arrived since the last look
  // (low word), of `flags`.
  DWORD status(UINT flags, bool timerDue, bool timerNewly) {
    std::lock_guard<std::mutex> lock(mutex_);
    UINT now = 0;
    if (posted_.size() != 0 || quitRequested_) {
      now |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    }
    for (size_t i = 0; i < input_.size(); ++i) {
      now |= inputClass(input_[i].message.message);
    }
    if (!invalid_.empty()) now |= QS_PAINT;
    if (timerDue) now |= QS_TIMER;
    if (timerNewly) changed_ |= QS_TIMER;
    UINT changed = changed_ & flags;
    changed_ &= ~flags;
    return static_cast<DWORD>(MAKELONG(changed, now & flags));
  }

  // True when nothing can be taken, in which case the caller is marked
  // asleep until endWait, and posts from now on ring the wake-up.
  bool beginWait(const Filter& filter) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (quitRequested_ || posted_.firstMatch(filter) < posted_.size() ||
        input_.firstMatch(filter) < input_.size()) {
      return false;
    }
    if (filter.admits(WM_PAINT) && !invalid_.empty()) return false;
    sleeping_ = true;
    return true;
  }

  void endWait() {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeping_ = false;
  }

 private:
  std::mutex mutex_;
  MessageRing posted_;
  MessageRing input_;
  std::vector<HWND> invalid_;  // in the order they were invalidated
  UINT changed_ = 0;           // QS_ classes arrived since the last look
  bool quitRequested_ = false;
  int quitCode_ = 0;
  bool sleeping_ = false;
};

// Kept for the life of the process, for threads that post while it exits.
MessageQueue& queue() {
  static MessageQueue* const instance = new MessageQueue;
  return *instance;
}

MSG makeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG made{};
  made.hwnd = window;
  made.message = message;
  made.wParam = wParam;
  made.lParam = lParam;
  made.time = GetTickCount();
  return made;
}

void post(const MSG& message) {
  if (queue().post(message)) sys::wake();
}

// Takes every readiness the poller has now, batch after batch, and turns it
// into notifications, as Winsock posts each socket's notification when it
// happens. Stops at a short batch: connections are reported once per edge,
// so every full batch brings sockets not yet seen.
void pollSockets(int timeoutMs) {
  constexpr int kMostBatches = 1 << 16;
  sys::ReadyEvent ready[sys::kReadyBatch];
  for (int batch = 0; batch < kMostBatches; ++batch) {
    int count =
        sys::waitReady(batch == 0 ? timeoutMs : 0, ready, sys::kReadyBatch);
    if (batch == 0) queue().endWait();
    for (int i = 0; i < count; ++i) {
      deliverReadiness(ready[i].fd, ready[i].readiness);
    }
    if (count < sys::kReadyBatch) return;
  }
}

int messagesSincePoll = 0;  // GUI thread only

// Takes the next message in Windows' order. Before input, paint or a timer
// the sockets are looked at once more, so that a notification Winsock would
// have posted by now still comes first.
bool takeNext(MSG* out, const Filter& filter, bool remove, bool anyQuit) {
  if (queue().takePosted(out, filter, remove, anyQuit)) return true;
  if (!queue().holdsInputOrPaint(filter) && !timerDue(filter)) return false;
  messagesSincePoll = 0;
  pollSockets(0);
  if (queue().takePosted(out, filter, remove, anyQuit)) return true;
  if (queue().takeInputOrPaint(out, filter, remove)) return true;
  return takeDueTimer(filter, remove, out);
}

}  // namespace

void postSocketNotification(HWND window, UINT message, SOCKET origin,
                            LPARAM lParam) {
  post(makeMessage(window, message, static_cast<WPARAM>(origin), lParam));
}

void lookAtSockets() { pollSockets(0); }

void validateWindow(HWND window) { queue().validate(window); }

}  // namespace platform::posix

using platform::posix::queue;

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window != nullptr && !IsWindow(window)) return FALSE;
  platform::posix::post(
      platform::posix::makeMessage(window, message, wParam, lParam));
  return TRUE;
}

BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
  using namespace platform::posix;
  if (message == nullptr) return -1;
  const Filter filter{window, filterMin, filterMax};
  for (;;) {
    if (++messagesSincePoll >= kMessagesBetweenSocketPolls) {
      messagesSincePoll = 0;
      pollSockets(0);
    }
    if (takeNext(message, filter, true, true)) {
      if (message->message == WM_QUIT) return FALSE;
      runGetMessageHooks(message, true);
      return TRUE;
    }
    messagesSincePoll = 0;
    if (queue().beginWait(filter)) {
      pollSockets(millisecondsToNextTimer(filter));
    }
  }
}

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax,
                  UINT removeFlags) {
  using namespace platform::posix;
  if (message == nullptr) return FALSE;
  const Filter filter{window, filterMin, filterMax};
  bool remove = (removeFlags & PM_REMOVE) != 0;
  if (!takeNext(message, filter, remove, false)) return FALSE;
  if (message->message != WM_QUIT) runGetMessageHooks(message, remove);
  return TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* message) {
  if (message == nullptr) return 0;
  if (message->message == WM_TIMER && message->lParam != 0) {
    auto procedure = reinterpret_cast<TIMERPROC>(message->lParam);
    procedure(message->hwnd, WM_TIMER, message->wParam, GetTickCount());
    return 0;
  }
  if (message->hwnd == nullptr) return 0;
  return SendMessageA(message->hwnd, message->message, message->wParam,
                      message->lParam);
}

void PostQuitMessage(int exitCode) {
  if (queue().requestQuit(exitCode)) platform::posix::sys::wake();
}

DWORD GetQueueStatus(UINT flags) {
  using namespace platform::posix;
  const Filter all{nullptr, 0, 0};
  bool newly = timerNewlyDue();
  return queue().status(flags, timerDue(all), newly);
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL) {
  if (window == nullptr || !IsWindow(window)) return FALSE;
  if (queue().invalidate(window)) platform::posix::sys::wake();
  return TRUE;
}

BOOL ValidateRect(HWND window, const RECT*) {
  if (window == nullptr || !IsWindow(window)) return FALSE;
  queue().validate(window);
  return TRUE;
}

namespace platform {

bool queueUserInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == nullptr || !IsWindow(window) ||
      posix::inputClass(message) == 0) {
    return false;
  }
  MSG input = posix::makeMessage(window, message, wParam, lParam);
  if (queue().queueInput(input)) posix::sys::wake();
  return true;
}

}  // namespace platform
