// quaybench against a real host: both modes run, bounded, and it refuses
// addresses off this machine.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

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

TEST(Quaybench, RefusesUsageErrorsAndOtherMachines) {
  const std::vector<std::vector<std::string>> cases = {
      {"--mode", "rtt", "--host", "192.0.2.1"},
      {"--mode", "rtt", "--host", "example.org"},
      {"--mode", "sideways"},
      {"--count", "5"},
      {"--mode", "rtt", "--connections", "100000"},
      {"--mode", "rtt", "--connections", "300"},
      {"--mode", "load", "--command", ""},
      {"--mode", "suite", "--port", "25225"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::vector<std::string> argv = {quaybenchPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out, err;
    EXPECT_EQ(runToExit(argv, &out, &err), 1);
    EXPECT_NE(err.find("quaybench: "), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace e2e
