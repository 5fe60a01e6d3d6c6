// HostProcess: one quayhost process in a directory of its own.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

#include "tools/client/connection.h"

namespace e2e {
namespace fs = std::filesystem;
namespace {

// The port digits follow this text directly, so spawnAndAwaitControl() can parse them from the
// byte just past it.
constexpr std::string_view kControlBanner = "quayhost: control on 127.0.0.1:";
// Printed later than the control banner: launch() returns without it, start() waits for it.
constexpr std::string_view kStartedBanner = "quayhost: plugin started";
// Starts on fresh ports when a reserved one was taken meanwhile, at most.
constexpr int kStartAttempts = 5;

// Ports below the kernel's ephemeral range, from which bind(0), connect()
// and so every other program's control endpoints and client sockets draw:
// a port reserved there could be taken before the host binds it (then the
// host's listener fails, or its clients reach another program). Empty when
// the range leaves no room below it.
std::pair<int, int> quietPortRange() {
  constexpr int kLowest = 10000;
  constexpr int kWanted = 2000;
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int ephemeralLow = 0;
  in >> ephemeralLow;
  // A low end of 32768 gives 10000 to 32767; 12000 still passes with exactly 2000 ports, while
  // 11999 gives {0, -1}. Callers recognise that pair by low > high. An unreadable file takes the
  // same way out.
  if (!in || ephemeralLow - kLowest < kWanted) return {0, -1};
  return {kLowest, ephemeralLow - 1};
}

// Binds a loopback TCP socket to `port` (0: any free one); the socket, or -1.
int bindLoopback(int port) {
  // The socket is bound but not put into listening state, which is enough to occupy the port while
  // others are being picked.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Asks the kernel instead of trusting the requested number, since a bind to port 0 leaves the
// choice to the kernel.
int boundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// Reserves `count` distinct free loopback ports: each is bound while the
// others are picked, then all are released for the host to take. They are
// picked at random below the ephemeral range when it leaves room, else by
// bind(0).
std::vector<int> reserveFreePorts(int count) {
  constexpr int kTries = 200;
  // Static, so every call in this process continues one random sequence instead of starting over.
  // The seed differs between processes, which keeps parallel test programs from trying the same
  // ports in the same order.
  static std::mt19937 random(std::random_device{}());
  auto [low, high] = quietPortRange();
  std::vector<int> sockets;
  std::vector<int> ports;
  for (int i = 0; i < count; ++i) {
    int fd = -1;
    // Ends at the first successful bind. An empty range skips the loop entirely, and 200 occupied
    // picks in a row leave fd at -1; both cases go on to bind(0) below.
    for (int attempt = 0; fd < 0 && low <= high && attempt < kTries;
         ++attempt) {
      fd = bindLoopback(std::uniform_int_distribution<int>(low, high)(random));
    }
    if (fd < 0) fd = bindLoopback(0);
    if (fd < 0) {
      ADD_FAILURE() << "cannot reserve a free port: " << std::strerror(errno);
      // The result is then shorter than `count`; reservePorts() fills it up with zeros.
      break;
    }
    sockets.push_back(fd);
    ports.push_back(boundPort(fd));
  }
  // From here until the host binds them the ports are unprotected, which is why launch() checks
  // their owners once the host is up.
  for (int fd : sockets) ::close(fd);
  return ports;
}

std::string tempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the test directory would land in the file system
  // root.
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// "Quayport.so" -> "Quayport.rc"; a name without a dot gets ".rc" appended.
std::string rcNameFor(const std::string& moduleName) {
  // The last dot counts, so "a.b.dll" becomes "a.b.rc". Callers pass a bare file name, because a
  // dot in a directory name would be taken for the extension's.
  size_t dot = moduleName.rfind('.');
  if (dot == std::string::npos) return moduleName + ".rc";
  return moduleName.substr(0, dot) + ".rc";
}

// A text shorter than the prefix is simply unequal: substr() clamps the length and does not read
// past the end.
bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Changes ASCII letters alone, whatever the locale; all other bytes stay as they are.
std::string lowered(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

// The carriage return is in the set so that values from files with CRLF line ends compare equal to
// plain ones. Text made of blanks alone gives "".
std::string trimmed(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return "";
  size_t end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace

HostOptions openAccessOptions() {
  HostOptions options;
  options.rcLines = {"Quayport.port: {port}", "Quayport.requireAuth: false"};
  return options;
}

HostProcess::HostProcess(HostOptions options) : options_(std::move(options)) {
  reservePorts();
}

// Keeps ports_ at exactly kPortCount entries, so that substitute() can index it freely even after
// a failed reservation. A zero marks a port that could not be had; spawnAndAwaitControl() refuses
// to start when the first one is zero.
void HostProcess::reservePorts() {
  ports_ = reserveFreePorts(kPortCount);
  while (static_cast<int>(ports_.size()) < kPortCount) ports_.push_back(0);
}

HostProcess::~HostProcess() {
  // Every test ends with a clean stop unless it already failed fatally (the
  // host may then hang) or stopped the host itself.
  if (control_ != nullptr && running() && !::testing::Test::HasFatalFailure()) {
    stop();
  }
  // Also needed after stop(), which may have failed before the host was gone. The process must
  // have ended before its directory is removed.
  kill();
  if (dir_.empty()) return;
  // Non-fatal failures count here too, unlike in the check above, since their logs and files are
  // just as useful.
  if (::testing::Test::HasFailure() || std::getenv("QUAY_E2E_KEEP")) {
    std::cerr << "[e2e] host directory kept: " << dir_ << "\n"
              << "[e2e] host stdout:\n"
              << output() << "\n"
              << "[e2e] host stderr:\n"
              << errors() << "\n";
    return;
  }
  // The overload with an error code does not throw, so a failed cleanup cannot end the test
  // program from within a destructor.
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

// Works on its own copy of the line and replaces every occurrence. With ports 10500, 10501, 10502
// and 10503, "{port}:{port1}" becomes "10500:10501". The loops end because the digits put in can't
// form a new token.
std::string HostProcess::substitute(std::string line) const {
  for (int i = kPortCount - 1; i >= 0; --i) {
    std::string token = "{port" + std::to_string(i) + "}";
    for (size_t at; (at = line.find(token)) != std::string::npos;) {
      line.replace(at, token.size(), std::to_string(ports_[i]));
    }
  }
  for (size_t at; (at = line.find("{port}")) != std::string::npos;) {
    line.replace(at, 6, std::to_string(ports_[0]));
  }
  return line;
}

// Depends on dir_, so the path is meaningful only once prepareDirectory() has set it.
std::string HostProcess::modulePath() const {
  std::string name = options_.moduleName;
  if (name.empty()) name = fs::path(pluginPath()).filename().string();
  return dir_ + "/" + name;
}

// The settings file lies beside the module copy and takes its name from it, so a changed
// moduleName renames both.
std::string HostProcess::rcPath() const {
  return dir_ + "/" + rcNameFor(fs::path(modulePath()).filename().string());
}

void HostProcess::writeLines(const std::string& path,
                             const std::vector<std::string>& lines) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) out << substitute(line) << "\n";
  // One check at the end is enough: a stream that failed to open or to write stays in its failed
  // state.
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

void HostProcess::writeRc(const std::vector<std::string>& lines) const {
  writeLines(rcPath(), lines);
}

std::string HostProcess::readRc() const {
  std::ifstream in(rcPath(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// With key "Quayport.port:", the line "  quayport.PORT: 8080 " gives "8080". The key must include
// its colon, because the comparison is by prefix: without it, longer keys would match and the
// colon would end up in the value.
std::optional<std::string> HostProcess::rcValue(std::string_view key) const {
  std::istringstream lines(readRc());
  std::string wanted = lowered(key);
  for (std::string line; std::getline(lines, line);) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    std::string_view rest = std::string_view(line).substr(start);
    if (lowered(rest.substr(0, wanted.size())) == wanted) {
      return trimmed(rest.substr(wanted.size()));
    }
  }
  return std::nullopt;
}

void HostProcess::prepareDirectory() {
  std::string pattern = tempRoot() + "/quay-e2e-XXXXXX";
  // mkdtemp() writes the final name into `pattern` itself. dir_ is set only after success, so a
  // failure leaves it empty and the destructor has nothing to remove.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
  dir_ = pattern;
  std::error_code error;
  fs::copy_file(pluginPath(), modulePath(), error);
  ASSERT_FALSE(error) << "copy " << pluginPath() << ": " << error.message();
  if (options_.writeRc) writeRc(options_.rcLines);
  // These lines pass through substitute() as well, so extra files can use the port tokens.
  for (const auto& [name, lines] : options_.extraFiles) {
    writeLines(dir_ + "/" + name, lines);
  }
  if (options_.copyHost) {
    fs::create_directory(dir_ + "/host", error);
    ASSERT_FALSE(error) << error.message();
    std::string copy =
        dir_ + "/host/" + fs::path(hostPath()).filename().string();
    fs::copy_file(hostPath(), copy, error);
    ASSERT_FALSE(error) << "copy " << hostPath() << ": " << error.message();
    std::string module = fs::path(modulePath()).filename().string();
    // The file is named after the module, not the host, so it differs from the plugin's own
    // settings file by directory alone.
    if (!options_.hostDirRcLines.empty()) {
      writeLines(dir_ + "/host/" + rcNameFor(module), options_.hostDirRcLines);
    }
  }
}

void HostProcess::spawn() {
  std::string host = hostPath();
  if (options_.copyHost) {
    host = dir_ + "/host/" + fs::path(hostPath()).filename().string();
  }
  std::vector<std::string> words = hostWrapper();
  // Control port 0 lets the system choose a free port, so the number has to be read back from the
  // host's banner. The wrapper's words must stay in front, as the first word is the program that
  // gets started.
  words.insert(words.end(), {host, "--plugin", modulePath(), "--control",
                             "127.0.0.1:0", "--prompt", options_.prompt});
  if (!options_.console) words.push_back("--no-console");
  words.insert(words.end(), options_.extraArgs.begin(),
               options_.extraArgs.end());
  std::string error;
  // The read position belongs to one run's stdout. Kept across a restart, it would skip the start
  // of the new output or join an old partial line to it.
  outputRead_ = 0;
  lineBuffer_.clear();
  lineStart_ = 0;
  ASSERT_TRUE(process_.start(words, dir_, &error, options_.console)) << error;
}

void HostProcess::sendConsole(std::string_view text) {
  ASSERT_TRUE(options_.console) << "the host runs without a console";
  ASSERT_TRUE(process_.writeInput(text)) << "the console input is closed";
}

// Buffered lines are returned first, even past the deadline. With "a\nb\npar" buffered, two calls
// give "a" and "b"; the third drops those four bytes, keeps "par" and waits for the rest of that
// line.
std::optional<std::string> HostProcess::nextLine(
    std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    size_t end = lineBuffer_.find('\n', lineStart_);
    if (end != std::string::npos) {
      std::string line = lineBuffer_.substr(lineStart_, end - lineStart_);
      lineStart_ = end + 1;
      return line;
    }
    lineBuffer_.erase(0, lineStart_);  // once per read: no line is moved twice
    lineStart_ = 0;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // Nothing more comes once stdout has closed.
    std::string more =
        process_.outputSince(outputRead_, static_cast<int>(left.count()));
    if (more.empty()) return std::nullopt;
    outputRead_ += more.size();
    lineBuffer_ += more;
  }
}

std::string HostProcess::awaitLine(std::string_view prefix) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(kStartTimeoutMs);
  // Lines that do not match are consumed, so a later awaitLine() or consoleReply() will not see
  // them.
  while (std::optional<std::string> line = nextLine(deadline)) {
    if (startsWith(*line, prefix)) return *line;
  }
  return "";
}

std::vector<std::string> HostProcess::consoleReply() {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(kStartTimeoutMs);
  std::vector<std::string> lines;
  while (std::optional<std::string> line = nextLine(deadline)) {
    lines.push_back(*line);
    // The closing line stays in the result, so callers can tell success from an error by the last
    // element.
    if (*line == "ok" || startsWith(*line, "error: ")) break;
  }
  return lines;
}

void HostProcess::start() {
  ASSERT_NO_FATAL_FAILURE(launch());
  if (!process_.waitForOutput(kStartedBanner, kStartTimeoutMs)) {
    // With the host gone, running() is false and the destructor does not try a clean stop on a
    // host that never got ready.
    process_.kill();
    FAIL() << "the plugin did not start. stdout:\n"
           << output() << "\nstderr:\n"
           << errors();
  }
}

void HostProcess::launch() {
  ASSERT_FALSE(process_.running()) << "host already running";
  // Taken before the first spawn, because spawnAndAwaitControl() fills dir_. A restart may not
  // move to fresh ports: its settings file is kept and names the old ones.
  bool firstStart = dir_.empty();
  for (int attempt = 1;; ++attempt) {
    ASSERT_NO_FATAL_FAILURE(spawnAndAwaitControl());
    // Between their reservation and the host's bind, a reserved port is free
    // for any program on the machine to take (another test's control
    // endpoint, say); the host's clients would then talk to that program.
    std::vector<int> taken = portsTakenByOthers(pid(), ports_);
    if (taken.empty()) break;
    // Killed before the assertion, so that neither giving up nor another attempt leaves this host
    // running.
    process_.kill();
    ASSERT_TRUE(firstStart && attempt < kStartAttempts)
        << "port " << taken.front()
        << " reserved for the host is held by another program";
    std::cerr << "[e2e] port " << taken.front()
              << " was taken by another program before the host bound it; "
                 "starting again on fresh ports\n";
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    dir_.clear();
    // With dir_ empty, the next attempt prepares a new directory, and its settings file is written
    // from the ports reserved here. Reserving them any later would leave the file with the taken
    // ones.
    reservePorts();
  }
  std::string error;
  control_ = quayclient::Connection::open("127.0.0.1", controlPort_,
                                          kReplyTimeoutMs, &error);
  ASSERT_NE(control_, nullptr) << "control endpoint: " << error;
}

void HostProcess::spawnAndAwaitControl() {
  // Checked before the directory is made, since a zero would otherwise be written into the
  // settings file as the port.
  ASSERT_NE(ports_[0], 0) << "no free port";
  if (dir_.empty()) {
    ASSERT_NO_FATAL_FAILURE(prepareDirectory());
  }
  ASSERT_NO_FATAL_FAILURE(spawn());
  // The banner's line is whole once its line end has arrived.
  bool ready = process_.waitForOutput(kControlBanner, kStartTimeoutMs);
  std::string text = output();
  size_t at = text.find(kControlBanner);
  // Polls every 10 ms for at most 3000 rounds, about 30 seconds of sleeping. It gives up sooner
  // when the host has exited. Without the wait, a banner cut off within its digits would give a
  // wrong port.
  for (int i = 0; ready && text.find('\n', at) == std::string::npos; ++i) {
    ready = i < kStartTimeoutMs / 10 && process_.running();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    text = output();
  }
  if (!ready || at == std::string::npos) {
    // How it ended tells a host that failed from a loader that never ran it.
    int status = process_.wait(0);
    // Comes after the status was read, as the kill would otherwise hide how the host ended.
    process_.kill();
    FAIL() << "host did not start ("
           << (status == -1 ? std::string("still running")
                            : "wait status " + std::to_string(status))
           << "). stdout:\n"
           << output() << "\nstderr:\n"
           << errors();
  }
  controlPort_ = std::atoi(text.c_str() + at + kControlBanner.size());
}

std::vector<Endpoint> HostProcess::listeners() const {
  std::vector<Endpoint> found;
  for (const Endpoint& endpoint : listeningEndpoints(pid())) {
    // The control endpoint belongs to the host, and its port changes with each run, so tests could
    // not compare against it.
    if (endpoint.port != controlPort_) found.push_back(endpoint);
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool HostProcess::running() { return process_.running(); }

void HostProcess::awaitExit(int timeoutMs) {
  int status = process_.wait(timeoutMs);
  // Dropped only after the wait, so the connection that carried "quit" stays open while the host
  // shuts down. Neither could be used again, as a restarted host gets a new control port.
  control_.reset();
  laterControl_.reset();
  if (status == -1) {
    process_.kill();
    FAIL() << "host did not exit. stderr:\n" << errors();
  }
  // WIFEXITED comes first because a host ended by a signal has no exit code to look at.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "host exit status " << status << ", stderr:\n"
      << errors();
}

void HostProcess::stop() {
  ASSERT_TRUE(running()) << "host is not running. stderr:\n" << errors();
  ASSERT_NE(control_, nullptr);
  // The result of send() is not looked at: if the command did not get through, awaitExit() reports
  // the host as still running.
  control_->send("quit\n");
  awaitExit(kExitTimeoutMs);
}

void HostProcess::stopWithSignal(int signal) {
  ASSERT_TRUE(running()) << "host is not running. stderr:\n" << errors();
  process_.signal(signal);
  awaitExit(kExitTimeoutMs);
}

void HostProcess::kill() {
  control_.reset();
  laterControl_.reset();
  process_.kill();
}

// Reads the answer of one command: data lines, then "ok" or "error: ...".
std::vector<std::string> HostProcess::exchange(
    quayclient::Connection* connection, const std::string& command,
    std::string* error) {
  // Data lines read before an error or a time-out are still returned. *error is written on failure
  // only, so callers pass it in empty and take an empty string afterwards as success.
  std::vector<std::string> data;
  if (connection == nullptr) {
    *error = "no control connection";
    return data;
  }
  // An empty command sends nothing and just reads the next answer, for commands that
  // controlBatch() or controlLater() have already sent.
  if (!command.empty() && !connection->send(command + "\n")) {
    *error = "control connection lost";
    return data;
  }
  for (;;) {
    std::string line;
    // The limit of 20 seconds holds for each line, not for the whole answer.
    auto status = connection->readText(kReplyTimeoutMs * 4, &line, '\n');
    if (status != quayclient::ReadStatus::kText) {
      *error = "no answer to '" + command + "' on the control endpoint";
      return data;
    }
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "ok") return data;
    if (startsWith(line, "error: ")) {
      *error = line.substr(7);
      // An error without a message must not look like success to callers, which test for an empty
      // string.
      if (error->empty()) *error = "(empty error)";
      return data;
    }
    data.push_back(startsWith(line, "- ") ? line.substr(2) : line);
  }
}

const ClockStart kClockStarts[2] = {{"SystemClock", false},
                                    {"AcrossTheWrap", true}};

void startClock(const ClockStart& start, HostOptions* options) {
  if (!start.nearWrap) return;
  options->extraArgs.push_back("--tick-start");
  // Unsigned subtraction wraps: 0 - 10000 is 4294957296, exactly 10000 ms before the clock returns
  // to 0.
  options->extraArgs.push_back(std::to_string(0u - kWrapLeadMs));
}

bool HostProcess::awaitClockBeforeWrap(uint32_t millis) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(kWrapLeadMs + kStartTimeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& line : control("status")) {
      if (!startsWith(line, "tick ")) continue;
      uint32_t tick = static_cast<uint32_t>(std::stoul(line.substr(5)));
      // For millis = 3000 the bound is 4294964296. A tick from there up to 4294967295 is close
      // enough to the wrap.
      if (tick >= 0u - millis) return true;
      // The clock starts in the upper half of its range, so a value in the lower half means it has
      // passed 0. Values between the two bounds are still too early and lead to another poll.
      if (tick < 0x80000000u) return false;  // wrapped already
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "the plugin's clock did not come near the wrap";
  return false;
}

std::vector<std::string> HostProcess::control(const std::string& command) {
  std::string error;
  std::vector<std::string> data = exchange(control_.get(), command, &error);
  if (!error.empty())
    ADD_FAILURE() << "operator '" << command << "': " << error;
  return data;
}

std::string HostProcess::controlError(const std::string& command) {
  std::string error;
  exchange(control_.get(), command, &error);
  if (error.empty()) ADD_FAILURE() << "operator '" << command << "' succeeded";
  return error;
}

bool HostProcess::tryControl(const std::string& command, std::string* error) {
  // Clears what an earlier call may have left, since the result is judged by this string alone.
  error->clear();
  exchange(control_.get(), command, error);
  return error->empty();
}

void HostProcess::controlBatch(const std::vector<std::string>& commands) {
  std::string joined;
  for (const std::string& command : commands) joined += command + "\n";
  if (control_ == nullptr || !control_->send(joined)) {
    ADD_FAILURE() << "control connection lost";
    return;
  }
  for (const std::string& command : commands) {
    std::string error;
    // Answers come back in the order of the commands, so each read belongs to the command of this
    // round.
    exchange(control_.get(), "", &error);
    if (!error.empty()) {
      ADD_FAILURE() << "operator '" << command << "': " << error;
      return;
    }
  }
}

void HostProcess::controlLater(const std::string& command) {
  std::string error;
  // The second connection is kept for later calls until the host exits or is killed. It is
  // separate so that control() can still answer a message box while the command on this one is
  // waiting.
  if (laterControl_ == nullptr) {
    laterControl_ = quayclient::Connection::open("127.0.0.1", controlPort_,
                                                 kReplyTimeoutMs, &error);
  }
  if (laterControl_ == nullptr ||
      !laterControl_->send("status\n" + command + "\n")) {
    ADD_FAILURE() << "second control connection: " << error;
    return;
  }
  laterCommand_ = command;
  // Takes the answer to `status` off the connection. Left there, it would be returned by
  // awaitLater() as the answer to the command.
  exchange(laterControl_.get(), "", &error);
  if (!error.empty()) ADD_FAILURE() << "operator 'status': " << error;
}

std::vector<std::string> HostProcess::awaitLater() {
  std::string error;
  std::vector<std::string> data = exchange(laterControl_.get(), "", &error);
  if (!error.empty()) {
    ADD_FAILURE() << "operator '" << laterCommand_ << "': " << error;
  }
  return data;
}

// Each call asks the host for its log anew, so the result covers what has been logged by now, in
// log order.
std::vector<std::string> HostProcess::callsContaining(std::string_view needle) {
  std::vector<std::string> found;
  for (std::string& line : calls()) {
    if (line.find(needle) != std::string::npos) found.push_back(line);
  }
  return found;
}

std::vector<MessageBoxCall> HostProcess::messageBoxes() {
  std::vector<MessageBoxCall> found;
  for (const std::string& line : calls()) {
    if (auto call = parseMessageBoxCall(line)) found.push_back(*call);
  }
  return found;
}

std::vector<std::vector<std::string>> HostProcess::openPrompts() {
  std::vector<std::vector<std::string>> boxes;
  for (const std::string& line : control("prompts")) {
    boxes.push_back(splitFields(line));
  }
  return boxes;
}

std::vector<std::vector<std::string>> HostProcess::awaitOpenPrompts(
    size_t count) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(kReplyTimeoutMs);
  std::vector<std::vector<std::string>> boxes = openPrompts();
  // Looks once before checking the time, so boxes already open are returned without a pause. The
  // result can hold more than `count` boxes.
  while (boxes.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    boxes = openPrompts();
  }
  return boxes;
}

std::string promptText(std::string_view name) {
  return "A process is attempting to communicate with Quayport:\r\n" +
         std::string(name) +
         "\r\n\r\nYou will only be prompted once, so please select "
         "carefully!\r\nDo you wish to allow this?";
}

int startFloor(ChildProcess* floor) {
  constexpr std::string_view kListeningBanner = "quayfloor: listening on ";
  std::string error;
  std::vector<std::string> command = quayfloorCommand();
  command.insert(command.end(), {"--port", "0", "--time-limit", "1200"});
  EXPECT_TRUE(floor->start(command, "", &error)) << error;
  // Waits for a line end rather than for the banner, so that the port's digits are complete when
  // they are parsed.
  if (!floor->waitForOutput("\n", kStartTimeoutMs)) {
    ADD_FAILURE() << "quayfloor did not start: " << floor->errors();
    return 0;
  }
  std::string out = floor->output();
  size_t at = out.find(kListeningBanner);
  if (at == std::string::npos) return 0;
  size_t colon = out.find(':', at + kListeningBanner.size());
  return std::atoi(out.c_str() + colon + 1);
}

}  // namespace e2e
