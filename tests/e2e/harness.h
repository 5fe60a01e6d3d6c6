// End-to-end harness: a real quayhost process with the Quayport module, driven
// over real loopback sockets.
//
// Usage:
//   #include "tests/e2e/harness.h"
//   using namespace e2e;
//
//   TEST(Example, VersionIsQuoted) {
//     // Settings file "Quayport.port: {port}" plus requireAuth false:
//     HostProcess host(openAccessOptions());
//     ASSERT_NO_FATAL_FAILURE(host.start());  // temp dir, module copy, rc
//     Client client(host.port());
//     client.send("GetBBVersion()");
//     EXPECT_EQ(client.reply(), withNul("\"bbLean ...\""));  // NUL included
//     EXPECT_TRUE(client.expectSilence());    // nothing more arrives
//     host.control("broam @Some.Broam");      // operator command, "ok" checked
//     EXPECT_TRUE(host.messageBoxes().empty());  // from the host-call log
//     ASSERT_NO_FATAL_FAILURE(host.stop());   // "quit", exit code 0 checked
//   }
//
// HostOptions sets the settings lines ({port}, {port1}.. are free ports),
// --prompt policy, extra host arguments, module name and a host copy. With
// --prompt ask, openPrompts()/awaitOpenPrompts() and control("answer yes")
// drive the authorization prompt; controlLater()/awaitLater() run an operator
// command that only returns once a message box it opens is answered.
//
// Which host and module run comes from the environment, so the same suite runs
// against another build (for example the Windows one under wine):
//   QUAY_HOST          the host executable   (default: this build's quayhost)
//   QUAY_PLUGIN        the plugin module     (default: this build's module)
//   QUAY_HOST_WRAPPER  words put before the host command, e.g. "wine"
//   QUAY_CTL, QUAY_BENCH, QUAY_FLOOR  quayctl, quaybench and quayfloor
//                      (default: this build's)
//   QUAY_CTL_WRAPPER   words put before the quayctl command, e.g. "wine" to
//                      run quayctl.exe
//   QUAY_FLOOR_WRAPPER the same for quayfloor (quayfloor.exe under wine)
//   QUAY_HOST_SOCKET_PIDS  blank-separated pids of processes that hold the
//                      host's sockets besides the host itself (under wine:
//                      the wineserver; then run one host at a time)
//   QUAY_BUSY_SOCKETS  loopback sockets held open on the machine for the whole
//                      run (busy_machine.cpp; ctest's e2e_busy_machine: 16000)
//
// Every HostProcess has a temp directory of its own and free ports of its own,
// so tests can run in parallel. The directory is removed afterwards unless the
// test failed (its path is then printed) or QUAY_E2E_KEEP is set.
#ifndef QUAYPORT_TESTS_E2E_HARNESS_H_
#define QUAYPORT_TESTS_E2E_HARNESS_H_

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quayclient {
class Connection;
}

