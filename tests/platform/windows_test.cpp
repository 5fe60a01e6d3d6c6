// Window classes, windows and the message queue.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "test_loop.h"

namespace {

using testing_support::RecordingWindow;

// A window procedure that logs into a vector shared by the tests below.
std::vector<std::string>* procedureLog = nullptr;
// What loggingProcedure answers to WM_CREATE: 0 lets the creation go on, -1 makes CreateWindowExA
// fail. SetUp puts it back to 0 for each test of the fixture.
LRESULT refuseCreate = 0;

// Logs each message as its number and wParam in decimal, so WM_CREATE appears as "1:0", WM_DESTROY
// as "2:0" and WM_USER with 21 as "1024:21". Without a log set it still answers but records
// nothing.
LRESULT CALLBACK loggingProcedure(HWND window, UINT message, WPARAM wParam,
                                  LPARAM lParam) {
  if (procedureLog) {
    procedureLog->push_back(std::to_string(message) + ":" +
                            std::to_string(wParam));
  }
  if (message == WM_CREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    // The creation parameter is read as a C string, so a test must pass either null or a
    // terminated string.
    if (procedureLog && create && create->lpCreateParams) {
      procedureLog->push_back(static_cast<const char*>(create->lpCreateParams));
    }
    return refuseCreate;
  }
  // Doubling wParam gives a result that SendMessageA can return only if this procedure really ran.
  if (message == WM_USER) return static_cast<LRESULT>(wParam * 2);
  return DefWindowProcA(window, message, wParam, lParam);
}

// Turns a plain number into an instance handle. Each test of the fixture uses its own numbers, so
// classes of one test do not collide with those of another.
HINSTANCE instance(uintptr_t n) { return reinterpret_cast<HINSTANCE>(n); }

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    procedureLog = &log_;
    refuseCreate = 0;
  }
  // The log is a member of the fixture and is destroyed with it, so the global pointer must not
  // outlive the test.
  void TearDown() override { procedureLog = nullptr; }

  // Returns the class atom, or 0 when the registration is refused. The class is stored under the
  // name together with its owner.
  ATOM registerClass(const char* name, HINSTANCE owner) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = loggingProcedure;
    windowClass.hInstance = owner;
    windowClass.lpszClassName = name;
    return RegisterClassA(&windowClass);
  }

  HWND create(const char* className, HINSTANCE owner, void* param = nullptr) {
    return CreateWindowExA(WS_EX_TOOLWINDOW, className, "title", WS_POPUP, 0, 0,
                           0, 0, HWND_MESSAGE, nullptr, owner, param);
  }

  std::vector<std::string> log_;
};

// The same name is refused for the same instance even in capitals, yet accepted for another
// instance. Unregistering ignores case as well, and removing the class of 0x100 leaves that of
// 0x200 in place.
TEST_F(WindowTest, ClassNamesAreUniquePerInstanceRegardlessOfCase) {
  EXPECT_NE(0, registerClass("Quayport", instance(0x100)));
  EXPECT_EQ(0, registerClass("Quayport", instance(0x100)));
  EXPECT_EQ(0, registerClass("QUAYPORT", instance(0x100)));
  EXPECT_NE(0, registerClass("Quayport", instance(0x200)));

  EXPECT_TRUE(UnregisterClassA("quayport", instance(0x100)));
  EXPECT_FALSE(UnregisterClassA("Quayport", instance(0x100)));
  EXPECT_NE(0, registerClass("Quayport", instance(0x100)))
      << "registrable again once removed";
  EXPECT_TRUE(UnregisterClassA("Quayport", instance(0x100)));
  EXPECT_TRUE(UnregisterClassA("Quayport", instance(0x200)));

  // A class needs a window procedure and a usable name. The missing structure, the empty name and
  // the name of 300 characters, above the Windows limit of 256, must each give 0.
  WNDCLASSA noProcedure{};
  noProcedure.lpszClassName = "NoProcedure";
  EXPECT_EQ(0, RegisterClassA(&noProcedure));
  EXPECT_EQ(0, RegisterClassA(nullptr));
  EXPECT_EQ(0, registerClass("", instance(0x100)));
  EXPECT_EQ(0, registerClass(std::string(300, 'n').c_str(), instance(0x100)));
}

