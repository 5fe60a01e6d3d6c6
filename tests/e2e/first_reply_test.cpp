// A new connection's first text is always answered: many short connections,
// each sending before the host can have accepted it, each expecting its
// reply. A notification lost between the accept and the first read would
// leave one of them waiting for ever.
#include <gtest/gtest.h>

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
  std::string bytes;  // written in one write as soon as the connection is up
  std::vector<std::string> replies;
  friend void PrintTo(const FirstReplyCase& c, std::ostream* out) {
    *out << c.name;
  }
};

class FirstReply : public ::testing::TestWithParam<FirstReplyCase> {};

TEST_P(FirstReply, EveryConnectionThatSendsAtOnceIsAnswered) {
  const FirstReplyCase& param = GetParam();
  HostOptions options;
  options.rcLines = {"Quayport.port: {port}", "Quayport.auth.Good: 1"};
  if (!param.requireAuth) options.rcLines.push_back("Quayport.requireAuth: false");
  options.extraArgs = {"--version-text", kVersion};
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());

  int lost = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    std::string error;
    auto connection = quayclient::Connection::open("127.0.0.1", host.port(),
                                                   kReplyTimeoutMs, &error);
    ASSERT_NE(connection, nullptr) << "cycle " << cycle << ": " << error;
    ASSERT_TRUE(connection->send(param.bytes)) << "cycle " << cycle;
    for (size_t i = 0; i < param.replies.size(); ++i) {
      std::string reply;
      quayclient::ReadStatus status =
          connection->readText(kReplyTimeoutMs, &reply);
      if (status == quayclient::ReadStatus::kText &&
          reply == param.replies[i]) {
        continue;
      }
      if (++lost <= kLossesShown) {
        ADD_FAILURE() << "cycle " << cycle << ": reply " << i + 1 << " of "
                      << param.replies.size() << " was "
                      << ::testing::PrintToString(reply);
      }
      break;
    }
  }
  EXPECT_EQ(lost, 0) << "of " << kCycles << " connections";
  ASSERT_NO_FATAL_FAILURE(host.stop());
}

INSTANTIATE_TEST_SUITE_P(
    ManyConnections, FirstReply,
    ::testing::Values(
        FirstReplyCase{"AllowedClientsCommand", false, "GetBBVersion()",
                       {versionReply()}},
        FirstReplyCase{"PendingClientsAuthorize", true, "AUTHORIZE Good",
                       {withNul("AUTHORIZED")}},
        // The second text is already waiting when the first is answered.
        FirstReplyCase{"AuthorizeAndCommandInOneWrite", true,
                       oneRead("AUTHORIZE Good") + "GetBBVersion()",
                       {withNul("AUTHORIZED"), versionReply()}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
