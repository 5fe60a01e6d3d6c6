// quaybench against a real host: its modes run, bounded, and it refuses
// addresses off this machine.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// Runs the quaybench program as a child process and judges it by its exit status and by fixed
// parts of what it prints. The first two tests start a host of their own and pass its port along;
// the third starts none, because its command lines must be refused. The statuses expected are 0
// for a run without losses, 3 when replies were lost and 1 for a refused command line.
TEST(Quaybench, RttAndChurnReportTheirFigures) {
  HostOptions options;
  options.rcLines = {"Quayport.port: {port}", "Quayport.auth.bench: 1"};
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  const std::string port = std::to_string(host.port());
  std::string out, err;
  EXPECT_EQ(
      runToExit({quaybenchPath(), "--mode", "rtt", "--port", port, "--name",
                 "bench", "--connections", "3", "--count", "20"},
                &out, &err),
      0)
      << err;
  // Each of the 3 connections asks 20 times, so 60 replies must be counted. Measured times vary
  // from run to run, so only their label is checked below.
  EXPECT_NE(out.find("3 connections, 60 replies, 0 without reply"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("latency us: p50 "), std::string::npos) << out;

  EXPECT_EQ(runToExit({quaybenchPath(), "--mode", "churn", "--port", port,
                       "--name", "bench", "--cycles", "50", "--pid",
                       std::to_string(host.pid())},
                      &out, &err),
            0)
      << err;
  EXPECT_NE(out.find("50 cycles, 0 failed"), std::string::npos) << out;
  EXPECT_NE(out.find("VmRSS: before "), std::string::npos) << out;
}

// First mode counts, per connection, whether each reply came: against a
// host that answers it finds none lost; against one that ignores the texts
// (a pending client's commands) it reports every first reply lost.
TEST(Quaybench, FirstModeCountsRepliesThatNeverCame) {
  HostOptions options;
  options.rcLines = {"Quayport.port: {port}", "Quayport.auth.bench: 1"};
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  const std::string port = std::to_string(host.port());
  // Several connections at once, a delay and a pause, and two texts in a single write: in each of
  // these ways no reply may be missed.
  const std::vector<std::vector<std::string>> answered = {
      {"--connections", "4", "--cycles", "40"},
      {"--cycles", "20", "--delay", "5", "--pause", "5"},
      {"--cycles", "20", "--one-write", "--command", "GetBBVersion()",
       "--command", "GetBBWnd()"},
  };
  for (const auto& args : answered) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::vector<std::string> argv = {
        quaybenchPath(), "--mode", "first", "--port", port, "--name", "bench"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out, err;
    EXPECT_EQ(runToExit(argv, &out, &err), 0) << out << err;
    // The leading space makes the zero exact: without it, "10 first replies lost" would match too.
    EXPECT_NE(out.find(" 0 first replies lost, 0 later replies lost, 0 "
                       "connect failures"),
              std::string::npos)
        << out;
  }

  std::string out, err;
  // Unlike the runs above, this one gives no --name, so the host has no allowed client to answer.
  // Three cycles of 1 text make 3 first replies lost, and --timeout keeps the wait for them short.
  EXPECT_EQ(runToExit({quaybenchPath(), "--mode", "first", "--port", port,
                       "--cycles", "3", "--timeout", "100"},
                      &out, &err),
            3);
  EXPECT_NE(out.find("3 cycles of 1 texts, 1 at once, 0 replies, 3 first "
                     "replies lost"),
            std::string::npos)
      << out;
  // Cycles are counted from 0, replies from 1.
  EXPECT_NE(err.find("cycle 0: reply 1 of 1 never came"), std::string::npos)
      << err;
  ASSERT_NO_FATAL_FAILURE(host.stop());
}

TEST(Quaybench, RefusesUsageErrorsAndOtherMachines) {
  // A text of 1024 characters is refused by itself; with --one-write 1023 are already too many, as
  // the NUL brings them to 1024.
  const std::vector<std::vector<std::string>> cases = {
      {"--mode", "rtt", "--host", "192.0.2.1"},
      {"--mode", "rtt", "--host", "example.org"},
      {"--mode", "sideways"},
      {"--count", "5"},
      {"--mode", "rtt", "--connections", "100000"},
      {"--mode", "rtt", "--connections", "300"},
      {"--mode", "load", "--command", ""},
      {"--mode", "suite", "--port", "25225"},
      {"--mode", "first", "--command", ""},
      {"--mode", "first", "--command", std::string(1024, 'x')},
      {"--mode", "first", "--delay", "-1"},
      // One write leaves room for each text's NUL.
      {"--mode", "first", "--one-write", "--command", std::string(1023, 'x')},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::vector<std::string> argv = {quaybenchPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out, err;
    EXPECT_EQ(runToExit(argv, &out, &err), 1);
    // The prefix tells quaybench's own message from other output on stderr.
    EXPECT_NE(err.find("quaybench: "), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace e2e
