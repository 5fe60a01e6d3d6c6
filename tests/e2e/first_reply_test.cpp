// A new connection's first text is always answered: many short connections,
// each sending before the host can have accepted it, each expecting its
// reply. A notification lost between the connect and the first read (a
// listener that is never told of the next connection, or an accepted socket
// never told of its data) would leave one of them waiting for ever.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tools/client/connection.h"

namespace e2e {
namespace {

constexpr char kVersion[] = "bbLean 1.17.1 e2e";
// Bounded: a few hundred connections per case.
constexpr int kCycles = 300;
// Connections whose loss is described one by one, at most.
constexpr int kLossesShown = 5;

std::string versionReply() {
  return withNul(std::string("\"") + kVersion + "\"");
}

// `text`, its NUL and padding: one read of the host's (1023 bytes), so that
// texts written together still arrive as texts of their own.
std::string oneRead(std::string text) {
  text.push_back('\0');
  text.resize(1023, 'x');
  return text;
}

struct FirstReplyCase {
  const char* name;
  bool requireAuth;
  // Connections opened at once in each cycle, before any of them sends:
  // more than one leaves the host a notification for a connection it has
  // already accepted.
  int together;
  std::string bytes;  // written in one write as soon as the connection is up
  std::vector<std::string> replies;
  friend void PrintTo(const FirstReplyCase& c, std::ostream* out) {
    *out << c.name;
  }
};

// False, with a failure described while few were, when a reply did not come.
bool expectReplies(quayclient::Connection& connection,
                   const std::vector<std::string>& replies, int cycle,
                   int* lost) {
  for (size_t i = 0; i < replies.size(); ++i) {
    std::string reply;
    if (connection.readText(kReplyTimeoutMs, &reply) ==
            quayclient::ReadStatus::kText &&
        reply == replies[i]) {
      continue;
    }
    if (++*lost <= kLossesShown) {
      ADD_FAILURE() << "cycle " << cycle << ": reply " << i + 1 << " of "
                    << replies.size() << " was "
                    << ::testing::PrintToString(reply);
    }
    return false;
  }
  return true;
}

class FirstReply : public ::testing::TestWithParam<FirstReplyCase> {};

TEST_P(FirstReply, EveryConnectionThatSendsAtOnceIsAnswered) {
  const FirstReplyCase& param = GetParam();
  HostOptions options;
  options.rcLines = {"Quayport.port: {port}", "Quayport.auth.Good: 1"};
  if (!param.requireAuth)
    options.rcLines.push_back("Quayport.requireAuth: false");
  options.extraArgs = {"--version-text", kVersion};
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());

  int lost = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    std::vector<std::unique_ptr<quayclient::Connection>> connections;
    for (int i = 0; i < param.together; ++i) {
      std::string error;
      connections.push_back(quayclient::Connection::open(
          "127.0.0.1", host.port(), kReplyTimeoutMs, &error));
      ASSERT_NE(connections.back(), nullptr)
          << "cycle " << cycle << ": " << error;
    }
    for (auto& connection : connections) {
      ASSERT_TRUE(connection->send(param.bytes)) << "cycle " << cycle;
    }
    for (auto& connection : connections) {
      expectReplies(*connection, param.replies, cycle, &lost);
    }
  }
  EXPECT_EQ(lost, 0) << "of " << kCycles * param.together << " connections";
  ASSERT_NO_FATAL_FAILURE(host.stop());
}

INSTANTIATE_TEST_SUITE_P(
    ManyConnections, FirstReply,
    ::testing::Values(
        FirstReplyCase{"AllowedClientsCommand",
                       false,
                       1,
                       "GetBBVersion()",
                       {versionReply()}},
        FirstReplyCase{"PendingClientsAuthorize",
                       true,
                       1,
                       "AUTHORIZE Good",
                       {withNul("AUTHORIZED")}},
        // The second text is already waiting when the first is answered.
        FirstReplyCase{"AuthorizeAndCommandInOneWrite",
                       true,
                       1,
                       oneRead("AUTHORIZE Good") + "GetBBVersion()",
                       {withNul("AUTHORIZED"), versionReply()}},
        FirstReplyCase{"EightConnectionsAtOnce",
                       false,
                       8,
                       "GetBBVersion()",
                       {versionReply()}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