namespace e2e {

// Pause that keeps two texts of a client in two reads on the host's side,
// used when the host's receive queue cannot be observed (see Client::send).
constexpr int kCommandPauseMs = 50;
// How long a reply may take. Generous: sanitizer builds under a parallel ctest.
constexpr int kReplyTimeoutMs = 5000;
// How long "nothing arrives" is watched for.
constexpr int kSilenceMs = 200;
// How long the host may take to start or to exit.
constexpr int kStartTimeoutMs = 30000;
constexpr int kExitTimeoutMs = 15000;
// Number of free ports reserved for each HostProcess: {port}, {port1}, ...
constexpr int kPortCount = 4;

// `text` followed by its NUL: the bytes of a reply on the wire.
std::string withNul(std::string_view text);

// Paths from the environment or the build (see the top of this file).
std::string hostPath();
std::string pluginPath();
std::string quayctlPath();
// The Linux build's quayctl, also when the suite runs against wine: a peer
// process run as another account (quayctl.exe would need a wine prefix of
// that account).
std::string linuxQuayctlPath();
std::string quaybenchPath();
std::string quayfloorPath();
// The words that run quayfloor: QUAY_FLOOR_WRAPPER, then quayfloorPath().
std::vector<std::string> quayfloorCommand();
std::vector<std::string> hostWrapper();
// The words that run quayctl: QUAY_CTL_WRAPPER, then quayctlPath().
std::vector<std::string> quayctlCommand();

// A listening TCP endpoint seen in /proc/net/tcp.
struct Endpoint {
  std::string address;  // dotted IPv4, "0.0.0.0" for all interfaces
  int port;
  bool operator==(const Endpoint& other) const {
    return address == other.address && port == other.port;
  }
  bool operator<(const Endpoint& other) const {
    return port != other.port ? port < other.port : address < other.address;
  }
};
void PrintTo(const Endpoint& endpoint, std::ostream* out);

// IPv4 sockets in LISTEN state held by process `pid` (or for it by one of
// QUAY_HOST_SOCKET_PIDS).
std::vector<Endpoint> listeningEndpoints(pid_t pid);
// The ports among `ports` on which a TCP socket is open that belongs neither
// to host process `pid` (nor to QUAY_HOST_SOCKET_PIDS) nor to this process:
// ports another program took after they were reserved.
std::vector<int> portsTakenByOthers(pid_t pid, const std::vector<int>& ports);
// True when something accepts TCP connections on 127.0.0.1:port right now.
bool acceptsOn(int port, const std::string& host = "127.0.0.1");
// VmRSS of `pid` in KiB, or -1.
long residentKiB(pid_t pid);

// The data fields of an operator data line: quoted texts unescaped, other
// words as they stand. `- 3 "Cap" "Te\r\nxt" 0x50024` -> 3, Cap, Te\r\nxt,
// 0x50024.
std::vector<std::string> splitFields(std::string_view line);

// One operator-log line of a message box that was answered:
// MessageBox("caption", "text", 0xTYPE) = RESULT
struct MessageBoxCall {
  std::string caption;
  std::string text;
  unsigned type = 0;
  int result = 0;
};
// Parses such a line; nullopt for any other line.
std::optional<MessageBoxCall> parseMessageBoxCall(std::string_view line);

// What the plugin shows when a listener cannot bind.
constexpr std::string_view kBindFailureCaption = "Quayport Error";
constexpr std::string_view kBindFailureText =
    "Could not bind to specified Address and Port";
// The authorization prompt.
constexpr std::string_view kPromptCaption = "Quayport Plugin Authorization";
constexpr unsigned kPromptType = 0x50024;
// The prompt's text for a client name.
std::string promptText(std::string_view name);

// A child process whose stdout and stderr are collected.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // kills the process if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] (looked up in PATH) in `workDir` ("" = ours), stdin
  // /dev/null, or a pipe that writeInput() feeds when `withInput` is set.
  // Returns false with *error set when it cannot be started.
  bool start(const std::vector<std::string>& argv, const std::string& workDir,
             std::string* error, bool withInput = false);
  // Writes all of `text` to the child's standard input (started withInput);
  // false when it could not.
  bool writeInput(std::string_view text);
  // Ends the child's standard input.
  void closeInput();
  // While held, the child's stdout is not read, so its pipe fills as when
  // nobody reads it; what it wrote comes once the hold ends.
  void holdOutput(bool held) { outputHeld_ = held; }
  bool running();
  // Waits for exit; the exit status as waitpid gives it, or -1 on timeout.
  int wait(int timeoutMs);
  void signal(int signal);
  void kill();  // SIGKILL and reap; no-op when not running
  pid_t pid() const { return pid_; }

  std::string output() const;  // stdout so far
  // stdout from byte `offset` on, waiting up to `timeoutMs` for a byte past
  // it; "" when none came in time or stdout has closed.
  std::string outputSince(size_t offset, int timeoutMs);
  std::string errors() const;  // stderr so far
  // Waits until stdout holds `needle`; false on timeout or exit without it.
  bool waitForOutput(std::string_view needle, int timeoutMs);

 private:
  void drainPipes();
  void reap(int status);

  pid_t pid_ = -1;
  int status_ = -1;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  int stderrFd_ = -1;
  std::atomic<bool> outputHeld_{false};
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable outputArrived_;
  bool outputClosed_ = false;
  std::string stdout_;
  std::string stderr_;
};

// Runs a program to its end and returns its exit code (-1 if it was killed
// or ran longer than `timeoutMs`); *out and *err get what it printed.
int runToExit(const std::vector<std::string>& argv, std::string* out,
              std::string* err, int timeoutMs = kExitTimeoutMs);

// Starts quayfloor (the benchmark's floor server) on a free port; its port,
// or 0 after a failure (recorded).
int startFloor(ChildProcess* floor);

