// A recording window and a bounded message loop for the platform tests.
#ifndef QUAYPORT_TESTS_PLATFORM_TEST_LOOP_H_
#define QUAYPORT_TESTS_PLATFORM_TEST_LOOP_H_

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace testing_support {

// The message the tests register sockets with.
constexpr UINT kSocketMessage = WM_USER + 5;

struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// A window that records every message it is given after creation, and can
// run a hook for each.
class RecordingWindow {
 public:
  RecordingWindow();
  ~RecordingWindow();
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;

  HWND handle() const { return handle_; }
  const std::vector<Received>& received() const { return received_; }
  void clear() { received_.clear(); }

  // Socket notifications (kSocketMessage) about `s` with event `event`.
  int countNotifications(SOCKET s, long event) const;
  // Events of the socket notifications about `s`, in arrival order.
  std::vector<long> eventsFor(SOCKET s) const;

  // Called after a message is recorded, inside the window procedure.
  std::function<void(const Received&)> onMessage;

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam,
                                    LPARAM lParam);
  HWND handle_ = nullptr;
  std::vector<Received> received_;
};

// Runs GetMessageA/DispatchMessageA until `done` holds (checked before the
// first message and after each) or timeoutMs has passed. Returns whether it
// held.
bool runUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Runs the loop for `milliseconds`, for checks that nothing more arrives.
void runFor(int milliseconds);

// Names the cases of a parameterized test by their `name` member.
struct ByName {
  template <typename Param>
  std::string operator()(const Param& info) const {
    return info.param.name;
  }
};

// Starts Winsock once for the test process.
void startWinsock();

// A socket of the layer listening on 127.0.0.1 with an ephemeral port,
// registered with `window` for every notification. Stores the port.
SOCKET listenOnLoopback(HWND window, u_short* port);

// Accepts, failing the test on error.
SOCKET acceptOne(SOCKET listener);

}  // namespace testing_support

#endif  // QUAYPORT_TESTS_PLATFORM_TEST_LOOP_H_
