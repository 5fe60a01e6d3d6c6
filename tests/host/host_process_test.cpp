// Runs the built quayhost with the real plugin module, each test in a
// directory of its own with a private copy of the module and its settings
// file, and checks that it starts, answers and stops cleanly.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace quayhost {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(20);

// Reads lines from a descriptor, waiting at most until a deadline.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line (without LF), or nullopt at end of input or time-out.
  std::optional<std::string> next() {
    auto deadline = Clock::now() + kPatience;
    for (;;) {
      size_t lf = buffer_.find('\n');
      if (lf != std::string::npos) {
        std::string line = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd watched = {fd_, POLLIN, 0};
      if (poll(&watched, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      ssize_t got = read(fd_, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(got));
    }
  }

  // Lines up to and including the first that begins with `prefix`; the last
  // element is empty when none came.
  std::vector<std::string> until(const std::string& prefix) {
    std::vector<std::string> lines;
    while (auto line = next()) {
      lines.push_back(*line);
      if (line->rfind(prefix, 0) == 0) return lines;
    }
    lines.push_back("");
    return lines;
  }

  // One reply: data lines and the closing ok/error line.
  std::vector<std::string> reply() {
    std::vector<std::string> lines;
    while (auto line = next()) {
      lines.push_back(*line);
      if (*line == "ok" || line->rfind("error: ", 0) == 0) break;
    }
    return lines;
  }

 private:
  int fd_;
  std::string buffer_;
};

class HostProcess {
 public:
  HostProcess(const TempDir& dir, std::vector<std::string> arguments) {
    int input[2], output[2];
    if (pipe(input) != 0 || pipe(output) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(input[0], STDIN_FILENO);
      dup2(output[1], STDOUT_FILENO);
      close(input[1]);
      close(output[0]);
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      std::string program = QUAYHOST_PATH;
      argv.push_back(program.data());
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(input[0]);
    close(output[1]);
    stdin_ = input[1];
    stdout_ = output[0];
    out_.emplace(stdout_);
  }

  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  ~HostProcess() {
    closeInput();
    if (stdout_ >= 0) close(stdout_);
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void send(const std::string& text) {
    ASSERT_EQ(write(stdin_, text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
  }
  void closeInput() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }
  void signal(int number) { kill(pid_, number); }
  LineReader& out() { return *out_; }

  // The exit status, or -1 when the process did not exit in time (or was
  // killed by a signal).
  int wait() {
    auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(10000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  bool exited_ = false;
  std::optional<LineReader> out_;
};

// A loopback TCP connection to the host's control endpoint.
class ControlClient {
 public:
  explicit ControlClient(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address),
                         sizeof address) == 0;
    reader_.emplace(fd_);
  }
  ~ControlClient() { close(fd_); }
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;
  bool connected() const { return connected_; }
  std::vector<std::string> ask(const std::string& line) {
    std::string text = line + "\n";
    if (::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(text.size())) {
      return {};
    }
    return reader_->reply();
  }

 private:
  int fd_;
  bool connected_ = false;
  std::optional<LineReader> reader_;
};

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

class HostProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(QUAYPORT_MODULE_PATH, module);
    // Port 0: the plugin listens on a free port, so tests run in parallel.
    dir.write("Quayport.rc", "Quayport.port: 0\n");
  }

  std::vector<std::string> withPlugin(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--plugin", "Quayport.so"});
    return arguments;
  }

  // Starts with a control endpoint and returns its port (0 on failure).
  int startWithControl(std::optional<HostProcess>* host,
                       std::vector<std::string> arguments) {
    arguments.push_back("--control");
    arguments.push_back("127.0.0.1:0");
    host->emplace(dir, withPlugin(arguments));
    std::string line = (*host)->out().until("quayhost: control on ").back();
    size_t colon = line.rfind(':');
    return colon == std::string::npos ? 0 : std::stoi(line.substr(colon + 1));
  }

  // Starts the host with the console and a control endpoint, waits until
  // the plugin has started and connects `client` to the endpoint.
  void startServing(std::optional<HostProcess>* host,
                    std::optional<ControlClient>* client) {
    int port = startWithControl(host, {"--prompt", "no"});
    ASSERT_GT(port, 0);
    ASSERT_EQ((*host)->out().until("quayhost: plugin started").back(),
              "quayhost: plugin started");
    client->emplace(port);
    ASSERT_TRUE((*client)->connected());
  }

  // Starts the host with a "bind" value on a busy port, so that the plugin's
  // bind-failure box opens inside beginPlugin, and connects to the control
  // endpoint. Returns the reply to `prompts` once the box is listed.
  std::vector<std::string> startWithBindFailurePrompt(
      const BusyPort& busy, std::optional<HostProcess>* host,
      std::optional<ControlClient>* client) {
    dir.write("Quayport.rc",
              "Quayport.bind: 127.0.0.1:" + std::to_string(busy.port()) + "\n");
    int port = startWithControl(host, {"--no-console", "--prompt", "ask"});
    if (port <= 0) return {};
    client->emplace(port);
    if (!(*client)->connected()) return {};
    std::vector<std::string> prompts;
    for (int tries = 0; tries < 200; ++tries) {
      prompts = (*client)->ask("prompts");
      if (prompts.size() > 1) break;
      usleep(20000);
    }
    return prompts;
  }

  TempDir dir;
  std::string module = dir.file("Quayport.so");
};

TEST_F(HostProcessTest, StartsRegistersThePluginAndQuitsWithZero) {
  HostProcess host(dir, withPlugin({"--prompt", "no"}));
  EXPECT_EQ(host.out().until("quayhost: plugin started").back(),
            "quayhost: plugin started");
  host.send("status\n");
  std::vector<std::string> status = host.out().reply();
  ASSERT_EQ(status.size(), 4u);
  EXPECT_EQ(status[0], "- plugin started");
  EXPECT_EQ(status[1], "- windows 1");
  EXPECT_EQ(status[2].rfind("- main window ", 0), 0u) << status[2];
  EXPECT_EQ(status[3], "ok");
  host.send("quit\n");
  EXPECT_EQ(host.out().reply(), std::vector<std::string>{"ok"});
  EXPECT_EQ(host.out().until("quayhost: plugin stopped").back(),
            "quayhost: plugin stopped");
  EXPECT_EQ(host.wait(), 0);
}

TEST_F(HostProcessTest, StopsWithZeroOnSignalsAndEndOfInput) {
  for (int how : {SIGTERM, SIGINT, 0}) {
    HostProcess host(dir, withPlugin({"--prompt", "no"}));
    ASSERT_EQ(host.out().until("quayhost: plugin started").back(),
              "quayhost: plugin started");
    if (how != 0) {
      host.signal(how);
    } else {
      host.closeInput();
    }
    EXPECT_EQ(host.wait(), 0) << "stopped by " << (how ? how : -1);
  }
}

TEST_F(HostProcessTest, ControlEndpointAnswersAndQuits) {
  std::optional<HostProcess> host;
  int port = startWithControl(&host, {"--no-console"});
  ASSERT_GT(port, 0);
  ASSERT_EQ(host->out().until("quayhost: plugin started").back(),
            "quayhost: plugin started");
  ControlClient client(port);
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.ask("calls clear"), std::vector<std::string>{"ok"});
  EXPECT_EQ(client.ask("broam @Other.Plugin \"x\""),
            std::vector<std::string>{"ok"});
  EXPECT_EQ(client.ask("calls"),
            (std::vector<std::string>{
                "- Broadcast(\"@Other.Plugin \\\"x\\\"\")", "ok"}));
  EXPECT_EQ(client.ask("desktop 9"),
            std::vector<std::string>{"error: no desktop 9 (there are 4)"});
  EXPECT_EQ(client.ask("quit"), std::vector<std::string>{"ok"});
  EXPECT_EQ(host->wait(), 0);
}

TEST_F(HostProcessTest, APromptOpenDuringStartIsAnsweredOverControl) {
  BusyPort busy;
  std::optional<HostProcess> host;
  std::optional<ControlClient> client;
  ASSERT_EQ(startWithBindFailurePrompt(busy, &host, &client).size(), 2u);
  EXPECT_EQ(client->ask("answer ok"), std::vector<std::string>{"ok"});
  EXPECT_EQ(host->out().until("quayhost: plugin started").back(),
            "quayhost: plugin started");
  std::vector<std::string> calls = client->ask("calls");
  const std::string answered = ") = 1";  // IDOK
  bool logged = false;
  for (const std::string& line : calls) {
    logged = logged || (line.rfind("- MessageBox(", 0) == 0 &&
                        line.size() > answered.size() &&
                        line.compare(line.size() - answered.size(),
                                     answered.size(), answered) == 0);
  }
  EXPECT_TRUE(logged) << ::testing::PrintToString(calls);
  EXPECT_EQ(client->ask("quit"), std::vector<std::string>{"ok"});
  EXPECT_EQ(host->wait(), 0);
}

TEST_F(HostProcessTest, QuitWhileAPromptIsOpenStillEndsThePluginCleanly) {
  BusyPort busy;
  std::optional<HostProcess> host;
  std::optional<ControlClient> client;
  ASSERT_EQ(startWithBindFailurePrompt(busy, &host, &client).size(), 2u);
  EXPECT_EQ(client->ask("quit"), std::vector<std::string>{"ok"});
  EXPECT_EQ(host->out().until("quayhost: plugin stopped").back(),
            "quayhost: plugin stopped");
  EXPECT_EQ(host->wait(), 0);
}

// A burst of console lines runs one line per message, so that other
// messages are handled between them: a bro@m sent on the control endpoint
// once the burst has begun runs before the burst's last line. (Under a
// steady flow of messages the platform layer looks at the sockets every few
// dozen messages, so the burst is longer than that.)
TEST_F(HostProcessTest, ABurstOfConsoleLinesLeavesRoomForOtherMessages) {
  constexpr int kSleeps = 100;
  std::optional<HostProcess> host;
  std::optional<ControlClient> client;
  ASSERT_NO_FATAL_FAILURE(startServing(&host, &client));
  std::string burst = "calls clear\n";
  for (int i = 0; i < kSleeps; ++i) burst += "sleep 20\n";
  burst += "calls\n";
  host->send(burst);
  ASSERT_EQ(host->out().reply(), std::vector<std::string>{"ok"});
  EXPECT_EQ(client->ask("broam @Between.Lines"),
            std::vector<std::string>{"ok"});
  for (int i = 0; i < kSleeps; ++i) {
    ASSERT_EQ(host->out().reply(), std::vector<std::string>{"ok"});
  }
  std::vector<std::string> calls = host->out().reply();
  EXPECT_NE(
      std::find(calls.begin(), calls.end(), "- Broadcast(\"@Between.Lines\")"),
      calls.end())
      << "the control endpoint waited for the burst: "
      << ::testing::PrintToString(calls);
  EXPECT_EQ(client->ask("quit"), std::vector<std::string>{"ok"});
  EXPECT_EQ(host->wait(), 0);
}

// Console output that nobody reads never holds up the GUI thread: what the
// pipe and the host's queue cannot hold is dropped whole and counted, and
// once the output is read again one line says how much was lost.
TEST_F(HostProcessTest, UnreadConsoleOutputNeverBlocksTheHost) {
  constexpr int kHelps = 2000;  // about 2 MB of replies
  std::optional<HostProcess> host;
  std::optional<ControlClient> client;
  ASSERT_NO_FATAL_FAILURE(startServing(&host, &client));
  std::string burst;
  for (int i = 0; i < kHelps; ++i) burst += "help\n";
  // The last line makes a tenth desktop, which the control endpoint sees.
  burst += "desktops A,B,C,D,E,F,G,H,I,J\n";
  host->send(burst);
  std::vector<std::string> reply;
  for (auto deadline = Clock::now() + kPatience;
       reply != std::vector<std::string>{"ok"} && Clock::now() < deadline;
       usleep(20000)) {
    reply = client->ask("desktop 9");
    ASSERT_FALSE(reply.empty()) << "the host stopped answering";
  }
  ASSERT_EQ(reply, std::vector<std::string>{"ok"});

  std::string report = host->out().until("* dropped ").back();
  ASSERT_FALSE(report.empty()) << "no report of dropped lines";
  const std::string tail = " lines of output (standard output was not read)";
  ASSERT_GT(report.size(), tail.size() + 10);
  EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
  EXPECT_GT(std::stol(report.substr(10)), 0) << report;
  host->send("status\n");
  EXPECT_EQ(host->out().until("- plugin started").back(), "- plugin started");
  EXPECT_EQ(client->ask("quit"), std::vector<std::string>{"ok"});
  EXPECT_EQ(host->wait(), 0);
}

TEST_F(HostProcessTest, AMissingModuleExitsWithTwo) {
  std::filesystem::remove(module);
  HostProcess host(dir, withPlugin({}));
  EXPECT_EQ(host.wait(), 2);
}

}  // namespace
}  // namespace quayhost