struct HostOptions {
  // Lines of the plugin's settings file. "{port}" (= {port0}), "{port1}" ...
  // are replaced by the HostProcess's free ports.
  std::vector<std::string> rcLines{"Quayport.port: {port}"};
  bool writeRc = true;        // false: no settings file at all
  std::string prompt = "no";  // --prompt yes|no|ask
  std::vector<std::string> extraArgs;
  std::string moduleName;  // file name of the module copy; "" = as built
  // Also copy the host executable into <dir>/host/ and run that copy, so the
  // host's own directory differs from the plugin's.
  bool copyHost = false;
  // Settings file written into <dir>/host/ beside the host copy (copyHost).
  std::vector<std::string> hostDirRcLines;
  // Further files written into the directory: name, lines.
  std::vector<std::pair<std::string, std::vector<std::string>>> extraFiles;
  // The operator console on standard input (sendConsole, closeConsole)
  // besides the control endpoint; without it the host runs --no-console.
  bool console = false;
};

// Options for tests where authorization does not matter: requireAuth false,
// so every client is allowed at once.
HostOptions openAccessOptions();

// The plugin's clock for the tests of its deadlines: as the system has it,
// or started (--tick-start) kWrapLeadMs before the 2^32 ms wrap, so that a
// test that waits for it (HostProcess::awaitClockBeforeWrap) sets its
// deadlines just before the wrap and meets them after it.
struct ClockStart {
  std::string name;
  bool nearWrap;
};
// Far above what a host takes to start, also under wine on a busy machine.
constexpr uint32_t kWrapLeadMs = 10000;
extern const ClockStart kClockStarts[2];
void startClock(const ClockStart& start, HostOptions* options);