TEST_F(WindowTest, CreateSendsCreateAndUnregisterWaitsForTheWindows) {
  ASSERT_NE(0, registerClass("Lifetime", instance(0x300)));
  char param[] = "create-param";
  HWND window = create("Lifetime", instance(0x300), param);
  ASSERT_NE(nullptr, window);
  // Two entries from one message: the number of WM_CREATE, then the string passed as creation
  // parameter. Both are there as soon as create returns, so the message was sent and not queued.
  EXPECT_EQ((std::vector<std::string>{"1:0", "create-param"}), log_)
      << "WM_CREATE with the creation parameter, before returning";
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(nullptr, create("Lifetime", instance(0x301)))
      << "the class belongs to another instance";
  EXPECT_EQ(nullptr, create("NoSuchClass", instance(0x300)));

  // The class has to survive this refused call, because its procedure still receives the
  // WM_DESTROY checked below. Once the window is gone, the same call succeeds.
  EXPECT_FALSE(UnregisterClassA("Lifetime", instance(0x300)))
      << "a window of the class still exists";
  log_.clear();
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ((std::vector<std::string>{"2:0"}), log_) << "WM_DESTROY once";
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(UnregisterClassA("Lifetime", instance(0x300)));
}

TEST_F(WindowTest, CreateFailsWhenTheProcedureRefusesIt) {
  ASSERT_NE(0, registerClass("Refused", instance(0x400)));
  refuseCreate = -1;
  EXPECT_EQ(nullptr, create("Refused", instance(0x400)));
  // A refused window still gets WM_DESTROY after WM_CREATE, so a procedure can release whatever it
  // set up before refusing.
  EXPECT_EQ((std::vector<std::string>{"1:0", "2:0"}), log_);
  EXPECT_TRUE(UnregisterClassA("Refused", instance(0x400)))
      << "no window of the class was left behind";
}

// Each window is destroyed before the next is created, which is when a freed handle value would be
// handed out again. The set fails the test on the first repeat, and the upper bound keeps handles
// within a positive 32-bit integer.
TEST_F(WindowTest, HandlesAreSmallPositiveUniqueAndNeverReused) {
  ASSERT_NE(0, registerClass("Handles", instance(0x500)));
  std::set<uintptr_t> seen;
  for (int i = 0; i < 100; ++i) {
    HWND window = create("Handles", instance(0x500));
    ASSERT_NE(nullptr, window);
    uintptr_t value = reinterpret_cast<uintptr_t>(window);
    EXPECT_GT(value, 0u);
    EXPECT_LE(value, static_cast<uintptr_t>(INT32_MAX));
    EXPECT_TRUE(seen.insert(value).second) << "handle " << value << " reused";
    DestroyWindow(window);
  }
  UnregisterClassA("Handles", instance(0x500));
}

TEST_F(WindowTest, SendIsSynchronousAndDestroyedWindowsGetNothing) {
  ASSERT_NE(0, registerClass("Sending", instance(0x600)));
  HWND window = create("Sending", instance(0x600));
  log_.clear();
  // 42 is twice 21, computed by the procedure; both the result and the log entry exist when the
  // call returns.
  EXPECT_EQ(42, SendMessageA(window, WM_USER, 21, 0));
  EXPECT_EQ((std::vector<std::string>{"1024:21"}), log_);

  ASSERT_TRUE(PostMessageA(window, WM_USER, 7, 0));  // queued before destroy
  DestroyWindow(window);
  // Drops the WM_DESTROY entry, so anything logged from here on would be a message delivered after
  // destruction.
  log_.clear();
  EXPECT_EQ(0, SendMessageA(window, WM_USER, 21, 0));
  EXPECT_FALSE(PostMessageA(window, WM_USER, 8, 0));
  // The marker message is queued after the one for the destroyed window. Once it has arrived, the
  // earlier one has had its turn, so an empty log shows that it was dropped and not just late.
  RecordingWindow marker;
  ASSERT_TRUE(PostMessageA(marker.handle(), WM_USER, 0, 0));
  ASSERT_TRUE(
      testing_support::runUntil([&] { return !marker.received().empty(); }));
  EXPECT_TRUE(log_.empty()) << "the queued message was dropped";
  EXPECT_EQ(0, SendMessageA(nullptr, WM_USER, 1, 0));
  UnregisterClassA("Sending", instance(0x600));
}

