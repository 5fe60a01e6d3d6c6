// quayctl against a real host: replies printed, authorization, exit codes and
// --listen. Under wine (scripts/e2e-wine) the same tests run quayctl.exe.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <utility>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// Runs quayctl as a child process and checks its output and exit status, mostly against a host
// started by the test itself. Short runs go through runToExit(), while --listen runs use a
// ChildProcess that is stopped by a signal or by the host closing. quayctl() puts the host's port
// in front of the arguments and leaves the rest to quayctlWith(), which is used directly where a
// test chooses its own port or none. Listening tests begin with startListener(), which returns
// without failure only once a notification has been printed, so events sent afterwards are not
// missed.
constexpr char kVersion[] = "bbLean 1.17.1 e2e";
constexpr int kExitUsage = 1;
constexpr int kExitConnection = 2;
constexpr int kExitRefused = 3;
constexpr int kExitNoAnswer = 4;

// Good is allowed and Bad denied by the rc lines; a name without a line is left to the default
// prompt setting of HostOptions.
HostOptions ctlOptions(bool requireAuth) {
  HostOptions options;
  options.rcLines = {"Quayport.port: {port}", "Quayport.auth.Good: 1",
                     "Quayport.auth.Bad: 0"};
  if (!requireAuth) options.rcLines.push_back("Quayport.requireAuth: false");
  options.extraArgs = {"--version-text", kVersion};
  return options;
}

// The quayctl command line with `args`, without a port.
std::vector<std::string> quayctlWith(const std::vector<std::string>& args) {
  std::vector<std::string> argv = quayctlCommand();
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::vector<std::string> quayctl(const HostProcess& host,
                                 std::vector<std::string> args) {
  args.insert(args.begin(), {"--port", std::to_string(host.port())});
  return quayctlWith(args);
}

// quayctl tells a silent command by its framed "OK" or its echo check, not
// by a wait: --timeout only ends a wait for a reply that never comes, so
// here it sits far above what a loaded machine (or wine) takes to answer,
// and so does the wait for quayctl's exit.
TEST(Quayctl, PrintsEachReplyOnALineAndSkipsSilentCommands) {
  constexpr int kReplyLimitMs = 60000;
  HostProcess host(ctlOptions(false));
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::string out, err;
  int code =
      runToExit(quayctl(host, {"--timeout", std::to_string(kReplyLimitMs),
                               "GetBBVersion()",
                               "Subscribe(\"BB_RECONFIGURE\")", "AUTHORIZE x"}),
                &out, &err, 4 * kReplyLimitMs);
  EXPECT_EQ(code, 0) << err;
  EXPECT_EQ(out, std::string("\"") + kVersion + "\"\nAUTHORIZED\n");
}

struct NameCase {
  const char* name;
  int exitCode;
  const char* out;
  const char* errorPart;
  // Lets the test framework show a case by its name instead of dumping its bytes.
  friend void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }
};

class QuayctlName : public ::testing::TestWithParam<NameCase> {};

TEST_P(QuayctlName, AuthorizesFirst) {
  HostProcess host(ctlOptions(true));
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::string out, err;
  int code = runToExit(
      quayctl(host, {"--name", GetParam().name, "GetBBVersion()"}), &out, &err);
  EXPECT_EQ(code, GetParam().exitCode) << err;
  EXPECT_EQ(out, GetParam().out);
  EXPECT_NE(err.find(GetParam().errorPart), std::string::npos) << err;
}

