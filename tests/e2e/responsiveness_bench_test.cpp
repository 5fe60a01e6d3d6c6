// The responsiveness table of `make bench` for the host this suite drives
// (quayhost, or blackbox.exe under wine): quaybench --mode responsive
// against it and the floor server. A measure, not a test: disabled in the
// suite, run by scripts/bench-responsive.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/e2e/harness.h"

namespace {

using namespace e2e;

constexpr int kBenchLimitMs = 900 * 1000;

TEST(ResponsivenessBench, DISABLED_Table) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  // For the prompt rows: a prompt stays open until it expires after 2 s.
  HostOptions promptOptions;
  promptOptions.prompt = "ask";
  promptOptions.rcLines = {
      "Quayport.port: {port}", "Quayport.requireAuth: true",
      "Quayport.promptSeconds: 2", "Quayport.auth.bench-flood: 1"};
  HostProcess promptHost(promptOptions);
  ASSERT_NO_FATAL_FAILURE(promptHost.start());
  ChildProcess floor;
  int floorPort = startFloor(&floor);
  ASSERT_NE(0, floorPort);
  std::string out, err;
  int code =
      runToExit({quaybenchPath(), "--mode", "responsive", "--port",
                 std::to_string(host.port()), "--control-port",
                 std::to_string(host.controlPort()), "--floor-port",
                 std::to_string(floorPort), "--prompt-port",
                 std::to_string(promptHost.port()), "--prompt-control-port",
                 std::to_string(promptHost.controlPort())},
                &out, &err, kBenchLimitMs);
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  EXPECT_EQ(0, code) << err;
}

}  // namespace
