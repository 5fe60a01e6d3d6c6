// quayctl as scripts use it, with framed mode and with read framing
// (--no-framing stands for a plugin without framed mode): every exit
// status, replies told from notifications, every command run while the
// shell is busy, standard input, -q, --json and --count.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// Each test starts its own host, runs quayctl as a child process against that host's port, and
// checks exit status, standard output and standard error. The fixture's bool parameter picks the
// framing: argv() adds --no-framing when it is false, so each TEST_P body runs once per framing.
// The version text below is handed to the host by scriptOptions(), which makes the reply to
// GetBBVersion() predictable, and other replies are checked against it. The host must be started
// before quayctl runs, and ctl() blocks until quayctl exits, so whatever has to happen meanwhile
// is scheduled first or driven around a ChildProcess.
constexpr char kVersion[] = "bbLean 1.17.1 scripts";
constexpr char kVersionLine[] = "\"bbLean 1.17.1 scripts\"\n";

// A code of -1 lies outside the 0 to 255 of real exit statuses, so a run that was never filled in
// cannot pass for success.
struct CtlRun {
  int code = -1;
  std::string out;
  std::string err;
};

// Good and Bad are decided by the rc lines, so they never depend on the prompt. Other names do:
// with "ask" the prompt stays open until the test sends an answer through host.control().
HostOptions scriptOptions(bool requireAuth, const std::string& prompt = "no") {
  HostOptions options;
  options.rcLines = {"Quayport.port: {port}", "Quayport.auth.Good: 1",
                     "Quayport.auth.Bad: 0"};
  // With requireAuth true no line is written, so those tests rely on the plugin asking for
  // authorization by default.
  if (!requireAuth) options.rcLines.push_back("Quayport.requireAuth: false");
  options.prompt = prompt;
  options.extraArgs = {"--version-text", kVersion};
  return options;
}

// quayctl.exe under wine takes its time to start: the shell's busy spell
// must outlast that.
int busyMs() { return std::getenv("QUAY_CTL_WRAPPER") == nullptr ? 400 : 3000; }

class QuayctlScripts : public ::testing::TestWithParam<bool> {
 protected:
  bool framing() const { return GetParam(); }

  // The port and framing options go before the test's own words, so commands stay last. In read
  // framing {"-q", "GetBBVersion()"} becomes the quayctl command, --port, the number,
  // --no-framing, -q, GetBBVersion().
  std::vector<std::string> argv(const HostProcess& host,
                                std::vector<std::string> args) const {
    std::vector<std::string> words = quayctlCommand();
    words.insert(words.end(), {"--port", std::to_string(host.port())});
    if (!framing()) words.push_back("--no-framing");
    words.insert(words.end(), args.begin(), args.end());
    return words;
  }

  CtlRun ctl(const HostProcess& host, std::vector<std::string> args) const {
    CtlRun run;
    run.code = runToExit(argv(host, std::move(args)), &run.out, &run.err);
    return run;
  }
};

// The out text must match standard output exactly, except when the first argument is --json, where
// it is only the beginning. The errorPart text need only occur somewhere in standard error.
struct ExitCase {
  std::vector<std::string> args;
  int code;
  const char* out;
  const char* errorPart;
};

TEST_P(QuayctlScripts, ExitStatusTellsWhatHappened) {
  HostProcess host(scriptOptions(true));
  ASSERT_NO_FATAL_FAILURE(host.start());
  const std::vector<ExitCase> cases = {
      {{"--name", "Good", "GetBBVersion()"}, 0, kVersionLine, ""},
      {{"--name", "Good", "ShowMenu(77)", "GetBBVersion()"},
       5,
       kVersionLine,
       "ShowMenu(77): ERROR: Invalid Menu ID"},
      {{"--name", "Good", "Nonsense()"}, 5, "", "ERROR: unknown command"},
      {{"--name", "Good", "ReadInt(\"x\")"}, 5, "", "ERROR: bad arguments"},
      {{"--name", "Bad", "GetBBVersion()"}, 3, "", "not authorized"},
      {{"--timeout", "1000", "GetBBVersion()"}, 4, "", "--name"},
      {{"-q", "--name", "Good", "GetBBVersion()"}, 0, "", ""},
      {{"--quiet", "--name", "Good", "ShowMenu(1)"}, 5, "", "Invalid Menu ID"},
      {{"--json", "--name", "Good", "ShowMenu(3)", "GetBBWnd()",
        "ReadString(\"none.rc\", \"k:\", \"C:\\dir\")"},
       5,
       "{\"command\": \"ShowMenu(3)\", \"error\": \"ERROR: Invalid Menu "
       "ID\"}\n",
       ""},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CtlRun run = ctl(host, c.args);
    EXPECT_EQ(run.code, c.code) << run.err;
    if (c.args[0] == "--json") {
      EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.out;
      EXPECT_NE(run.out.find("{\"command\": \"GetBBWnd()\", \"reply\": \""),
                std::string::npos)
          << run.out;
      EXPECT_NE(run.out.find("\"value\": \"C:\\\\dir\"}\n"), std::string::npos)
          << run.out;
    } else {
      EXPECT_EQ(run.out, c.out);
    }
    EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << run.err;
  }
}

