// Timers, input, paint and GetQueueStatus: the classes of the message queue
// and the order in which Windows takes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/desktop_agent.h"
#include "platform/platform.h"
#include "test_loop.h"

namespace {

using testing_support::RecordingWindow;

// Checks in which order one thread's queue gives out posted messages, a quit, input, paint and
// timers, and how GetQueueStatus, thread timers and message hooks report them. A typical test
// makes a RecordingWindow, drains what its set-up left behind, adds messages through the timer,
// paint, post and queueUserInput calls, then reads them back by peeking or by takeNext. The tests
// share the queue of the thread they run on, so they kill their timers before they end. Hook and
// timer callbacks carry no context, so they reach a test's local vector through hookCalls and
// procedureCalls, which are set only while that test needs them.
void waitMs(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Empties the queue (and the timers' due state), so that a test starts clean.
void drain() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    // PM_REMOVE does not take a WM_PAINT off the queue; only making the window valid does. Without
    // this the loop would get the same paint for ever.
    if (message.message == WM_PAINT) ValidateRect(message.hwnd, nullptr);
  }
  // Reading the status also clears the "arrived since the last call" bits, so that a later LOWORD
  // shows only what the test itself added.
  GetQueueStatus(QS_ALLINPUT);
}

// Blocks until a message comes, and expects it not to be WM_QUIT, for which GetMessageA returns
// FALSE. A paint is made valid at once, so that the next call can get past it to a timer.
UINT takeNext() {
  MSG message{};
  EXPECT_TRUE(GetMessageA(&message, nullptr, 0, 0));
  if (message.message == WM_PAINT) ValidateRect(message.hwnd, nullptr);
  return message.message;
}

TEST(QueueOrderTest, PostedThenInputThenPaintThenTimer) {
  RecordingWindow window;
  drain();
  // The sources are filled in the reverse of the expected order, timer first and posts last, so
  // that order of arrival alone could not pass the test.
  ASSERT_NE(0u, SetTimer(window.handle(), 7, USER_TIMER_MINIMUM, nullptr));
  waitMs(30);  // the timer is due
  ASSERT_TRUE(InvalidateRect(window.handle(), nullptr, FALSE));
  ASSERT_TRUE(platform::queueUserInput(window.handle(), WM_KEYDOWN, 0x41, 0));
  ASSERT_TRUE(PostMessageA(window.handle(), WM_APP, 1, 0));
  ASSERT_TRUE(PostMessageA(window.handle(), WM_APP, 2, 0));

  std::vector<UINT> order;
  for (int i = 0; i < 5; ++i) order.push_back(takeNext());
  EXPECT_EQ((std::vector<UINT>{WM_APP, WM_APP, WM_KEYDOWN, WM_PAINT, WM_TIMER}),
            order);
  EXPECT_TRUE(KillTimer(window.handle(), 7));
}

// WH_GETMESSAGE hooks see each message GetMessageA or PeekMessageA returns,
// before its dispatch, newest hook first, each passing the call on.
std::vector<int>* hookCalls = nullptr;
// Kept at file level because each hook procedure needs its own handle to pass the call on.
HHOOK olderHook = nullptr, newerHook = nullptr;

// Writes the message's wParam times ten plus the removal flag: message 1 gives 10 when only looked
// at and 11 when taken, message 2 gives 21 when taken.
LRESULT CALLBACK olderHookProc(int code, WPARAM removed, LPARAM lParam) {
  const MSG* message = reinterpret_cast<const MSG*>(lParam);
  hookCalls->push_back(static_cast<int>(message->wParam) * 10 +
                       static_cast<int>(removed));
  return CallNextHookEx(olderHook, code, removed, lParam);
}

// Leaves only a mark of its turn. If it did not call CallNextHookEx, the older hook would see
// nothing while this one is set.
LRESULT CALLBACK newerHookProc(int code, WPARAM removed, LPARAM lParam) {
  hookCalls->push_back(-1);
  return CallNextHookEx(newerHook, code, removed, lParam);
}

TEST(QueueOrderTest, GetMessageHooksSeeEveryMessageTakenNewestFirst) {
  RecordingWindow window;
  drain();
  std::vector<int> calls;
  hookCalls = &calls;
  olderHook = SetWindowsHookExA(WH_GETMESSAGE, olderHookProc, nullptr,
                                GetCurrentThreadId());
  // Thread id 0 here and the current thread's id above: both hooks must see this thread's
  // messages.
  newerHook = SetWindowsHookExA(WH_GETMESSAGE, newerHookProc, nullptr, 0);
  ASSERT_NE(nullptr, olderHook);
  ASSERT_NE(nullptr, newerHook);
  ASSERT_TRUE(PostMessageA(window.handle(), WM_APP, 1, 0));
  ASSERT_TRUE(PostMessageA(window.handle(), WM_APP, 2, 0));
  MSG message;
  // The peek that leaves message 1 in place records -1, 10; GetMessageA then takes it and records
  // -1, 11. With the newer hook gone, taking message 2 records 21 alone.
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
  ASSERT_TRUE(GetMessageA(&message, nullptr, 0, 0));
  EXPECT_TRUE(UnhookWindowsHookEx(newerHook));
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(UnhookWindowsHookEx(olderHook));
  EXPECT_FALSE(UnhookWindowsHookEx(olderHook));
  hookCalls = nullptr;
  EXPECT_EQ((std::vector<int>{-1, 10, -1, 11, 21}), calls);
}

TEST(QueueOrderTest, AQuitComesBeforeInput) {
  RecordingWindow window;
  drain();
  // The click is queued before the quit, yet the quit comes out first, with its exit code in
  // wParam. The click is not lost: takeNext finds it afterwards.
  ASSERT_TRUE(platform::queueUserInput(window.handle(), WM_LBUTTONDOWN, 0, 0));
  PostQuitMessage(5);
  MSG message;
  EXPECT_FALSE(GetMessageA(&message, nullptr, 0, 0));
  EXPECT_EQ(5u, message.wParam);
  EXPECT_EQ(static_cast<UINT>(WM_LBUTTONDOWN), takeNext());
}

TEST(QueueOrderTest, ATimerWaitingThroughManyPeriodsGivesOneMessage) {
  RecordingWindow window;
  drain();
  constexpr UINT kPeriodMs = 100;
  ASSERT_EQ(3u, SetTimer(window.handle(), 3, kPeriodMs, nullptr));
  // Three periods of 100 ms pass unread, but they merge into a single waiting WM_TIMER.
  waitMs(3 * kPeriodMs);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_TIMER), message.message) << "copied";
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_TIMER), message.message);
  EXPECT_EQ(window.handle(), message.hwnd);
  EXPECT_EQ(3u, message.wParam);
  EXPECT_EQ(0, message.lParam);
  // The next period starts when the message is taken, so nothing is due for another 100 ms. The
  // period must stay far longer than the time between these two peeks.
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
      << "counted again from when it was taken";
  EXPECT_TRUE(KillTimer(window.handle(), 3));
}