TEST(MessageQueueTest, PostFromAnotherThreadWakesGetMessage) {
  RecordingWindow window;
  std::thread poster([&] {
    // The pause gives the main thread time to block in GetMessageA, so the post has to wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PostMessageA(window.handle(), WM_APP + 7, 70, 700);
  });
  MSG message;
  ASSERT_TRUE(GetMessageA(&message, nullptr, 0, 0));  // blocks until posted
  poster.join();
  EXPECT_EQ(window.handle(), message.hwnd);
  EXPECT_EQ(static_cast<UINT>(WM_APP + 7), message.message);
  EXPECT_EQ(70u, message.wParam);
  EXPECT_EQ(700, message.lParam);
}

// Four threads post 500 messages each, 2000 in all. wParam carries the thread and lParam its
// running number, so both a lost message and a swapped pair show up.
TEST(MessageQueueTest, ManyThreadsPostingLoseNothing) {
  RecordingWindow window;
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&window, t] {
      for (int i = 0; i < kEach; ++i) {
        PostMessageA(window.handle(), WM_APP, static_cast<WPARAM>(t), i);
      }
    });
  }
  bool all = testing_support::runUntil(
      [&] { return window.received().size() == size_t{kThreads} * kEach; });
  // Joined before the assertion, because leaving the test with a joinable thread would end the
  // process.
  for (std::thread& poster : posters) poster.join();
  ASSERT_TRUE(all);
  std::vector<LPARAM> next(kThreads, 0);
  for (const auto& message : window.received()) {
    // Threads may interleave freely, but the numbers of any one thread must count up from 0
    // without a gap.
    EXPECT_EQ(next[message.wParam]++, message.lParam) << "order per thread";
  }
}

// PostQuitMessage only notes the request; WM_QUIT is produced when no posted message is left. So
// even the message posted after it arrives first, and the order is 1, 2, then quit with code 3.
TEST(MessageQueueTest, QuitComesAfterMessagesPostedBeforeIt) {
  RecordingWindow window;
  PostMessageA(window.handle(), WM_APP, 1, 0);
  PostQuitMessage(3);
  PostMessageA(window.handle(), WM_APP, 2, 0);
  MSG message;
  ASSERT_TRUE(GetMessageA(&message, nullptr, 0, 0));
  EXPECT_EQ(1u, message.wParam);
  ASSERT_TRUE(GetMessageA(&message, nullptr, 0, 0));
  EXPECT_EQ(2u, message.wParam);
  EXPECT_FALSE(GetMessageA(&message, nullptr, 0, 0));
  EXPECT_EQ(static_cast<UINT>(WM_QUIT), message.message);
  EXPECT_EQ(3u, message.wParam);

  PostMessageA(nullptr, WM_QUIT, 9, 0);  // a posted WM_QUIT ends a loop too
  EXPECT_FALSE(GetMessageA(&message, nullptr, 0, 0));
  EXPECT_EQ(9u, message.wParam);
}