// Unidentified has no rc line, yet it ends with status 3 just like Bad. It was refused, which
// differs from the status 4 of a prompt still open.
INSTANTIATE_TEST_SUITE_P(
    Names, QuayctlName,
    ::testing::Values(NameCase{"Good", 0, "\"bbLean 1.17.1 e2e\"\n", ""},
                      NameCase{"Bad", kExitRefused, "", "not authorized"},
                      NameCase{"Unidentified", kExitRefused, "",
                               "not authorized"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Quayctl, WithoutNameAPendingClientGetsNoAnswer) {
  HostProcess host(ctlOptions(true));
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::string out, err;
  // Without a name the client is neither allowed nor refused, so the plugin stays silent and the
  // 200 ms run out. The status is therefore 4, and standard error points the user to --name.
  EXPECT_EQ(runToExit(quayctl(host, {"--timeout", "200", "GetBBVersion()"}),
                      &out, &err),
            kExitNoAnswer)
      << err;
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("--name"), std::string::npos) << err;
}

TEST(Quayctl, ExitCodesForUsageAndConnectionErrors) {
  HostProcess host;  // only for a free port nobody listens on
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* errorPart;
  };
  const std::string unused = std::to_string(host.port(3));
  // Only the first case gets as far as connecting. The others are refused while the arguments are
  // read: 70000 is above the highest port, 65535, and --timeout at the end has no value after it.
  const std::vector<Case> cases = {
      {{"--port", unused, "GetBBVersion()"}, kExitConnection, "cannot connect"},
      {{"--port", "http", "GetBBVersion()"}, kExitUsage, "--port"},
      {{"--port", "70000", "GetBBVersion()"}, kExitUsage, "--port"},
      {{"--bogus"}, kExitUsage, "unknown option"},
      {{}, kExitUsage, "nothing to do"},
      {{"--subscribe", "BB_BROADCAST", "x"}, kExitUsage, "--listen"},
      {{"--timeout"}, kExitUsage, "needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::string out, err;
    EXPECT_EQ(runToExit(quayctlWith(c.args), &out, &err), c.code);
    EXPECT_NE(err.find(c.errorPart), std::string::npos) << err;
    // Errors go to standard error alone, so a script capturing standard output gets nothing from a
    // failed run.
    EXPECT_EQ(out, "");
  }
  std::string out, err;
  EXPECT_EQ(runToExit(quayctlWith({"--help"}), &out, &err), 0);
  EXPECT_NE(out.find("usage: quayctl"), std::string::npos);
}

// Starts quayctl --listen and waits until its subscriptions are in effect.
void startListener(HostProcess& host, ChildProcess& listener,
                   std::vector<std::string> args) {
  std::string error;
  ASSERT_TRUE(listener.start(quayctl(host, std::move(args)), "", &error))
      << error;
  // One deadline covers both loops. If it passes in the first, that loop just ends, and the
  // assertion in the second reports the failure along with quayctl's standard error.
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(kReplyTimeoutMs);
  // A reconfiguration rebuilds the listener, which drops a connection the
  // plugin has not accepted yet (under wine accepting takes longer): probe
  // only once quayctl has sent its subscriptions, each followed by a pause.
  while (listener.errors().find("quayctl: listening on") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Reconfigures again after each 100 ms without a notification, so the output may end up with
  // several of these lines and callers must skip them. The arguments must subscribe to
  // BB_RECONFIGURE, or this never succeeds.
  while (listener.output().find("[BB_RECONFIGURE]\n") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline)
        << "quayctl never received a notification. stderr:\n"
        << listener.errors();
    host.control("reconfigure");
    listener.waitForOutput("[BB_RECONFIGURE]\n", 100);
  }
}

// The parameter is the signal that ends the listener.
class QuayctlStop : public ::testing::TestWithParam<int> {};

TEST_P(QuayctlStop, ListenPrintsNotificationsUntilSignalled) {
  HostProcess host(ctlOptions(true));
  ASSERT_NO_FATAL_FAILURE(host.start());
  ChildProcess listener;
  ASSERT_NO_FATAL_FAILURE(
      startListener(host, listener,
                    {"--name", "Good", "--listen", "--subscribe",
                     "BB_RECONFIGURE", "--subscribe", "BB_DESKTOPINFO"}));
  host.control("broam @Hello there");
  host.control("desktop 1");
  // This is the end of the desktop notification, the later of the two events, so the broadcast has
  // been printed by then as well.
  EXPECT_TRUE(listener.waitForOutput(",1,1,4>]\n", kReplyTimeoutMs));
  // Notifications of one client arrive in order: after the last of the
  // start-up reconfigurations come exactly these two.
  std::string output = listener.output();
  // 17 is the length of the searched line: 14 letters and underscore, two brackets and the line
  // feed. What remains is the text after the last reconfiguration.
  std::string fresh = output.substr(output.rfind("[BB_RECONFIGURE]\n") + 17);
  EXPECT_EQ(fresh, "@Hello there\n[BB_DESKTOPINFO <\"Desktop 2\",1,1,4>]\n");
  listener.signal(GetParam());
  int status = listener.wait(kExitTimeoutMs);
  // A process killed by the signal would fail WIFEXITED, so this requires quayctl to handle the
  // signal and exit by itself with 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_NO_FATAL_FAILURE(host.stop());
}

INSTANTIATE_TEST_SUITE_P(Signals, QuayctlStop,
                         ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                           return info.param == SIGTERM ? "Sigterm" : "Sigint";
                         });

// A lost connection is exit status 2 everywhere, --listen's end included.
TEST(Quayctl, ListenEndsWithStatusTwoWhenTheServerCloses) {
  HostProcess host(ctlOptions(false));
  ASSERT_NO_FATAL_FAILURE(host.start());
  ChildProcess listener;
  ASSERT_NO_FATAL_FAILURE(startListener(
      host, listener, {"--listen", "--subscribe", "BB_RECONFIGURE"}));
  ASSERT_NO_FATAL_FAILURE(host.stop());
  int status = listener.wait(kExitTimeoutMs);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitConnection)
      << status << " " << listener.errors();
  EXPECT_NE(listener.errors().find("closed"), std::string::npos);
}

}  // namespace
}  // namespace e2e
