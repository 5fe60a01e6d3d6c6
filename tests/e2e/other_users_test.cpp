// Loopback connections from processes of other accounts of the machine are
// closed at accept, with nothing of theirs run, unless the settings let
// other accounts in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr char kOtherAccount[] = "65534";

// quayctl (the Linux build's, so under wine too) run as another account,
// sending one command that writes a file.
int runAsOtherAccount(const HostProcess& host, std::string* out) {
  std::vector<std::string> argv = {
      "setpriv", std::string("--reuid=") + kOtherAccount,
      std::string("--regid=") + kOtherAccount, "--clear-groups"};
  argv.push_back(linuxQuayctlPath());
  argv.insert(argv.end(),
              {"--port", std::to_string(host.port()), "--name", "myscript",
               "GetBBWnd()", "WriteString(\"stolen.rc\", \"k:\", \"v\")",
               "GetBBWnd()"});
  std::string errors;
  return runToExit(argv, out, &errors);
}

struct Case {
  const char* name;
  bool allowOthers;
};

class OtherUsers : public ::testing::TestWithParam<Case> {};

TEST_P(OtherUsers, AreClosedAtAcceptUnlessLetIn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another account";
  HostOptions options;
  options.rcLines = {"Quayport.port: {port}", "Quayport.auth.myscript: 1"};
  if (GetParam().allowOthers) {
    options.rcLines.push_back("Quayport.allowOtherUsers: true");
  }
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::string out;
  int status = runAsOtherAccount(host, &out);
  if (GetParam().allowOthers) {
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(host.callsContaining("WriteString").size(), 1u);
  } else {
    EXPECT_EQ(status, 2) << "connection lost: " << out;
    EXPECT_EQ(out.find("AUTHORIZED"), std::string::npos) << out;
    EXPECT_TRUE(host.callsContaining("WriteString").empty())
        << "a command of another account ran";
  }
  // This account's clients are served either way.
  Client own(host.port());
  EXPECT_EQ(own.authorize("myscript"), withNul("AUTHORIZED"));
  own.send("GetBBWnd()");
  EXPECT_NE(own.reply(), "");
}

INSTANTIATE_TEST_SUITE_P(Accounts, OtherUsers,
                         ::testing::Values(Case{"Refused", false},
                                           Case{"LetIn", true}),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// Another account's process that connects, sends and resets the connection
// while the host is busy, so that the reset comes before the accept: the
// peer's end has gone when the plugin asks who owns it, so its owner cannot
// be named and nothing of it runs, even with no authorization asked.
std::vector<std::string> resettingPeers(int port, int count) {
  std::string script =
      "import socket, struct\n"
      "for i in range(" +
      std::to_string(count) +
      "):\n"
      "    s = socket.create_connection(('127.0.0.1', " +
      std::to_string(port) +
      "))\n"
      "    s.sendall(b'WriteString(\"stolen.rc\", \"k:\", \"v\")\\0')\n"
      "    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,"
      " struct.pack('ii', 1, 0))\n"
      "    s.close()\n"
      "print('reset', flush=True)\n";
  return {"setpriv",
          std::string("--reuid=") + kOtherAccount,
          std::string("--regid=") + kOtherAccount,
          "--clear-groups",
          "/usr/bin/python3",
          "-c",
          script};
}

TEST(ResetBeforeAccept, RunsNothingOfAnotherAccountsPeer) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another account";
  constexpr int kPeers = 50;
  HostOptions options;
  options.rcLines = {"Quayport.port: {port}", "Quayport.requireAuth: false"};
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  // The connections wait in the backlog (larger than 10 on Linux as under
  // wine) while the GUI thread sleeps; the peers reset them meanwhile.
  host.controlLater("sleep 3000");
  std::string out;
  std::string errors;
  EXPECT_EQ(runToExit(resettingPeers(host.port(), kPeers), &out, &errors), 0)
      << errors;
  host.awaitLater();
  // A round trip of this account's client behind every accept.
  Client own(host.port());
  own.send("GetBBWnd()");
  EXPECT_NE(own.reply(), "");
  EXPECT_TRUE(host.callsContaining("WriteString").empty())
      << host.callsContaining("WriteString").size() << " of " << kPeers
      << " commands of another account ran";
}

}  // namespace
}  // namespace e2e
