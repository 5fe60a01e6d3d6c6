/*
 * Gives the platform tests windows that record their messages and a message loop that cannot wait
 * forever. The window procedure finds the RecordingWindow for a handle in a shared map, stores the
 * message and then runs the hook. runUntil pumps messages on the calling thread while a Deadline
 * thread waits to post a marker; that marker wakes a blocked GetMessageA. Each run numbers its
 * marker, so one left over from an earlier run is ignored. The socket helpers register with the
 * same message that the recording methods look for.
 */
#include "test_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace testing_support {
namespace {

constexpr char kClassName[] = "PlatformTestRecorder";
constexpr UINT kDeadlineMessage = WM_APP + 0x3F00;

// The map has no lock, so recording windows have to be created, used and destroyed on one thread.
std::map<HWND, RecordingWindow*>& windows() {
  static std::map<HWND, RecordingWindow*> all;
  return all;
}

// Posts a deadline marker (a thread message) after a delay, unless
// cancelled first.
class Deadline {
 public:
  Deadline(int milliseconds, WPARAM id)
      : thread_([this, milliseconds, id] {
          std::unique_lock<std::mutex> lock(mutex_);
          // wait_for returns the value of the predicate: true once cancelled, false when the time
          // ran out. Only the second case posts.
          if (!cancelled_.wait_for(lock,
                                   std::chrono::milliseconds(milliseconds),
                                   [this] { return cancel_; })) {
            PostMessageA(nullptr, kDeadlineMessage, id, 0);
          }
        }) {}
  // Sets the flag under the lock so the waiting thread cannot miss it, then joins, because the
  // thread uses members of this object. A marker already posted stays in the queue.
  ~Deadline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancel_ = true;
    }
    cancelled_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cancelled_;
  bool cancel_ = false;
  // Declared last so that the mutex, the condition and the flag exist before the thread starts
  // using them.
  std::thread thread_;
};

}  // namespace

RecordingWindow::RecordingWindow() {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = procedure;
  windowClass.lpszClassName = kClassName;
  RegisterClassA(&windowClass);  // 0 once already registered: that is fine
  handle_ = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                            nullptr, nullptr, nullptr);
  // The entry is added only after creation, so WM_CREATE finds no object and goes to the default
  // procedure.
  windows()[handle_] = this;
}

RecordingWindow::~RecordingWindow() {
  // Removed before DestroyWindow, so WM_DESTROY is not recorded into an object that is being
  // destroyed.
  windows().erase(handle_);
  DestroyWindow(handle_);
}

int RecordingWindow::countNotifications(SOCKET s, long event) const {
  int count = 0;
  for (const Received& message : received_) {
    if (message.message == kSocketMessage && message.wParam == s &&
        WSAGETSELECTEVENT(message.lParam) == event) {
      ++count;
    }
  }
  return count;
}

std::vector<long> RecordingWindow::eventsFor(SOCKET s) const {
  std::vector<long> events;
  for (const Received& message : received_) {
    if (message.message == kSocketMessage && message.wParam == s) {
      events.push_back(WSAGETSELECTEVENT(message.lParam));
    }
  }
  return events;
}

LRESULT CALLBACK RecordingWindow::procedure(HWND window, UINT message,
                                            WPARAM wParam, LPARAM lParam) {
  auto found = windows().find(window);
  if (found == windows().end())
    return DefWindowProcA(window, message, wParam, lParam);
  RecordingWindow& self = *found->second;
  self.received_.push_back({message, wParam, lParam});
  // The hook receives a reference into received_, valid only until another message is recorded or
  // the list is cleared.
  if (self.onMessage) self.onMessage(self.received_.back());
  return 0;
}

bool runUntil(const std::function<bool()>& done, int timeoutMs) {
  static WPARAM lastRun = 0;
  WPARAM run = ++lastRun;
  Deadline deadline(timeoutMs, run);
  MSG message;
  for (;;) {
    if (done()) return true;
    if (!GetMessageA(&message, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(message.wParam));  // for the caller
      return false;
    }
    if (message.message == kDeadlineMessage && message.hwnd == nullptr) {
      // Checks once more, since the condition may have come true by the time the marker is
      // reached.
      if (message.wParam == run) return done();
      continue;  // a marker of an earlier run
    }
    DispatchMessageA(&message);
  }
}

void runFor(int milliseconds) {
  runUntil([] { return false; }, milliseconds);
}

void startWinsock() {
  WSADATA data;
  ASSERT_EQ(0, WSAStartup(MAKEWORD(1, 1), &data));
}

SOCKET listenOnLoopback(HWND window, u_short* port) {
  startWinsock();
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(INVALID_SOCKET, s);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(0, bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address));
  // Registered before listen, so no connection can arrive unnoticed.
  EXPECT_EQ(0, WSAAsyncSelect(s, window, kSocketMessage,
                              FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE));
  EXPECT_EQ(0, listen(s, 10));
  int length = sizeof address;
  EXPECT_EQ(0, getsockname(s, reinterpret_cast<sockaddr*>(&address), &length));
  *port = ntohs(address.sin_port);
  return s;
}

SOCKET acceptOne(SOCKET listener) {
  SOCKET accepted = accept(listener, nullptr, nullptr);
  EXPECT_NE(INVALID_SOCKET, accepted) << WSAGetLastError();
  return accepted;
}

}  // namespace testing_support