TEST(QueueOrderTest, GetMessageWaitsForTheNextTimerAndDispatchDeliversIt) {
  RecordingWindow window;
  drain();
  ASSERT_NE(0u, SetTimer(window.handle(), 9, 30, nullptr));
  MSG message;
  ASSERT_TRUE(GetMessageA(&message, nullptr, 0, 0));  // sleeps until due
  ASSERT_EQ(static_cast<UINT>(WM_TIMER), message.message);
  // Taking the message does not deliver it; the window records it only through this dispatch.
  DispatchMessageA(&message);
  ASSERT_EQ(1u, window.received().size());
  EXPECT_EQ(static_cast<UINT>(WM_TIMER), window.received()[0].message);
  EXPECT_EQ(9u, window.received()[0].wParam);
  EXPECT_TRUE(KillTimer(window.handle(), 9));
  EXPECT_FALSE(KillTimer(window.handle(), 9));
}

std::vector<UINT_PTR>* procedureCalls = nullptr;

// A timer of the thread has no window, so the handle must be null here. The check of
// procedureCalls makes a call outside the test do nothing.
void CALLBACK timerProcedure(HWND window, UINT message, UINT_PTR id, DWORD) {
  if (procedureCalls && window == nullptr && message == WM_TIMER) {
    procedureCalls->push_back(id);
  }
}

TEST(QueueOrderTest, ThreadTimersGetIdsAndCallTheirProcedure) {
  drain();
  std::vector<UINT_PTR> calls;
  procedureCalls = &calls;
  // With no window and id 0 the system picks the id, so two such calls must give two different
  // timers.
  UINT_PTR first = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, timerProcedure);
  UINT_PTR second = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, timerProcedure);
  ASSERT_NE(0u, first);
  ASSERT_NE(0u, second);
  EXPECT_NE(first, second);
  // Passing an id already in use changes that timer's period to 20 ms and gives the same id back,
  // where 0 would have made a third timer.
  EXPECT_EQ(first, SetTimer(nullptr, first, 20, timerProcedure))
      << "an existing thread timer is restarted";
  EXPECT_TRUE(testing_support::runUntil([&] { return calls.size() >= 2; }));
  EXPECT_TRUE(KillTimer(nullptr, first));
  EXPECT_TRUE(KillTimer(nullptr, second));
  procedureCalls = nullptr;
  EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), first));
  EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), second));
}

TEST(QueueOrderTest, KillingOrDestroyingDropsTheWaitingTimerMessage) {
  drain();
  // On the heap, so that the window can be destroyed in mid-test while its handle is kept for the
  // calls that must then fail.
  auto* window = new RecordingWindow;
  HWND handle = window->handle();
  ASSERT_NE(0u, SetTimer(handle, 1, USER_TIMER_MINIMUM, nullptr));
  ASSERT_NE(0u, SetTimer(handle, 2, USER_TIMER_MINIMUM, nullptr));
  waitMs(30);
  EXPECT_TRUE(KillTimer(handle, 1));
  MSG message;
  // Both timers are due by now, but the killed one has left no message. Timer 2's is only looked
  // at, so it still waits when the window goes.
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(2u, message.wParam);
  delete window;  // destroys the window and its timers
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(KillTimer(handle, 2));
  EXPECT_EQ(0u, SetTimer(handle, 2, 10, nullptr)) << "no such window";
}

