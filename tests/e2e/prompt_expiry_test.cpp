// An authorization prompt left unanswered closes itself after
// Quayport.promptSeconds: the client is refused for now, nothing is stored,
// the host's desktop user no longer lists the box, and the client may ask
// again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// Far above the one or two seconds a prompt waits, and the one-second tick
// that ends it.
constexpr int kExpiryTimeoutMs = kReplyTimeoutMs * 2;

HostOptions expiringOptions(int seconds) {
  HostOptions options;
  options.prompt = "ask";
  options.rcLines.push_back("Quayport.requireAuth: true");
  options.rcLines.push_back("Quayport.promptSeconds: " +
                            std::to_string(seconds));
  return options;
}

// An expired prompt refuses without storing; the same connection asks again,
// gets a new box, and that answer is stored as ever. Also with the box
// opened just before the plugin's clock wraps.
class PromptExpiryClock : public ::testing::TestWithParam<ClockStart> {};

TEST_P(PromptExpiryClock, UnansweredPromptClosesAsARefusalNotStored) {
  HostOptions options = expiringOptions(1);
  startClock(GetParam(), &options);
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  if (GetParam().nearWrap) host.awaitClockBeforeWrap(300);
  Client eve(host.port());
  eve.send("AUTHORIZE Eve");
  std::vector<std::vector<std::string>> open = host.awaitOpenPrompts(1);
  ASSERT_EQ(open.size(), 1u);
  std::string firstBox = open[0].at(0);
  EXPECT_EQ(eve.reply(kExpiryTimeoutMs), withNul("NOT AUTHORIZED"));
  EXPECT_TRUE(host.openPrompts().empty()) << "the expired box is gone";
  EXPECT_NE(host.controlError("answer yes " + firstBox), "")
      << "an expired box cannot be answered";
  EXPECT_EQ(host.rcValue("Quayport.auth.Eve:"), std::nullopt) << host.readRc();
  EXPECT_EQ(host.readRc().find("auth.Eve"), std::string::npos);

  eve.send("AUTHORIZE Eve");
  open = host.awaitOpenPrompts(1);
  ASSERT_EQ(open.size(), 1u) << "the same client is asked again";
  EXPECT_NE(open[0].at(0), firstBox);
  host.control("answer yes " + open[0].at(0));
  EXPECT_EQ(eve.reply(), withNul("AUTHORIZED"));
  EXPECT_EQ(host.rcValue("Quayport.auth.Eve:"), "1");
  eve.send("GetBBVersion()");
  EXPECT_NE(eve.reply(), "");
}

INSTANTIATE_TEST_SUITE_P(Clocks, PromptExpiryClock,
                         ::testing::ValuesIn(kClockStarts),
                         [](const auto& info) { return info.param.name; });

// A prompt answered within its time is decided and stored as before.
TEST(PromptExpiry, AnsweredPromptIsStoredAsBefore) {
  HostProcess host(expiringOptions(60));
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client ann(host.port());
  ann.send("AUTHORIZE Ann");
  ASSERT_EQ(host.awaitOpenPrompts(1).size(), 1u);
  host.control("answer no");
  EXPECT_EQ(ann.reply(), withNul("NOT AUTHORIZED"));
  EXPECT_EQ(host.rcValue("Quayport.auth.Ann:"), "0");
}

// Nested prompts each end by their own deadline: both clients are refused
// for now, no box is left open, nothing is stored, and both may ask again.
TEST(PromptExpiry, NestedPromptsEachExpire) {
  HostProcess host(expiringOptions(2));
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client outer(host.port()), inner(host.port());
  outer.send("AUTHORIZE Outer");
  ASSERT_EQ(host.awaitOpenPrompts(1).size(), 1u);
  inner.send("AUTHORIZE Inner");
  ASSERT_EQ(host.awaitOpenPrompts(2).size(), 2u);
  EXPECT_EQ(inner.reply(kExpiryTimeoutMs), withNul("NOT AUTHORIZED"));
  EXPECT_EQ(outer.reply(kExpiryTimeoutMs), withNul("NOT AUTHORIZED"));
  EXPECT_TRUE(host.openPrompts().empty());
  EXPECT_EQ(host.readRc().find("auth."), std::string::npos) << host.readRc();

  inner.send("AUTHORIZE Inner");
  ASSERT_EQ(host.awaitOpenPrompts(1).size(), 1u);
  host.control("answer yes");
  EXPECT_EQ(inner.reply(), withNul("AUTHORIZED"));
}

// With 0 a prompt waits for its answer however long; a text behind it is
// still held.
TEST(PromptExpiry, ZeroMeansNever) {
  HostProcess host(expiringOptions(0));
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client zed(host.port());
  zed.send("AUTHORIZE Zed");
  ASSERT_EQ(host.awaitOpenPrompts(1).size(), 1u);
  // Well past the one-second tick that would end an expiring prompt.
  EXPECT_TRUE(zed.expectSilence(2500));
  EXPECT_EQ(host.openPrompts().size(), 1u);
  host.control("answer yes");
  EXPECT_EQ(zed.reply(), withNul("AUTHORIZED"));
}

}  // namespace
}  // namespace e2e
