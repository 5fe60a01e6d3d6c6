// Socket work per turn (net/turns.h) over the Linux layer's real queue: once
// a turn's budget is spent while the shell's input waits, work is put off and
// resumed once the input has gone, in arrival order, resumable pieces first.
#include "net/turns.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "net/state.h"
#include "platform/desktop_agent.h"
#include "tests/platform/test_loop.h"
#include "tests/unit/fresh_runtime.h"

namespace quayport {
namespace {

std::vector<std::string>* done = nullptr;
bool recordResumes = false;  // done gets "resume" for each kResumeMessage
constexpr UINT_PTR kOwnTimer = 7;

// Takes a good share of the turn's budget, so that a few spend it: the
// clock moves on as if the work took that long.
void spendBudget() {
  platform::moveClockOn(static_cast<uint64_t>(
      (kTurnBudget / 3 + std::chrono::milliseconds(1)).count()));
}

// Records "socket:event" with the event's number, so FD_READ on socket 7 becomes "7:1" and
// FD_CLOSE on socket 8 becomes "8:32".
void recordWork(SOCKET socket, long event) {
  spendBudget();
  if (done)
    done->push_back(std::to_string(socket) + ":" + std::to_string(event));
}

LRESULT CALLBACK windowProcedure(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_TIMER && wParam == kResumeTimerId) {
    resumeWork(ResumeBy::kTimer);
  }
  if (message == kResumeMessage) {
    if (done && recordResumes) done->push_back("resume");
    resumeWork(ResumeBy::kMessage);
  }
  if (message == WM_TIMER && wParam == kOwnTimer && done) {
    ownTimerRan();
    done->push_back("own timer");
  }
  if (message == WM_KEYDOWN && done) done->push_back("key");
  return 0;
}

class TurnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.lpszClassName = "TurnsTest";
    RegisterClassA(&windowClass);
    runtime().setEventWindow(CreateWindowExA(0, "TurnsTest", "", 0, 0, 0, 0, 0,
                                             HWND_MESSAGE, nullptr, nullptr,
                                             nullptr));
    done = &done_;
    setSocketWork(recordWork);
  }
  void TearDown() override {
    stopOwnTimer();
    recordResumes = false;
    clearWork(nullptr);
    MSG left;  // a key press no loop took
    while (PeekMessageA(&left, nullptr, 0, 0, PM_REMOVE)) {
    }
    done = nullptr;
    DestroyWindow(eventWindow());
    UnregisterClassA("TurnsTest", nullptr);
  }

  // The shell has a key press waiting.
  void userPressesAKey() {
    ASSERT_TRUE(platform::queueUserInput(eventWindow(), WM_KEYDOWN, 0x41, 0));
  }

  FreshRuntime runtime_;
  std::vector<std::string> done_;
};

TEST_F(TurnsTest, NothingWaitingLetsEveryPieceRunAtOnce) {
  // Six pieces take about twice the budget, yet all run: a spent budget alone puts nothing off.
  for (SOCKET s = 1; s <= 6; ++s) socketWorkArrived(s, FD_READ);
  EXPECT_EQ(6u, done_.size()) << "no input, paint or timer waits";
  EXPECT_FALSE(socketWorkWaiting());
}

TEST_F(TurnsTest, WaitingInputPutsWorkOffAndItResumesInOrder) {
  userPressesAKey();
  for (SOCKET s = 1; s <= 8; ++s) socketWorkArrived(s, FD_READ);
  size_t ranAtOnce = done_.size();
  EXPECT_LT(ranAtOnce, 8u) << "the budget was spent with input waiting";
  EXPECT_TRUE(socketWorkWaiting());
  ASSERT_TRUE(testing_support::runUntil([&] { return done_.size() == 9; }));
  EXPECT_EQ("key", done_[ranAtOnce]) << "the shell's key came next";
  std::vector<std::string> reads;
  for (const std::string& entry : done_) {
    if (entry != "key") reads.push_back(entry);
  }
  std::vector<std::string> expected;
  for (SOCKET s = 1; s <= 8; ++s) expected.push_back(std::to_string(s) + ":1");
  EXPECT_EQ(expected, reads) << "in arrival order";
  EXPECT_TRUE(testing_support::runUntil([] { return !socketWorkWaiting(); }));
}

