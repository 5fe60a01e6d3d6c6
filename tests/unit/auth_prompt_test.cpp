// An authorization prompt takes everything it holds when it opens and gives
// it all back when it closes: its key, its peer's place, the pause of its
// client's grace time and the hold on its client's reads. A prompt of an
// earlier run of the plugin gives back nothing of the new run's.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "commands/prompt.h"
#include "net/runtime.h"
#include "net/state.h"
#include "tests/platform/test_loop.h"
#include "tests/unit/fresh_runtime.h"

namespace quayport {
namespace {

constexpr DWORD kPeer = 7;
constexpr DWORD kOtherPeer = 8;
constexpr UINT kMarker = WM_APP + 3;

class AuthPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_.limits().promptsPerWindow = 100;
    runtime().setEventWindow(window_.handle());
  }

  // A record in no list, undecided.
  bbClient& client() {
    clients_.push_back(netRuntime().makeClient(INVALID_SOCKET));
    clients_.back()->authState = AuthPending;
    return *clients_.back();
  }

  // The socket notifications posted to the event window until now.
  size_t readsPosted() {
    PostMessageA(window_.handle(), kMarker, 0, 0);
    EXPECT_TRUE(testing_support::runUntil([this] {
      return !window_.received().empty() &&
             window_.received().back().message == kMarker;
    }));
    size_t posted = 0;
    for (const testing_support::Received& message : window_.received()) {
      if (message.message == WM_SOCKETNOTIFY) ++posted;
    }
    window_.clear();
    return posted;
  }

  FreshRuntime runtime_;
  std::vector<ClientRef> clients_;
  testing_support::RecordingWindow window_;
};

TEST_F(AuthPromptTest, OpenTakesAndCloseGivesBackEverything) {
  runtime_.limits().promptsPerWindow = 2;
  bbClient& asked = client();
  asked.readWaiting = true;
  auto prompt = std::make_unique<AuthPrompt>(asked, "k", kPeer);
  EXPECT_FALSE(AuthPrompt::mayOpenFor("k")) << "one prompt a key";
  EXPECT_TRUE(AuthPrompt::mayOpenFor("other"));
  EXPECT_TRUE(asked.readsHeld());
  EXPECT_EQ(asked.promptsOpen, 1);
  EXPECT_TRUE(AuthPrompt::peerMayOpen(kPeer)) << "one of two shown";
  prompt->close();
  prompt.reset();
  EXPECT_TRUE(AuthPrompt::mayOpenFor("k"));
  EXPECT_FALSE(asked.readsHeld());
  EXPECT_EQ(asked.promptsOpen, 0);
  EXPECT_EQ(readsPosted(), 1u) << "the read put off";
  EXPECT_FALSE(asked.readWaiting);

  AuthPrompt second(client(), "k2", kPeer);
  EXPECT_FALSE(AuthPrompt::peerMayOpen(kPeer)) << "two shown in the window";
  EXPECT_TRUE(AuthPrompt::peerMayOpen(kOtherPeer));
  second.close();
  EXPECT_FALSE(AuthPrompt::peerMayOpen(kPeer)) << "shown counts when closed";
  EXPECT_EQ(readsPosted(), 0u) << "no read was put off";
}

TEST_F(AuthPromptTest, APeerHasFourPlacesAndAllPromptsEight) {
  std::vector<std::unique_ptr<AuthPrompt>> open;
  const char* keys[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
  for (int i = 0; i < 4; ++i) {
    open.push_back(std::make_unique<AuthPrompt>(client(), keys[i], kPeer));
  }
  EXPECT_FALSE(AuthPrompt::peerMayOpen(kPeer));
  for (int i = 4; i < 8; ++i) {
    ASSERT_TRUE(AuthPrompt::peerMayOpen(kOtherPeer));
    open.push_back(std::make_unique<AuthPrompt>(client(), keys[i], kOtherPeer));
  }
  EXPECT_FALSE(AuthPrompt::mayOpenFor("i")) << "eight are open";
  // Prompts nest: the last opened closes first.
  auto closeLast = [&open] {
    open.back()->close();
    open.pop_back();
  };
  closeLast();
  EXPECT_TRUE(AuthPrompt::mayOpenFor("i"));
  while (open.size() > 3) closeLast();
  EXPECT_TRUE(AuthPrompt::peerMayOpen(kPeer)) << "three of its four open";
  while (!open.empty()) closeLast();
}

// Reads are held while any hold is open; the read put off is posted at the
// last release, and a hold handed over posts nothing.
TEST_F(AuthPromptTest, ReadHoldsAreCounted) {
  bbClient& held = client();
  holdReads(held);
  holdReads(held);
  held.readWaiting = true;
  releaseReads(held);
  EXPECT_TRUE(held.readsHeld());
  EXPECT_EQ(readsPosted(), 0u) << "one hold is still open";
  handOverReads(held);
  EXPECT_FALSE(held.readsHeld());
  EXPECT_EQ(readsPosted(), 0u) << "handed over";
  EXPECT_TRUE(held.readWaiting);
  holdReads(held);
  releaseReads(held);
  EXPECT_EQ(readsPosted(), 1u);
}

// Nested pauses of one client's grace time count once, from the first pause
// to the last resume.
TEST_F(AuthPromptTest, NestedPausesOfOneClientCountOnce) {
  bbClient& pending = client();
  constexpr DWORD kStart = 1000;
  pending.pendingSince = kStart;
  PendingPause outer;
  PendingPause inner;
  outer.pause(pending);
  inner.pause(pending);
  inner.resume();
  EXPECT_EQ(pending.pendingSince, kStart) << "the outer is still paused";
  EXPECT_EQ(pending.promptsOpen, 1);
  outer.resume();
  EXPECT_EQ(pending.promptsOpen, 0);
  // The pauses took next to no time: the grace time moved on by that.
  EXPECT_GE(*pending.pendingSince, kStart);
  EXPECT_LT(*pending.pendingSince, kStart + 60000);
}

}  // namespace
}  // namespace quayport
