// PostMessageA, GetMessageA, DispatchMessageA and PostQuitMessage.
//
// One queue, owned by the GUI thread; other threads may only post. When no
// message is waiting, GetMessageA sleeps in the socket poller, which a post
// from another thread wakes.
#include "platform/posix/message_queue.h"

#include <chrono>
#include <mutex>
#include <vector>

#include "platform/posix/async_select.h"
#include "platform/posix/sys_poll.h"

namespace platform::posix {
namespace {

// Under a steady flow of posted messages the sockets are still looked at
// after this many messages, as Windows would have posted their
// notifications in between. Not while socket notifications are queued: the
// sockets they are about are still watched (async_select.h), so the poller
// would report them again, and the answer to a repeat report is to stop
// watching them, which the recv after it undoes: two epoll_ctl calls for
// nothing.
constexpr int kMessagesBetweenSocketPolls = 32;
constexpr int kReadyEventsPerPoll = 256;

struct Filter {
  HWND window;
  UINT first;
  UINT last;

  bool matches(const MSG& message) const {
    if (window != nullptr && message.hwnd != window) return false;
    if (first == 0 && last == 0) return true;
    return message.message >= first && message.message <= last;
  }
};

struct QueuedMessage {
  MSG message;
  bool fromSocket;  // a socket notification, not another post
};

DWORD tickCount() {
  using namespace std::chrono;
  return static_cast<DWORD>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch())
          .count());
}

// A first-in first-out list of messages in one buffer that is kept when it
// empties, so that a steady flow of messages allocates nothing (a deque
// frees and takes a block every few messages). Grows by doubling.
class MessageRing {
 public:
  size_t size() const { return count_; }
  const QueuedMessage& operator[](size_t index) const {
    return slots_[(head_ + index) % slots_.size()];
  }

  void push_back(const QueuedMessage& message) {
    if (count_ == slots_.size()) grow();
    slots_[(head_ + count_) % slots_.size()] = message;
    ++count_;
  }

  // Removes the message at `index`, keeping the order of the others.
  void erase(size_t index) {
    if (index == 0) {
      head_ = (head_ + 1) % slots_.size();
    } else {
      for (size_t i = index; i + 1 < count_; ++i) slot(i) = slot(i + 1);
    }
    --count_;
  }

 private:
  QueuedMessage& slot(size_t index) {
    return slots_[(head_ + index) % slots_.size()];
  }

  void grow() {
    std::vector<QueuedMessage> larger(slots_.empty() ? 64 : 2 * slots_.size());
    for (size_t i = 0; i < count_; ++i) larger[i] = slot(i);
    slots_.swap(larger);
    head_ = 0;
  }

  std::vector<QueuedMessage> slots_;
  size_t head_ = 0;
  size_t count_ = 0;
};

// FD_ACCEPT and FD_CLOSE go in a lane of their own that is served first:
// Windows promises no order between different sockets' notifications, and a
// new connection or a close should not wait behind a read of every busy
// connection. One socket's own order holds: FD_CLOSE is posted only once no
// FD_READ of its socket is waiting (async_select.h).
enum class Lane { kUrgent, kOrdinary };

class MessageQueue {
 public:
  // Returns true when the GUI thread sleeps and must be woken.
  bool push(const MSG& message, bool fromSocket, Lane lane) {
    std::lock_guard<std::mutex> lock(mutex_);
    Messages& queued = lane == Lane::kUrgent ? urgent_ : ordinary_;
    queued.push_back({message, fromSocket});
    if (fromSocket) ++socketNotifications_;
    return sleeping_;
  }

  bool requestQuit(int exitCode) {
    std::lock_guard<std::mutex> lock(mutex_);
    quitRequested_ = true;
    quitCode_ = exitCode;
    return sleeping_;
  }