TEST_F(TurnsTest, AResumablePieceGoesOnBeforeTheWorkQueuedBehindIt) {
  userPressesAKey();
  int sent = 0;
  constexpr int kSends = 6;
  // The piece returns false to be called again later and true when it is finished. Its progress
  // lives in `sent`, outside the lambda, so a later call goes on where the last one stopped.
  runResumable([&] {
    while (sent < kSends) {
      // The first send goes out without asking, so the piece has made progress before it can
      // yield.
      if (sent > 0 && shouldYield()) return false;
      spendBudget();
      done_.push_back("send" + std::to_string(sent++));
    }
    return true;
  });
  EXPECT_LT(sent, kSends) << "it stopped when the turn was over";
  socketWorkArrived(7, FD_READ);
  socketWorkArrived(8, FD_CLOSE);
  // Also keeps `sent` alive until the piece that refers to it has finished.
  ASSERT_TRUE(testing_support::runUntil([] { return !socketWorkWaiting(); }));
  std::vector<std::string> work;
  for (const std::string& entry : done_) {
    if (entry != "key") work.push_back(entry);
  }
  EXPECT_EQ((std::vector<std::string>{"send0", "send1", "send2", "send3",
                                      "send4", "send5", "7:1", "8:32"}),
            work);
}

TEST_F(TurnsTest, APieceThatFindsAnotherWaitingQueuesBehindIt) {
  userPressesAKey();
  auto piece = [this](const std::string& name, int* sent) {
    return [this, name, sent] {
      while (*sent < 4) {
        if (*sent > 0 && shouldYield()) return false;
        spendBudget();
        done_.push_back(name + std::to_string((*sent)++));
      }
      return true;
    };
  };
  int first = 0, second = 0;
  runResumable(piece("a", &first));
  ASSERT_LT(first, 4) << "the first stopped when the turn was over";
  runResumable(piece("b", &second));
  EXPECT_EQ(0, second) << "the second waits behind the first";
  socketWorkArrived(9, FD_READ);
  ASSERT_TRUE(testing_support::runUntil([] { return !socketWorkWaiting(); }));
  std::vector<std::string> work;
  size_t key = done_.size();
  for (size_t i = 0; i < done_.size(); ++i) {
    if (done_[i] == "key") key = i;
    if (done_[i] != "key") work.push_back(done_[i]);
  }
  EXPECT_EQ((std::vector<std::string>{"a0", "a1", "a2", "a3", "b0", "b1", "b2",
                                      "b3", "9:1"}),
            work)
      << "in order, the socket work last";
  ASSERT_LT(key, done_.size());
  EXPECT_NE("b3", done_[key - 1]) << "the key came before the work was done";
}

// Checks of the budget may take the turn as going on without reading the
// clock; at a steady pace of small steps they still stop the work within
// one step of the budget, whatever the pace.
TEST_F(TurnsTest, SmallStepsStopWithinAStepOfTheBudget) {
  for (auto step :
       {std::chrono::microseconds(1), std::chrono::microseconds(7),
        std::chrono::microseconds(150), std::chrono::microseconds(2100)}) {
    SCOPED_TRACE(step.count());
    userPressesAKey();
    std::chrono::microseconds moved{};
    bool finished = false;
    runResumable([&] {
      for (;;) {
        platform::moveClockOn(static_cast<uint64_t>(step.count()));
        moved += step;
        if (moved > 4 * kTurnBudget) return finished = true;
        if (shouldYield()) return false;
      }
    });
    EXPECT_FALSE(finished) << "the budget was spent with input waiting";
    EXPECT_LE(moved, kTurnBudget + step);
    clearWork(nullptr);
    MSG left;
    while (PeekMessageA(&left, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
}

TEST_F(TurnsTest, WorkResumesByAPostedMessageOnceTheInputHasGone) {
  recordResumes = true;
  userPressesAKey();
  for (SOCKET s = 1; s <= 8; ++s) socketWorkArrived(s, FD_READ);
  ASSERT_TRUE(socketWorkWaiting());
  ASSERT_TRUE(testing_support::runUntil([] { return !socketWorkWaiting(); }));
  auto key = std::find(done_.begin(), done_.end(), "key");
  ASSERT_NE(done_.end(), key);
  ASSERT_NE(done_.end(), key + 1);
  EXPECT_EQ("resume", *(key + 1))
      << "the message after the key resumed the work, not the timer";
}

TEST_F(TurnsTest, ThePluginsOwnTimerFallingDueMakesNothingWait) {
  startOwnTimer(kOwnTimer, USER_TIMER_MINIMUM);
  // Due by the plugin's clock and the layer's timers alike.
  platform::moveClockOn(uint64_t{3000} * USER_TIMER_MINIMUM);
  for (SOCKET s = 1; s <= 6; ++s) socketWorkArrived(s, FD_READ);
  EXPECT_EQ(6u, done_.size()) << "only the plugin's own timer was due";
  EXPECT_FALSE(socketWorkWaiting());
  ASSERT_TRUE(testing_support::runUntil([this] {
    return done_.size() > 6 && done_[6] == "own timer";
  })) << "the own timer still ran";
}

}  // namespace
}  // namespace quayport