TEST(QueueOrderTest, PaintStaysUntilTheWindowIsMadeValid) {
  RecordingWindow window;
  drain();
  ASSERT_TRUE(InvalidateRect(window.handle(), nullptr, TRUE));
  ASSERT_TRUE(InvalidateRect(window.handle(), nullptr, TRUE));
  MSG message;
  // The two invalidations make one paint state, not two messages. The second peek finds WM_PAINT
  // again because PM_REMOVE did not end that state.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(static_cast<UINT>(WM_PAINT), message.message);
  }
  DefWindowProcA(window.handle(), WM_PAINT, 0, 0);  // validates
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(InvalidateRect(nullptr, nullptr, FALSE));
}

struct StatusCase {
  const char* name;
  UINT expected;  // the class the queue holds
  // Puts one message of the class into the queue of the given window's thread.
  std::function<void(HWND)> add;
};

class QueueStatusTest : public ::testing::TestWithParam<StatusCase> {};

// The high word of the status tells which classes wait now, the low word which arrived since the
// last call. The first call therefore finds the bit in both words, the second only in the high
// one.
TEST_P(QueueStatusTest, ReportsWhatWaitsAndWhatArrived) {
  RecordingWindow window;
  drain();
  EXPECT_EQ(0u, GetQueueStatus(QS_ALLINPUT)) << "nothing waits";
  GetParam().add(window.handle());
  const UINT expected = GetParam().expected;
  DWORD status = GetQueueStatus(QS_ALLINPUT);
  EXPECT_EQ(expected, HIWORD(status) & expected) << "waits";
  EXPECT_EQ(expected, LOWORD(status) & expected) << "arrived";
  status = GetQueueStatus(QS_ALLINPUT);
  EXPECT_EQ(expected, HIWORD(status) & expected) << "still waits";
  EXPECT_EQ(0u, LOWORD(status) & expected) << "no longer new";
  // Asks for all the other classes and looks for the bit in both words: for QS_PAINT, 0x0020, the
  // mask is 0x00200020.
  EXPECT_EQ(0u, GetQueueStatus(QS_ALLINPUT & ~expected) &
                    MAKELONG(expected, expected))
      << "not reported when not asked for";
  // Only the timer case has such a timer, so the result is not checked. Left running, it would
  // fall due again and could spoil the last check.
  KillTimer(window.handle(), 1);
  drain();
  EXPECT_EQ(0u, HIWORD(GetQueueStatus(QS_ALLINPUT)));
}

INSTANTIATE_TEST_SUITE_P(
    Classes, QueueStatusTest,
    ::testing::Values(
        StatusCase{"Posted", QS_POSTMESSAGE,
                   [](HWND w) { PostMessageA(w, WM_APP, 0, 0); }},
        StatusCase{
            "Key", QS_KEY,
            [](HWND w) { platform::queueUserInput(w, WM_KEYDOWN, 0x20, 0); }},
        StatusCase{
            "MouseButton", QS_MOUSEBUTTON,
            [](HWND w) { platform::queueUserInput(w, WM_LBUTTONUP, 0, 0); }},
        StatusCase{
            "MouseMove", QS_MOUSEMOVE,
            [](HWND w) { platform::queueUserInput(w, WM_MOUSEMOVE, 0, 0); }},
        StatusCase{"Paint", QS_PAINT,
                   [](HWND w) { InvalidateRect(w, nullptr, FALSE); }},
        StatusCase{"Timer", QS_TIMER,
                   [](HWND w) {
                     SetTimer(w, 1, USER_TIMER_MINIMUM, nullptr);
                     // A timer counts as waiting only once its period is over.
                     waitMs(30);
                   }}),
    testing_support::ByName());

TEST(QueueOrderTest, InputIsRefusedForNoWindowOrANonInputMessage) {
  RecordingWindow window;
  EXPECT_FALSE(platform::queueUserInput(nullptr, WM_KEYDOWN, 0, 0));
  EXPECT_FALSE(platform::queueUserInput(window.handle(), WM_APP, 0, 0));
  EXPECT_FALSE(platform::queueUserInput(window.handle(), WM_TIMER, 0, 0));
}

TEST(QueueOrderTest, InputFromAnotherThreadWakesGetMessage) {
  RecordingWindow window;
  drain();
  // The delay lets the main thread go to sleep in GetMessageA first. The input must go to the
  // queue of the window's thread, not of the calling one, and wake it.
  std::thread user([&] {
    waitMs(30);
    platform::queueUserInput(window.handle(), WM_KEYUP, 0x42, 0);
  });
  MSG message;
  ASSERT_TRUE(GetMessageA(&message, nullptr, 0, 0));
  user.join();
  EXPECT_EQ(static_cast<UINT>(WM_KEYUP), message.message);
  EXPECT_EQ(0x42u, message.wParam);
}

}  // namespace