// Only framed mode can tell that a command which answers nothing on success
// failed to parse: so this tells that each run used the framing it should.
TEST_P(QuayctlScripts, FramedModeIsUsedWhenAskedFor) {
  HostProcess host(scriptOptions(false));
  ASSERT_NO_FATAL_FAILURE(host.start());
  // WriteInt lacks its key and value, so it cannot parse. GetBBVersion() is answered in both
  // framings, and only the status and standard error tell them apart.
  CtlRun run = ctl(host, {"WriteInt(\"x.rc\")", "GetBBVersion()"});
  EXPECT_EQ(run.out, kVersionLine);
  if (framing()) {
    EXPECT_EQ(run.code, 5) << run.err;
    EXPECT_NE(run.err.find("WriteInt(\"x.rc\"): ERROR: bad arguments"),
              std::string::npos)
        << run.err;
  } else {
    EXPECT_EQ(run.code, 0) << run.err;
  }
}

TEST_P(QuayctlScripts, AnOpenPromptIsNotARefusal) {
  HostProcess host(scriptOptions(true, "ask"));
  ASSERT_NO_FATAL_FAILURE(host.start());
  CtlRun run = ctl(host, {"--name", "Newcomer", "--authorize-timeout", "700",
                          "GetBBVersion()"});
  EXPECT_EQ(run.code, 4) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(
      run.err.find(
          "waiting for the desktop user to allow 'Newcomer' (up to 0.7 s)"),
      std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("still open"), std::string::npos) << run.err;
  EXPECT_EQ(host.openPrompts().size(), 1u);
  host.control("answer no");
}