  // The first posted message that matches; failing that, a requested quit
  // (whatever the filter, as on Windows).
  bool take(MSG* out, const Filter& filter) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (takeFirst(out, filter, true)) return true;
    if (!quitRequested_) return false;
    quitRequested_ = false;
    *out = MSG{};
    out->message = WM_QUIT;
    out->wParam = static_cast<WPARAM>(quitCode_);
    out->time = tickCount();
    return true;
  }

  // The first posted message that matches, taken or copied; a requested quit
  // only when the filter admits WM_QUIT.
  bool peek(MSG* out, const Filter& filter, bool remove) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (takeFirst(out, filter, remove)) return true;
    MSG quit{};
    quit.message = WM_QUIT;
    if (!quitRequested_ || !filter.matches(quit)) return false;
    if (remove) quitRequested_ = false;
    *out = quit;
    out->wParam = static_cast<WPARAM>(quitCode_);
    out->time = tickCount();
    return true;
  }

  bool holdsSocketNotifications() {
    std::lock_guard<std::mutex> lock(mutex_);
    return socketNotifications_ != 0;
  }

  // True when nothing can be taken, in which case the caller is marked
  // asleep until endWait, and posts from now on ring the wake-up.
  bool beginWait(const Filter& filter) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (quitRequested_) return false;
    for (const Messages* lane : {&urgent_, &ordinary_}) {
      if (firstMatch(*lane, filter) < lane->size()) return false;
    }
    sleeping_ = true;
    return true;
  }

  void endWait() {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeping_ = false;
  }

 private:
  using Messages = MessageRing;

  // The index of the first message that matches; lane.size() when none.
  static size_t firstMatch(const Messages& lane, const Filter& filter) {
    size_t index = 0;
    while (index < lane.size() && !filter.matches(lane[index].message)) {
      ++index;
    }
    return index;
  }

  // The first match of the urgent lane, else of the ordinary one.
  bool takeFirst(MSG* out, const Filter& filter, bool remove) {
    for (Messages* lane : {&urgent_, &ordinary_}) {
      size_t found = firstMatch(*lane, filter);
      if (found == lane->size()) continue;
      *out = (*lane)[found].message;
      if (remove) {
        if ((*lane)[found].fromSocket) --socketNotifications_;
        lane->erase(found);
      }
      return true;
    }
    return false;
  }

  std::mutex mutex_;
  Messages urgent_;
  Messages ordinary_;
  size_t socketNotifications_ = 0;  // entries of both lanes from a socket
  bool quitRequested_ = false;
  int quitCode_ = 0;
  bool sleeping_ = false;
};

// Kept for the life of the process, for threads that post while it exits.
MessageQueue& queue() {
  static MessageQueue* const instance = new MessageQueue;
  return *instance;
}

void post(const MSG& message, bool fromSocket, Lane lane) {
  if (queue().push(message, fromSocket, lane)) sys::wake();
}

// Waits up to timeoutMs (-1: until woken) for the poller and turns what it
// saw into notifications. Ends a sleep that beginWait started.
void pollSockets(int timeoutMs) {
  sys::ReadyEvent ready[kReadyEventsPerPoll];
  int count = sys::waitReady(timeoutMs, ready, kReadyEventsPerPoll);
  queue().endWait();
  for (int i = 0; i < count; ++i) {
    deliverReadiness(ready[i].fd, ready[i].readiness);
  }
}

int messagesSincePoll = 0;  // GUI thread only

}  // namespace

void postSocketNotification(HWND window, UINT message, SOCKET origin,
                            LPARAM lParam) {
  MSG queued{};
  queued.hwnd = window;
  queued.message = message;
  queued.wParam = static_cast<WPARAM>(origin);
  queued.lParam = lParam;
  queued.time = tickCount();
  long event = WSAGETSELECTEVENT(lParam);
  bool urgent = event == FD_ACCEPT || event == FD_CLOSE;
  post(queued, true, urgent ? Lane::kUrgent : Lane::kOrdinary);
}

}  // namespace platform::posix

using platform::posix::queue;

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window != nullptr && !IsWindow(window)) return FALSE;
  MSG queued{};
  queued.hwnd = window;
  queued.message = message;
  queued.wParam = wParam;
  queued.lParam = lParam;
  queued.time = platform::posix::tickCount();
  platform::posix::post(queued, false, platform::posix::Lane::kOrdinary);
  return TRUE;
}

BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
  using namespace platform::posix;
  if (message == nullptr) return -1;
  const Filter filter{window, filterMin, filterMax};
  for (;;) {
    if (++messagesSincePoll >= kMessagesBetweenSocketPolls &&
        !queue().holdsSocketNotifications()) {
      messagesSincePoll = 0;
      pollSockets(0);
    }
    if (queue().take(message, filter)) {
      return message->message == WM_QUIT ? FALSE : TRUE;
    }
    messagesSincePoll = 0;
    if (queue().beginWait(filter)) pollSockets(-1);
  }
}

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax,
                  UINT removeFlags) {
  using namespace platform::posix;
  if (message == nullptr) return FALSE;
  const Filter filter{window, filterMin, filterMax};
  return queue().peek(message, filter, (removeFlags & PM_REMOVE) != 0) ? TRUE
                                                                       : FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* message) {
  if (message == nullptr || message->hwnd == nullptr) return 0;
  return SendMessageA(message->hwnd, message->message, message->wParam,
                      message->lParam);
}

void PostQuitMessage(int exitCode) {
  if (queue().requestQuit(exitCode)) platform::posix::sys::wake();
}
