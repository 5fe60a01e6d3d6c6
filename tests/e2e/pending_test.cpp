// Connections that have not authorized are bounded in number and in time,
// and give way first at the descriptor limit; a client that is allowed is
// never closed for any of it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

HostOptions pendingOptions(std::vector<std::string> extra) {
  HostOptions options;
  options.rcLines = {"Quayport.port: {port}", "Quayport.auth.Good: 1"};
  options.rcLines.insert(options.rcLines.end(), extra.begin(), extra.end());
  return options;
}

// Silent connections and ones that cut their AUTHORIZE short are closed once
// their grace time ran out; an allowed client and one that is asked about
// stay. Also with the grace times begun just before the plugin's clock
// wraps.
class PendingGrace : public ::testing::TestWithParam<ClockStart> {};

TEST_P(PendingGrace, UndecidedConnectionsAreClosedAfterIt) {
  HostOptions options = pendingOptions({"Quayport.authorizeSeconds: 1"});
  options.prompt = "ask";
  startClock(GetParam(), &options);
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  if (GetParam().nearWrap) host.awaitClockBeforeWrap(300);
  Client silent(host.port());
  Client cut(host.port());
  cut.send("AUTHOR");
  Client unidentified(host.port());
  unidentified.send("AUTHORIZE Unidentified");
  EXPECT_EQ(unidentified.reply(), withNul("NOT AUTHORIZED"));
  Client good(host.port());
  EXPECT_EQ(good.authorize("Good"), withNul("AUTHORIZED"));
  Client asked(host.port());
  asked.send("AUTHORIZE Asked");
  ASSERT_EQ(host.awaitOpenPrompts(1).size(), 1u);

  EXPECT_TRUE(silent.isClosedByPeer());
  EXPECT_TRUE(cut.isClosedByPeer());
  EXPECT_TRUE(unidentified.isClosedByPeer());
  // Its grace stands still while its prompt is open.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  host.control("answer yes");
  EXPECT_EQ(asked.reply(), withNul("AUTHORIZED"));
  good.send("GetBBWnd()");
  EXPECT_NE(good.reply(), "");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  asked.send("GetBBWnd()");
  EXPECT_NE(asked.reply(), "") << "an allowed client was closed";
}

INSTANTIATE_TEST_SUITE_P(Clocks, PendingGrace,
                         ::testing::ValuesIn(kClockStarts),
                         [](const auto& info) { return info.param.name; });

// At most maxPending undecided at once: the next is closed at accept, and
// room comes back as they decide.
TEST(PendingCount, ConnectionsBeyondTheBoundAreClosedAtAccept) {
  HostProcess host(pendingOptions({"Quayport.maxPending: 3"}));
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::vector<std::unique_ptr<Client>> pending;
  for (int i = 0; i < 3; ++i) {
    pending.push_back(std::make_unique<Client>(host.port()));
    pending.back()->send("AUTHORIZE Unidentified");
    EXPECT_EQ(pending.back()->reply(), withNul("NOT AUTHORIZED"));
  }
  Client beyond(host.port());
  EXPECT_TRUE(beyond.isClosedByPeer());
  EXPECT_EQ(pending[0]->authorize("Good"), withNul("AUTHORIZED"));
  Client next(host.port());
  EXPECT_EQ(next.authorize("Good"), withNul("AUTHORIZED"));
  for (auto& client : pending) {
    client->send("AUTHORIZE Good");
    EXPECT_EQ(client->reply(), withNul("AUTHORIZED"));
  }
}

// At the descriptor limit the oldest undecided connections give their
// descriptors up, so that a client that comes to authorize is answered;
// allowed clients are kept.
TEST(PendingDescriptorLimit, AnAllowedClientIsAnsweredAtTheLimit) {
  constexpr rlim_t kHostDescriptors = 64;
  constexpr int kPending = 120;  // more than the host can hold
  HostProcess host(pendingOptions({"Quayport.maxPending: 1000"}));
  ASSERT_NO_FATAL_FAILURE(host.start());
  rlimit limit{kHostDescriptors, kHostDescriptors};
  ASSERT_EQ(prlimit(host.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
  Client allowed(host.port());
  EXPECT_EQ(allowed.authorize("Good"), withNul("AUTHORIZED"));

  std::vector<std::unique_ptr<Client>> silent;
  for (int i = 0; i < kPending; ++i) {
    silent.push_back(std::make_unique<Client>(host.port()));
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    Client late(host.port());
    EXPECT_EQ(late.authorize("Good"), withNul("AUTHORIZED"))
        << "attempt " << attempt;
  }
  EXPECT_TRUE(silent.front()->isClosedByPeer()) << "the oldest gave way";
  allowed.send("GetBBWnd()");
  EXPECT_NE(allowed.reply(), "");
}

}  // namespace
}  // namespace e2e