class HostProcess {
 public:
  explicit HostProcess(HostOptions options = {});
  // A host still running is stopped with "quit" and must exit 0, so every
  // test checks a clean shutdown; after a fatal failure it is killed.
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Starts the host (first call: makes the directory, copies the module,
  // writes the rc file; later calls restart in the same directory and keep
  // the rc file). Fatal failures: wrap in ASSERT_NO_FATAL_FAILURE.
  void start();
  // Like start(), but returns once the control endpoint is up, without
  // waiting for the plugin's start to end (it may wait in a message box).
  void launch();
  // Sends "quit" and expects exit code 0.
  void stop();
  // Sends `signal` and expects exit code 0.
  void stopWithSignal(int signal);
  // Kills the host at once (no assertion).
  void kill();
  bool running();

  pid_t pid() const { return process_.pid(); }
  // Options may be changed until the first start().
  HostOptions& options() { return options_; }
  // The plugin's listening endpoints (the host's control endpoint left
  // out), sorted by port.
  std::vector<Endpoint> listeners() const;
  int port(int index = 0) const { return ports_.at(index); }
  int controlPort() const { return controlPort_; }
  const std::string& dir() const { return dir_; }
  std::string modulePath() const;
  std::string rcPath() const;

  // Text of the plugin's settings file ("" when there is none).
  std::string readRc() const;
  // The value of the first line whose key (through its colon) is `key`,
  // letter case ignored, blanks around the value removed; nullopt if none.
  std::optional<std::string> rcValue(std::string_view key) const;
  // Replaces the settings file; "{port}" etc. are substituted.
  void writeRc(const std::vector<std::string>& lines) const;

  // Runs one operator command on the control endpoint and returns its data
  // lines without their "- ". Records a failure unless it closes with "ok".
  std::vector<std::string> control(const std::string& command);
  // Same, but expects an error; returns its message ("" and a failure on ok).
  std::string controlError(const std::string& command);
  // Same, expecting neither: true when it closes with "ok", else false with
  // the error's message (or why no answer came) in *error.
  bool tryControl(const std::string& command, std::string* error);
  // Sends many operator commands at once, then reads every answer; records a
  // failure for each that does not close with "ok".
  void controlBatch(const std::vector<std::string>& commands);

  // For a command that returns only after something nested inside it has
  // happened (a message box it opens must be answered first) or that keeps
  // the GUI thread busy (`sleep`): sends it on a second control connection
  // and returns once it has begun; awaitLater() reads its answer like
  // control() does. It goes out behind `status` in one write, so the host
  // reads both at once and runs them in one turn of its GUI thread, sending
  // the answer to `status` just before the command begins: what the test
  // sends once controlLater returns is handled only after the command.
  void controlLater(const std::string& command);
  std::vector<std::string> awaitLater();

  // Waits (bounded) until the plugin's clock (status: "tick N") is at most
  // `millis` before the 2^32 ms wrap. False when it has wrapped already (the
  // host took longer to start than its clock's lead): the test then runs
  // after the wrap.
  bool awaitClockBeforeWrap(uint32_t millis);
  std::vector<std::string> calls() { return control("calls"); }
  void clearCalls() { control("calls clear"); }
  std::vector<std::string> callsContaining(std::string_view needle);
  // The message boxes answered so far, from the call log.
  std::vector<MessageBoxCall> messageBoxes();
  // The open message boxes (operator "prompts"): fields id, caption, text,
  // type as splitFields gives them.
  std::vector<std::vector<std::string>> openPrompts();
  // Waits until `count` boxes are open; returns them (fewer on timeout).
  std::vector<std::vector<std::string>> awaitOpenPrompts(size_t count);

  // The console (HostOptions::console): sends `text` as typed, line ends
  // included; closing it is end of input, which stops the host.
  void sendConsole(std::string_view text);
  void closeConsole() { process_.closeInput(); }
  // Stops reading the host's stdout, so its pipe fills (ChildProcess).
  void holdOutput(bool held) { process_.holdOutput(held); }
  // Reads stdout line by line from where the last read ended. The lines up
  // to the next one that begins with `prefix`; that line, or "" when none
  // came in time.
  std::string awaitLine(std::string_view prefix);
  // The next console reply: its data lines and the closing "ok" or
  // "error: ..." line, as the host printed them (empty on time-out).
  std::vector<std::string> consoleReply();
  // Waits until the host exits by itself (after "quit" on the console, or
  // the end of its input) and expects exit code 0.
  void awaitCleanExit() { awaitExit(kExitTimeoutMs); }

  std::string output() const { return process_.output(); }  // stdout so far
  std::string errors() const { return process_.errors(); }  // stderr so far

  std::string substitute(std::string line) const;

 private:
  void reservePorts();
  void prepareDirectory();
  void spawn();
  // Spawns the host and waits for its control banner; fatal failure when it
  // does not come.
  void spawnAndAwaitControl();
  void awaitExit(int timeoutMs);
  void writeLines(const std::string& path,
                  const std::vector<std::string>& lines) const;
  std::vector<std::string> exchange(quayclient::Connection* connection,
                                    const std::string& command,
                                    std::string* error);
  // The next whole stdout line past outputRead_, or nullopt by `deadline`.
  std::optional<std::string> nextLine(
      std::chrono::steady_clock::time_point deadline);

  HostOptions options_;
  std::vector<int> ports_;
  std::string dir_;
  ChildProcess process_;
  int controlPort_ = 0;
  std::unique_ptr<quayclient::Connection> control_;
  std::unique_ptr<quayclient::Connection> laterControl_;
  std::string laterCommand_;
  // stdout taken by awaitLine and consoleReply: the bytes up to
  // outputRead_, of which lineBuffer_ holds those not yet returned.
  size_t outputRead_ = 0;
  std::string lineBuffer_;
  size_t lineStart_ = 0;  // where lineBuffer_'s next line begins
};

// A client of the plugin's port.
class Client {
 public:
  explicit Client(int port, const std::string& host = "127.0.0.1");
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connection_ != nullptr; }
  const std::string& connectError() const { return error_; }

  // Sends `text` exactly as given, in one write. One read is one command on
  // the host's side: when the previous text's reply has not been read, this
  // first waits until the host has read that text (its receive queue is
  // empty), or kCommandPauseMs when that cannot be observed.
  void send(std::string_view text);
  // Sends `bytes` in one write at once, without waiting for the host to read
  // what was sent before: for framed connections, where a text may end
  // anywhere in a read.
  void sendNow(std::string_view bytes);
  // One reply, its NUL included; "" when none arrives in time or the
  // connection closed.
  std::string reply(int timeoutMs = kReplyTimeoutMs);
  // Records a failure and returns false when any byte arrives within `ms`.
  bool expectSilence(int ms = kSilenceMs);
  // Sends "AUTHORIZE " + name and returns the reply.
  std::string authorize(std::string_view name);
  // Waits until the host closes the connection.
  bool isClosedByPeer(int timeoutMs = kReplyTimeoutMs);
  // Closes our side now.
  void close();
  // Ends our sending direction (the host sees end of data), keeps reading.
  void shutdownSend();
  // Waits until the host has read everything sent so far.
  void awaitConsumed();

  int localPort() const;

 private:
  std::unique_ptr<quayclient::Connection> connection_;
  std::string error_;
  bool unanswered_ = false;  // last text sent, its reply not read
};

}  // namespace e2e

#endif  // QUAYPORT_TESTS_E2E_HARNESS_H_