// While the name's prompt is open for another connection, the plugin answers
// AUTHORIZE with NOT AUTHORIZED but leaves the client undecided: quayctl
// waits for the answer instead of reporting a refusal.
TEST_P(QuayctlScripts, APromptOpenForAnotherConnectionIsWaitedFor) {
  HostProcess host(scriptOptions(true, "ask"));
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client first(host.port());
  first.send("AUTHORIZE Twice");
  ASSERT_EQ(host.awaitOpenPrompts(1).size(), 1u);
  CtlRun run = ctl(host, {"--name", "Twice", "--authorize-timeout", "1200",
                          "GetBBVersion()"});
  EXPECT_EQ(run.code, 4) << run.err;
  EXPECT_NE(run.err.find("still open"), std::string::npos) << run.err;
  ChildProcess waiting;
  std::string error;
  ASSERT_TRUE(
      waiting.start(argv(host, {"--name", "Twice", "--authorize-timeout",
                                "30000", "GetBBVersion()"}),
                    "", &error))
      << error;
  // Its notice comes after quayctl has started (slow under wine) and has
  // probed the shell once or twice (each probe waits up to a second on a
  // busy machine): the bound is the one for a start.
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(kStartTimeoutMs);
  while (waiting.errors().find("waiting for the desktop user") ==
         std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << waiting.errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  host.control("answer yes");
  EXPECT_EQ(first.reply(), withNul("AUTHORIZED"));
  int status = waiting.wait(kExitTimeoutMs);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << status << waiting.errors();
  EXPECT_EQ(waiting.output(), kVersionLine);
}

TEST_P(QuayctlScripts, EverySilentCommandRunsWhileTheShellIsBusy) {
  HostProcess host(scriptOptions(false));
  ASSERT_NO_FATAL_FAILURE(host.start());
  // Forgets calls made during start-up.
  host.clearCalls();
  // controlLater() does not wait for the sleep to end, so quayctl meets a busy shell. Its 30000 ms
  // timeout is far longer than the busy spell.
  host.controlLater("sleep " + std::to_string(busyMs()));
  CtlRun run = ctl(
      host, {"--timeout", "30000", "WriteInt(\"b.rc\", \"a:\", 1)",
             "WriteInt(\"b.rc\", \"b:\", 2)", "ShowMenu(9)",
             "WriteInt(\"b.rc\", \"c:\", 3)", "ReadInt(\"b.rc\", \"c:\", 0)"});
  host.awaitLater();
  EXPECT_EQ(run.code, 5) << run.err;  // ShowMenu(9) failed; the rest ran
  // ReadInt answers 3 only if the third write took effect before it, although ShowMenu(9) failed
  // in between.
  EXPECT_EQ(run.out, "3\n");
  EXPECT_NE(run.err.find("ShowMenu(9): ERROR: Invalid Menu ID"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(host.callsContaining("WriteInt("),
            (std::vector<std::string>{"WriteInt(\"b.rc\", \"a:\", 1)",
                                      "WriteInt(\"b.rc\", \"b:\", 2)",
                                      "WriteInt(\"b.rc\", \"c:\", 3)"}));
}

TEST_P(QuayctlScripts, NotificationsAreNeverTakenForReplies) {
  HostProcess host(scriptOptions(false));
  ASSERT_NO_FATAL_FAILURE(host.start());
  // The client's own bro@m comes back as a notification while the next
  // command waits for its reply.
  CtlRun run = ctl(host, {"@Own.Broam", "GetBBVersion()", "@Again",
                          "GetBBWnd()", "GetBBVersion()"});
  EXPECT_EQ(run.code, 0) << run.err;
  // The middle line is a window handle the test cannot predict. So the first and last lines are
  // pinned to the version and the lines are counted: a notification taken for a reply would add or
  // displace one.
  std::string wnd = run.out.substr(std::string(kVersionLine).size());
  EXPECT_EQ(run.out.substr(0, std::string(kVersionLine).size()), kVersionLine);
  // Something must be left for the GetBBWnd() line, and the subtraction below must not wrap
  // around.
  ASSERT_EQ(wnd.size() > std::string(kVersionLine).size(), true) << run.out;
  EXPECT_EQ(wnd.substr(wnd.size() - std::string(kVersionLine).size()),
            kVersionLine);
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3) << run.out;
}

TEST_P(QuayctlScripts, ListenEscapesLineFeedsAndStopsAfterCount) {
  HostProcess host(scriptOptions(false));
  ASSERT_NO_FATAL_FAILURE(host.start());
  // Three broadcasts are sent but only two printed, because --count 2 ends the run. The line feed
  // appears as a backslash and an n, which keeps each notification on one line.
  CtlRun run = ctl(
      host, {"@Two\nlines\r", "@Second", "@Third", "--listen", "--count", "2"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "@Two\\nlines\\r\n@Second\n");
  // The object for the silent command does not use up the count of 1; the notification does.
  CtlRun json = ctl(host, {"--json", "@Json.Test", "--listen", "--count", "1"});
  EXPECT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"command\": \"@Json.Test\", \"reply\": null, \"value\": null}\n"
            "{\"notification\": \"@Json.Test\", \"type\": \"broadcast\"}\n");
}

TEST_P(QuayctlScripts, CommandsFromStandardInput) {
  HostProcess host(scriptOptions(true));
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::string file = host.dir() + "/commands.txt";
  std::ofstream(file) << "# set k, read it back\nGetBBVersion()\r\n\n  \t\n"
                         "WriteInt(\"s.rc\", \"k:\", 7)\n  # indented\n"
                         "ReadInt(\"s.rc\", \"k:\", 0)";
  std::vector<std::string> words = {"sh", "-c", "exec \"$@\" < \"$0\"", file};
  for (const std::string& word :
       argv(host, {"--name", "Good", "-", "GetBBWnd()"})) {
    words.push_back(word);
  }
  CtlRun run;
  run.code = runToExit(words, &run.out, &run.err);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out.rfind(std::string(kVersionLine) + "7\n", 0), 0u) << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3) << run.out;
}

// Command line -> standard output and exit status, with the options that
// shape the output.
TEST_P(QuayctlScripts, OutputOptions) {
  HostProcess host(scriptOptions(false));
  ASSERT_NO_FATAL_FAILURE(host.start());
  const std::vector<ExitCase> cases = {
      {{"-r", "GetBBVersion()"}, 0, "bbLean 1.17.1 scripts\n", ""},
      {{"--raw", "ReadString(\"none.rc\", \"k:\", \"a b\")",
        "ReadInt(\"none.rc\", \"k:\", 7)", "WriteInt(\"r.rc\", \"k:\", 1)"},
       0,
       "a b\n7\n",
       ""},
      {{"-r", "ShowMenu(4)"}, 5, "", "ShowMenu(4): ERROR: Invalid Menu ID"},
      // Only the command given and the events: no line for --subscribe.
      {{"--json", "--subscribe", "BB_DESKTOPINFO", "--subscribe",
        "bb_reconfigure", "--listen", "--count", "1", "@Json.Events"},
       0,
       "{\"command\": \"@Json.Events\", \"reply\": null, \"value\": null}\n"
       "{\"notification\": \"@Json.Events\", \"type\": \"broadcast\"}\n",
       ""},
      {{"--subscribe", "BB_BROADCAST", "--listen", "--count", "1",
        "@Plain.Events"},
       0,
       "@Plain.Events\n",
       ""},
      {{"--plugin-version", "-r", "GetBBVersion()"},
       0,
       "Quayport " QUAYPORT_VERSION
       " Framing:NUL,READ QuayportInfo\nbbLean 1.17.1 scripts\n",
       ""},
      {{"--json", "--plugin-version"},
       0,
       "{\"plugin\": \"Quayport " QUAYPORT_VERSION
       " Framing:NUL,READ QuayportInfo\", \"version\": \"" QUAYPORT_VERSION
       "\", \"features\": {\"Framing\": [\"NUL\", \"READ\"], "
       "\"QuayportInfo\": []}}\n",
       ""},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CtlRun run = ctl(host, c.args);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << run.err;
  }
}

