// Runs the built quayhost with the real plugin module, each test in a
// directory of its own with a private copy of the module and its settings
// file, and checks that it starts, answers and stops cleanly, on its console
// and its control endpoint. The host is started by the end-to-end suite's
// harness (tests/e2e/harness.h), the one harness of the C++ tests.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace quayhost {
namespace {

using e2e::HostOptions;
using e2e::HostProcess;
using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(20);
constexpr std::string_view kStarted = "quayhost: plugin started";
constexpr std::string_view kStopped = "quayhost: plugin stopped";

// A listening socket that keeps a loopback port busy.
class BusyPort {
 public:
  BusyPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address),
              0);
    listen(fd_, 1);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~BusyPort() { close(fd_); }
  BusyPort(const BusyPort&) = delete;
  BusyPort& operator=(const BusyPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// The host with its console on standard input and the prompt policy "no".
HostOptions consoleOptions() {
  HostOptions options;
  options.console = true;
  return options;
}

// Starts the host with a "bind" value on a busy port, so that the plugin's
// bind-failure box opens inside beginPlugin. Returns the open boxes once the
// box is listed.
std::vector<std::vector<std::string>> startWithBindFailurePrompt(
    const BusyPort& busy, HostProcess* host) {
  host->options().rcLines = {"Quayport.bind: 127.0.0.1:" +
                             std::to_string(busy.port())};
  host->options().prompt = "ask";
  host->launch();
  if (::testing::Test::HasFatalFailure()) return {};
  return host->awaitOpenPrompts(1);
}

TEST(HostProcessTest, StartsRegistersThePluginAndQuitsWithZero) {
  HostProcess host(consoleOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  EXPECT_EQ(host.awaitLine(kStarted), kStarted);
  host.sendConsole("status\n");
  std::vector<std::string> status = host.consoleReply();
  ASSERT_EQ(status.size(), 5u);
  EXPECT_EQ(status[0], "- plugin started");
  EXPECT_EQ(status[1], "- windows 1");
  EXPECT_EQ(status[2].rfind("- main window ", 0), 0u) << status[2];
  EXPECT_EQ(status[3].rfind("- tick ", 0), 0u) << status[3];
  EXPECT_EQ(status[4], "ok");
  host.sendConsole("quit\n");
  EXPECT_EQ(host.consoleReply(), std::vector<std::string>{"ok"});
  EXPECT_EQ(host.awaitLine(kStopped), kStopped);
  host.awaitCleanExit();
}

TEST(HostProcessTest, StopsWithZeroOnSignalsAndEndOfInput) {
  for (int how : {SIGTERM, SIGINT, 0}) {
    SCOPED_TRACE(how ? "stopped by signal " + std::to_string(how)
                     : std::string("stopped by the end of its input"));
    HostProcess host(consoleOptions());
    ASSERT_NO_FATAL_FAILURE(host.start());
    if (how != 0) {
      host.stopWithSignal(how);
    } else {
      host.closeConsole();
      host.awaitCleanExit();
    }
  }
}

TEST(HostProcessTest, ControlEndpointAnswersAndQuits) {
  HostProcess host;
  ASSERT_NO_FATAL_FAILURE(host.start());
  host.clearCalls();
  host.control("broam @Other.Plugin \"x\"");
  EXPECT_EQ(host.calls(),
            std::vector<std::string>{"Broadcast(\"@Other.Plugin \\\"x\\\"\")"});
  EXPECT_EQ(host.controlError("desktop 9"), "no desktop 9 (there are 4)");
  host.stop();
}

TEST(HostProcessTest, APromptOpenDuringStartIsAnsweredOverControl) {
  BusyPort busy;
  HostProcess host;
  ASSERT_EQ(startWithBindFailurePrompt(busy, &host).size(), 1u);
  host.control("answer ok");
  EXPECT_EQ(host.awaitLine(kStarted), kStarted);
  std::vector<std::string> calls = host.calls();
  const std::string answered = ") = 1";  // IDOK
  bool logged = false;
  for (const std::string& line : calls) {
    logged = logged || (line.rfind("MessageBox(", 0) == 0 &&
                        line.size() > answered.size() &&
                        line.compare(line.size() - answered.size(),
                                     answered.size(), answered) == 0);
  }
  EXPECT_TRUE(logged) << ::testing::PrintToString(calls);
  host.stop();
}

TEST(HostProcessTest, QuitWhileAPromptIsOpenStillEndsThePluginCleanly) {
  BusyPort busy;
  HostProcess host;
  ASSERT_EQ(startWithBindFailurePrompt(busy, &host).size(), 1u);
  host.control("quit");
  EXPECT_EQ(host.awaitLine(kStopped), kStopped);
  host.awaitCleanExit();
}

// A burst of console lines runs one line per message, so that other
// messages are handled between them: a bro@m sent on the control endpoint
// once the burst has begun runs before the burst's last line. (Under a
// steady flow of messages the platform layer looks at the sockets every few
// dozen messages, so the burst is longer than that.)
TEST(HostProcessTest, ABurstOfConsoleLinesLeavesRoomForOtherMessages) {
  constexpr int kSleeps = 100;
  HostProcess host(consoleOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  ASSERT_EQ(host.awaitLine(kStarted), kStarted);
  std::string burst = "calls clear\n";
  for (int i = 0; i < kSleeps; ++i) burst += "sleep 20\n";
  burst += "calls\n";
  host.sendConsole(burst);
  ASSERT_EQ(host.consoleReply(), std::vector<std::string>{"ok"});
  host.control("broam @Between.Lines");
  for (int i = 0; i < kSleeps; ++i) {
    ASSERT_EQ(host.consoleReply(), std::vector<std::string>{"ok"});
  }
  std::vector<std::string> calls = host.consoleReply();
  EXPECT_NE(
      std::find(calls.begin(), calls.end(), "- Broadcast(\"@Between.Lines\")"),
      calls.end())
      << "the control endpoint waited for the burst: "
      << ::testing::PrintToString(calls);
  host.stop();
}

// Console output that nobody reads never holds up the GUI thread: what the
// pipe and the host's queue cannot hold is dropped whole and counted, and
// once the output is read again one line says how much was lost.
TEST(HostProcessTest, UnreadConsoleOutputNeverBlocksTheHost) {
  constexpr int kHelps = 2000;  // about 2 MB of replies
  HostProcess host(consoleOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  ASSERT_EQ(host.awaitLine(kStarted), kStarted);
  host.holdOutput(true);
  std::string burst;
  for (int i = 0; i < kHelps; ++i) burst += "help\n";
  // The last line makes a tenth desktop, which the control endpoint sees.
  burst += "desktops A,B,C,D,E,F,G,H,I,J\n";
  host.sendConsole(burst);
  bool answered = false;
  for (auto deadline = Clock::now() + kPatience;
       !answered && Clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    // "desktop 9" is refused until the tenth desktop exists.
    std::string error;
    answered = host.tryControl("desktop 9", &error);
    ASSERT_TRUE(answered || error.rfind("no desktop 9", 0) == 0)
        << "the host stopped answering: " << error;
  }
  ASSERT_TRUE(answered);
  host.holdOutput(false);

  std::string report = host.awaitLine("* dropped ");
  ASSERT_FALSE(report.empty()) << "no report of dropped lines";
  const std::string tail = " lines of output (standard output was not read)";
  ASSERT_GT(report.size(), tail.size() + 10);
  EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
  EXPECT_GT(std::stol(report.substr(10)), 0) << report;
  host.sendConsole("status\n");
  EXPECT_EQ(host.awaitLine("- plugin started"), "- plugin started");
  host.stop();
}

TEST(HostProcessTest, AMissingModuleExitsWithTwo) {
  std::string out, err;
  EXPECT_EQ(e2e::runToExit({e2e::hostPath(), "--plugin", "/nonexistent/x.so",
                            "--no-console"},
                           &out, &err),
            2)
      << err;
}

}  // namespace
}  // namespace quayhost
