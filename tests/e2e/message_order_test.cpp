// The order in which the plugin handles what arrives while the GUI thread is
// busy: Windows posts every socket notification in the order it happens, so
// a read that came first is handled first, also before a new connection is
// accepted.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using namespace e2e;

constexpr int kBusyMs = 800;

// While the GUI thread sleeps, a client that is already there sends `text`,
// then a new connection comes: both wait for the thread, the read first.
class MessageOrder : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(host_.start()); }

  void readThenConnect(const std::string& text) {
    first_ = std::make_unique<Client>(host_.port());
    first_->send("GetBBVersion()");
    ASSERT_NE(first_->reply(), "");
    control_ = std::make_unique<Client>(host_.controlPort());
    control_->send("sleep " + std::to_string(kBusyMs) + "\n");
    control_->awaitConsumed();  // the GUI thread sleeps now
    // On loopback the bytes are in the host's receive queue once send
    // returns; the connection below completes in its backlog after them.
    first_->send(text);
    later_ = std::make_unique<Client>(host_.port());
    ASSERT_TRUE(later_->connected());
  }

  HostProcess host_{openAccessOptions()};
  std::unique_ptr<Client> first_, control_, later_;
};

// A bro@m read first reaches only the clients there when it was read, not
// the one that connected after it was sent.
TEST_F(MessageOrder, AReadBeforeAConnectionIsHandledFirst) {
  ASSERT_NO_FATAL_FAILURE(readThenConnect("@Quayport.Kill bob "));
  EXPECT_EQ(first_->reply(kBusyMs + kReplyTimeoutMs),
            withNul("@Quayport.Kill bob "));
  EXPECT_TRUE(later_->expectSilence()) << "accepted after the bro@m ran";
  later_->send("GetBBVersion()");
  EXPECT_NE(later_->reply(), "");
}

// A KillAll read first does not drop the connection that came after it: the
// new client's own bro@m runs and comes back to it.
TEST_F(MessageOrder, AKillAllReadFirstLeavesTheNextConnectionAlone) {
  ASSERT_NO_FATAL_FAILURE(readThenConnect("@Quayport.KillAll now"));
  const std::string broam = "@Quayport.Listen" + std::string(40, 'x');
  later_->send(broam);
  EXPECT_EQ(later_->reply(kBusyMs + kReplyTimeoutMs), withNul(broam));
  EXPECT_TRUE(first_->isClosedByPeer());
  later_->send("GetBBVersion()");
  EXPECT_NE(later_->reply(), "");
}

// A box the desktop user answers at once (--prompt yes) is still answered
// after what was queued before it: the bro@m of an allowed client, read
// while the GUI thread slept, reaches the shell before the answer of the
// prompt that the read ahead of it opened is stored, as a person's click at
// Windows comes after the posted messages that wait.
TEST(PromptOrder, AnAnswerComesAfterTheReadsQueuedBeforeTheBox) {
  HostOptions options;
  options.prompt = "yes";
  options.rcLines.push_back("Quayport.auth.ann: 1");
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client allowed(host.port());
  ASSERT_EQ(allowed.authorize("ann"), withNul("AUTHORIZED"));
  Client asking(host.port());
  ASSERT_TRUE(asking.connected());
  host.clearCalls();
  Client control(host.controlPort());
  control.send("sleep " + std::to_string(kBusyMs) + "\n");
  control.awaitConsumed();  // the GUI thread sleeps now
  asking.send("AUTHORIZE a:b");
  allowed.send("@Other.Plugin Command");
  EXPECT_EQ(asking.reply(kBusyMs + kReplyTimeoutMs), withNul("AUTHORIZED"));
  std::vector<std::string> calls = host.calls();
  auto position = [&](std::string_view prefix) {
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    }
    return -1;
  };
  ASSERT_NE(position("Broadcast(\"@Other.Plugin Command\")"), -1)
      << testing::PrintToString(calls);
  EXPECT_LT(position("Broadcast("), position("MessageBox("))
      << testing::PrintToString(calls);
  EXPECT_LT(position("MessageBox("), position("WriteInt("))
      << testing::PrintToString(calls);
}

}  // namespace