// With a name that is allowed already and the shell busy, nothing is asked
// of the desktop user, and quayctl does not claim so.
TEST_P(QuayctlScripts, ABusyShellIsNoPrompt) {
  HostProcess host(scriptOptions(true, "ask"));
  ASSERT_NO_FATAL_FAILURE(host.start());
  int busy = std::getenv("QUAY_CTL_WRAPPER") == nullptr ? 2500 : 8000;
  CtlRun run;
  // The sleep has begun when controlLater returns, but on a loaded machine
  // quayctl may take longer to start than the sleep lasts: then the shell
  // was no longer busy when it asked, and the next try tells.
  for (int attempt = 0; attempt < 4; ++attempt) {
    host.controlLater("sleep " + std::to_string(busy));
    run = ctl(host, {"--name", "Good", "--authorize-timeout", "60000",
                     "GetBBVersion()"});
    host.awaitLater();
    if (run.err.find("waiting") != std::string::npos) break;
  }
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, kVersionLine);
  EXPECT_NE(run.err.find("waiting for the shell to answer for 'Good': it is "
                         "busy (up to 60 s)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("desktop user"), std::string::npos) << run.err;
  EXPECT_TRUE(host.openPrompts().empty());
}

// Each line of standard input goes out as soon as it is read: the reply to
// one line comes before the next line is written.
TEST_P(QuayctlScripts, StandardInputIsStreamed) {
  HostProcess host(scriptOptions(true));
  ASSERT_NO_FATAL_FAILURE(host.start());
  ChildProcess child;
  std::string error;
  ASSERT_TRUE(
      child.start(argv(host, {"--name", "Good", "-"}), "", &error, true))
      << error;
  ASSERT_TRUE(child.writeInput("# first\nGetBBVersion()\n"));
  ASSERT_TRUE(child.waitForOutput(kVersionLine, kReplyTimeoutMs))
      << child.errors();
  ASSERT_TRUE(child.writeInput("\nReadInt(\"s.rc\", \"k:\", 41)\n"));
  ASSERT_TRUE(child.waitForOutput("41\n", kReplyTimeoutMs)) << child.errors();
  ASSERT_TRUE(child.writeInput("Framing(\"READ\")\nGetBBWnd()\n"));
  child.closeInput();
  int status = child.wait(kExitTimeoutMs);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
      << status << child.errors();
  EXPECT_EQ(child.output(), std::string(kVersionLine) + "41\n");
  EXPECT_NE(child.errors().find("line 5 of standard input: Framing(...) is "
                                "quayctl's own"),
            std::string::npos)
      << child.errors();
}

INSTANTIATE_TEST_SUITE_P(Framings, QuayctlScripts, ::testing::Bool(),
                         [](const auto& info) {
                           return info.param ? "Framed" : "ReadFraming";
                         });

TEST(QuayctlOptions, HelpVersionAndRefusedOptions) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* outPart;
    const char* errorPart;
  };
  const std::vector<Case> cases = {
      {{"-h"}, 0, "exit status:\n  0  done", ""},
      {{"--help"}, 0, "  5  a command was answered with an ERROR: text", ""},
      {{"--version"}, 0, "quayctl 0.", ""},
      {{"-x", "GetBBVersion()"}, 1, "", "unknown option -x"},
      {{"--count", "2", "GetBBVersion()"}, 1, "", "--count needs --listen"},
      {{"Framing(\"READ\")"}, 1, "", "quayctl's own"},
      {{std::string(1024, 'x')}, 1, "", "at most 1023 bytes"},
      {{"--help"}, 0, "(default 5000, as", ""},
      // Refused before connecting (nobody listens on port 1).
      {{"--port", "1", "--listen", "--subscribe", "BB_FOO"},
       1,
       "",
       "--subscribe: unknown name 'BB_FOO'"},
      {{"--port", "1", "--raw", "--json", "GetBBVersion()"},
       1,
       "",
       "--raw and --json exclude each other"},
      {{"--port", "1", "GetBBVersion()"}, 2, "", "cannot connect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> words = quayctlCommand();
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::string out, err;
    EXPECT_EQ(runToExit(words, &out, &err), c.code);
    EXPECT_NE(out.find(c.outPart), std::string::npos) << out;
    EXPECT_NE(err.find(c.errorPart), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace e2e