// The first take filters by window and skips message 1, the second filters by number and skips it
// again. The last take, without a filter, must still find it.
TEST(MessageQueueTest, FilterTakesMatchingMessagesAndKeepsTheRestInOrder) {
  RecordingWindow first;
  RecordingWindow second;
  PostMessageA(first.handle(), WM_APP + 1, 1, 0);
  PostMessageA(second.handle(), WM_APP + 2, 2, 0);
  PostMessageA(first.handle(), WM_APP + 3, 3, 0);
  MSG message;
  ASSERT_TRUE(GetMessageA(&message, second.handle(), 0, 0));
  EXPECT_EQ(2u, message.wParam);
  ASSERT_TRUE(GetMessageA(&message, nullptr, WM_APP + 3, WM_APP + 3));
  EXPECT_EQ(3u, message.wParam);
  ASSERT_TRUE(GetMessageA(&message, nullptr, 0, 0));
  EXPECT_EQ(1u, message.wParam);
  // A missing MSG pointer is an error, reported as -1. That counts as true in a plain loop
  // condition, unlike the 0 for WM_QUIT.
  EXPECT_EQ(-1, GetMessageA(nullptr, nullptr, 0, 0));
}

TEST(MessageQueueTest, PeekCopiesOrTakesWithoutWaiting) {
  RecordingWindow window;
  MSG message;
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  PostMessageA(window.handle(), WM_APP + 1, 1, 0);
  PostMessageA(window.handle(), WM_APP + 2, 2, 0);
  // PM_NOREMOVE leaves the message queued, so the same peek with PM_REMOVE finds it again and only
  // the third comes back empty. Message 1 stays queued throughout.
  ASSERT_TRUE(PeekMessageA(&message, window.handle(), WM_APP + 2, WM_APP + 2,
                           PM_NOREMOVE));
  EXPECT_EQ(2u, message.wParam);
  ASSERT_TRUE(PeekMessageA(&message, window.handle(), WM_APP + 2, WM_APP + 2,
                           PM_REMOVE));
  EXPECT_EQ(2u, message.wParam);
  EXPECT_FALSE(PeekMessageA(&message, window.handle(), WM_APP + 2, WM_APP + 2,
                            PM_REMOVE));

  // A requested quit stays for a filter that does not admit WM_QUIT.
  PostQuitMessage(4);
  EXPECT_FALSE(
      PeekMessageA(&message, nullptr, WM_APP + 5, WM_APP + 5, PM_REMOVE));
  ASSERT_TRUE(GetMessageA(&message, nullptr, 0, 0));
  EXPECT_EQ(1u, message.wParam);
  // The quit becomes visible only after message 1 has been taken, and taking it clears the
  // request, so the last peek finds nothing.
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_QUIT), message.message);
  EXPECT_EQ(4u, message.wParam);
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

}  // namespace

// Many posted messages, more than the queue first makes room for, keep their
// order, also when a filtered take removes them from the middle.
TEST(MessageQueueTest, OrderHoldsPastGrowthAndAroundFilteredTakes) {
  RecordingWindow window;
  constexpr UINT kEven = WM_APP + 10;
  constexpr UINT kOdd = WM_APP + 11;
  // An odd count makes the halves differ: 150 odd values from 1 to 299 and 151 even ones from 0 to
  // 300.
  constexpr int kCount = 301;
  MSG message;
  for (int round = 0; round < 2; ++round) {  // the second wraps around
    for (int i = 0; i < kCount; ++i) {
      ASSERT_TRUE(PostMessageA(window.handle(), i % 2 ? kOdd : kEven, i, 0));
    }
    std::vector<WPARAM> odd, all;
    // Every second message is taken out from between others that stay, so a removal that moved or
    // lost a neighbour would show in one of the two lists.
    while (PeekMessageA(&message, nullptr, kOdd, kOdd, PM_REMOVE)) {
      odd.push_back(message.wParam);
    }
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      all.push_back(message.wParam);
    }
    ASSERT_EQ(odd.size(), static_cast<size_t>(kCount / 2));
    ASSERT_EQ(all.size(), static_cast<size_t>(kCount - kCount / 2));
    for (size_t i = 0; i < odd.size(); ++i) EXPECT_EQ(odd[i], 2 * i + 1);
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], 2 * i);
    // Move the start along, so that the next round wraps around the end.
    for (int i = 0; i < 5; ++i) PostMessageA(window.handle(), kEven, i, 0);
    // The queue was emptied above, so these five come out alone and in order, and the next round
    // again starts with nothing queued.
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
      EXPECT_EQ(message.wParam, static_cast<WPARAM>(i));
    }
  }
}
