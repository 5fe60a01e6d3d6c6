// Every deadline of the plugin across the wrap of its clock: GetTickCount
// wraps after 2^32 ms (49.7 days of uptime), and a deadline set just before
// it must run out after exactly its time, neither at the wrap nor never.
// Each case starts the clock shortly before 2^32, sets the deadline, and
// moves the clock on (platform::setTickOffset) to half the time, past the
// wrap, and then to the whole time; real time hardly moves meanwhile.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/auth.h"
#include "commands/prompt_clock.h"
#include "net/client.h"
#include "net/output_bound.h"
#include "net/pending.h"
#include "net/runtime.h"
#include "net/state.h"
#include "platform/desktop_agent.h"
#include "tests/platform/test_loop.h"
#include "tests/unit/fake_host.h"
#include "tests/unit/fresh_runtime.h"

namespace quayport {
namespace {

// Every deadline of the cases; far above the real time a case takes.
constexpr DWORD kLimitMillis = 60000;

// The plugin's clock, moved by the test.
class TestClock {
 public:
  // Puts the clock at `tick` now.
  explicit TestClock(DWORD tick) {
    platform::setTickOffset(0);
    offset_ = tick - platform::tickCount();
    platform::setTickOffset(offset_);
  }
  ~TestClock() { platform::setTickOffset(0); }
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  void advance(DWORD millis) {
    offset_ += millis;
    platform::setTickOffset(offset_);
  }

 private:
  DWORD offset_ = 0;
};

// Where the cases start: before the wrap by less than half the limit (the
// deadline is set before the wrap and checked after it), and at 0, the
// value a tick takes at the wrap itself.
struct WrapStart {
  const char* name;
  DWORD tick;
};

class TickWrapTest : public ::testing::TestWithParam<WrapStart> {
 protected:
  void SetUp() override {
    runtime_.limits().pendingGraceMillis = kLimitMillis;
    runtime_.limits().softOutputMillis = kLimitMillis;
    runtime_.limits().softOutputBytes = 100;
    runtime_.limits().promptMillis = kLimitMillis;
    runtime_.limits().promptWindowMillis = kLimitMillis;
    runtime_.limits().promptsPerWindow = 1;
    clock_ = std::make_unique<TestClock>(GetParam().tick);
  }
  void TearDown() override {
    for (auto& client : clients_) dropClient(*client);
    clock_.reset();
  }

  // A record that is in no list: dropping it closes a socket no one has.
  // Undecided, whatever the settings of an earlier test said.
  ClientRef client() {
    clients_.push_back(netRuntime().makeClient(INVALID_SOCKET));
    clients_.back()->authState = AuthPending;
    return clients_.back();
  }
  static bool listed(const ClientRef& client) {
    return client->life == ClientLife::kListed;
  }

  FreshRuntime runtime_;
  std::vector<ClientRef> clients_;
  std::unique_ptr<TestClock> clock_;
};

TEST_P(TickWrapTest, GraceRunsOutAfterItsTime) {
  ClientRef pending = client();
  ASSERT_TRUE(admitPending(pending));
  clock_->advance(kLimitMillis / 2);
  closeExpiredPending();
  EXPECT_TRUE(listed(pending)) << "closed at the wrap";
  clock_->advance(kLimitMillis / 2);
  closeExpiredPending();
  EXPECT_FALSE(listed(pending)) << "never closed";
}

TEST_P(TickWrapTest, GraceStandsStillWhileAPromptIsOpen) {
  ClientRef pending = client();
  ASSERT_TRUE(admitPending(pending));
  clock_->advance(1000);
  PendingPause pause;
  pause.pause(*pending);
  clock_->advance(kLimitMillis * 2);
  closeExpiredPending();
  EXPECT_TRUE(listed(pending)) << "its prompt is open";
  pause.resume();
  clock_->advance(kLimitMillis / 2);
  closeExpiredPending();
  EXPECT_TRUE(listed(pending)) << "the open prompt counted";
  clock_->advance(kLimitMillis / 2 - 1000);
  closeExpiredPending();
  EXPECT_FALSE(listed(pending));
}

// A grace time that stood still during a prompt ends later than the grace of
// a client accepted after it: that one is closed in its time all the same.
TEST_P(TickWrapTest, AGraceBehindOneThatStoodStillRunsOutInItsTime) {
  ClientRef asked = client();
  ClientRef behind = client();
  ASSERT_TRUE(admitPending(asked));
  ASSERT_TRUE(admitPending(behind));
  PendingPause pause;
  pause.pause(*asked);
  clock_->advance(kLimitMillis / 2);
  pause.resume();
  clock_->advance(kLimitMillis / 2);
  closeExpiredPending();
  EXPECT_TRUE(listed(asked)) << "its prompt's time does not count";
  EXPECT_FALSE(listed(behind)) << "waited for the one ahead of it";
  clock_->advance(kLimitMillis / 2);
  closeExpiredPending();
  EXPECT_FALSE(listed(asked));
}

TEST_P(TickWrapTest, SoftBoundDropsAfterItsTime) {
  ClientRef over = client();
  over->outputQueue.assign(150, 'x');
  noteQueueChange(*over, 0);
  EXPECT_TRUE(over->overSoft);
  clock_->advance(kLimitMillis / 2);
  sweepSoftBound();
  EXPECT_TRUE(listed(over)) << "dropped at the wrap";
  clock_->advance(kLimitMillis / 2);
  sweepSoftBound();
  EXPECT_FALSE(listed(over)) << "never dropped";
}

// The prompt clock and the rate of prompts need a box open: the desktop
// user's agent runs each step of the case when the box is shown.
struct Desk {
  std::vector<int> shown;
  std::function<void(int id)> onShown;
};

void show(const platform::MessageBoxRequest& request, void* context) {
  auto* desk = static_cast<Desk*>(context);
  desk->shown.push_back(request.id);
  if (desk->onShown) desk->onShown(request.id);
}

class TickWrapPromptTest : public TickWrapTest {
 protected:
  void SetUp() override {
    TickWrapTest::SetUp();
    runtime().setEventWindow(window_.handle());
    platform::setMessageBoxAgent(show, &desk_);
    fakehost::reset();
  }
  void TearDown() override {
    platform::setMessageBoxAgent(nullptr, nullptr);
    TickWrapTest::TearDown();
  }

  testing_support::RecordingWindow window_;
  Desk desk_;
};

TEST_P(TickWrapPromptTest, APromptExpiresAfterItsTime) {
  constexpr char kCaption[] = "Quayport Plugin Authorization";
  std::vector<int> gone;
  platform::setMessageBoxGoneHandler(
      [](int id, void* context) {
        static_cast<std::vector<int>*>(context)->push_back(id);
      },
      &gone);
  desk_.onShown = [&](int id) {
    clock_->advance(kLimitMillis / 2);
    expirePrompts();
    EXPECT_TRUE(gone.empty()) << "expired at the wrap";
    clock_->advance(kLimitMillis / 2);
    expirePrompts();
    EXPECT_EQ(gone, std::vector<int>{id}) << "never expired";
    platform::answerMessageBox(id, IDNO);  // never left waiting
  };
  PromptBox box;
  boxOpening(box);
  int answer = MessageBoxA(eventWindow(), "text", kCaption, MB_YESNO);
  boxClosed(box);
  platform::setMessageBoxGoneHandler(nullptr, nullptr);
  EXPECT_EQ(answer, kPromptExpired);
}

// One prompt a window for the peer process: the next is refused for now
// until the window has passed the first, across the wrap.
TEST_P(TickWrapPromptTest, ThePromptRateWindowPassesAfterItsTime) {
  desk_.onShown = [](int id) { platform::answerMessageBox(id, IDNO); };
  auto ask = [&](const char* name) {
    ClientRef asking = client();
    authorize(*asking, name);
    return desk_.shown.size();
  };
  EXPECT_EQ(ask("first"), 1u);
  clock_->advance(kLimitMillis / 2);
  EXPECT_EQ(ask("second"), 1u) << "the window passed at the wrap";
  clock_->advance(kLimitMillis / 2);
  EXPECT_EQ(ask("third"), 2u) << "the window never passed";
}

const WrapStart kWrapStarts[] = {
    {"BeforeTheWrap", 0u - kLimitMillis / 4},
    {"JustBeforeTheWrap", 0xFFFFFFFFu},
    {"AtTheWrap", 0},
};

INSTANTIATE_TEST_SUITE_P(Starts, TickWrapTest, ::testing::ValuesIn(kWrapStarts),
                         testing_support::ByName());
INSTANTIATE_TEST_SUITE_P(Starts, TickWrapPromptTest,
                         ::testing::ValuesIn(kWrapStarts),
                         testing_support::ByName());

}  // namespace
}  // namespace quayport
