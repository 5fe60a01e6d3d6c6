#include "tools/quaybench/responsive.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/client/connection.h"
#include "tools/quaybench/closed_loop.h"
#include "tools/quaybench/sockets.h"
#include "tools/quaybench/stats.h"

namespace quaybench {
namespace {

enum ExitCode { kExitOk = 0, kExitConnection = 2 };

constexpr int kLevels[] = {0, 1, 50, 1000};
constexpr int kSubscribers = 1000;
constexpr int kShellTimerMs = 10;
constexpr int kStreamPeriodMs = 50;
constexpr int kReconfigureRepeats = 3;
constexpr int kReplyTimeoutMs = 10000;
constexpr int kOpenLimitMs = 120000;
constexpr auto kWarmup = std::chrono::milliseconds(300);
constexpr auto kWindow = std::chrono::milliseconds(2000);
constexpr char kStreamBroam[] = "@bench.stream";
// What the floor sends to every other connection in the reconfigure's stead.
constexpr char kFloorFanOut[] = "@[BB_RECONFIGURE]";
// The rows of the goals table.
constexpr int kFramedSubscribers = 200;
constexpr int kFramedBroams = 2730;  // "@x" and its NUL: one 8 KiB write
constexpr int kNotifiedClients = 1000;
constexpr int kProbes = 200;
constexpr char kProbeBroam[] = "@bench.probe";
constexpr char kPromptName[] = "bench-prompt";
constexpr char kFloodName[] = "bench-flood";  // stored on the prompt host
constexpr auto kKeyPressAfter = std::chrono::milliseconds(500);
constexpr int kPromptLimitMs = 60000;
// A goals-table measure whose event did not come within kPromptLimitMs (a
// reply, for the framed write).
constexpr double kNotWithinLimit = -2;

using Ms = std::chrono::milliseconds;

// The median of what was measured; -1 (printed "n/a") when nothing was.
double measuredMedian(const std::vector<double>& samples) {
  return samples.empty() ? -1 : median(samples);
}

// One line of `shell`: "timer COUNT gap US mean US".
struct ShellLine {
  // -1 means that no such line was read, while 0 is a real answer: nothing came during the window.
  long long count = -1;
  double longestMs = -1;
  double meanMs = -1;
};

struct ShellReport {
  ShellLine timer;
  ShellLine posted;
};

// The host's operator endpoint.
class Operator {
 public:
  bool open(const std::string& host, int port, std::string* error) {
    connection_ =
        quayclient::Connection::open(host, port, kReplyTimeoutMs, error);
    return connection_ != nullptr;
  }

  // Runs one command; its data lines without "- ". False unless "ok" ends it.
  bool run(const std::string& command, std::vector<std::string>* data) {
    if (!connection_->send(command + "\n")) return false;
    // Reads on to the first line without "- ", even when data is null, so that the whole reply is
    // consumed and the next command does not meet leftover lines.
    for (;;) {
      std::string line;
      if (connection_->readText(kReplyTimeoutMs, &line, '\n') !=
          quayclient::ReadStatus::kText) {
        return false;
      }
      if (line.rfind("- ", 0) == 0) {
        // The line still ends in its newline, so three characters go: "- abc\n" is 6 long, and
        // substr(2, 3) leaves "abc".
        if (data) data->push_back(line.substr(2, line.size() - 3));
        continue;
      }
      return line == "ok\n";
    }
  }

  // Callers pass true at the start of a window and ignore the result, then false at its end to
  // read the figures. If the command fails, every field of the report stays at -1.
  ShellReport shell(bool clear) {
    std::vector<std::string> lines;
    ShellReport report;
    if (!run(clear ? "shell clear" : "shell", &lines)) return report;
    for (const std::string& line : lines) {
      std::istringstream fields(line);
      std::string what, unit, meanWord;
      ShellLine parsed;
      long long longestUs = 0, meanUs = 0;
      // A line of another shape is skipped. "timer 200 gap 10400 mean 10010" gives a count of 200,
      // longestMs 10.4 and meanMs 10.01.
      if (!(fields >> what >> parsed.count >> unit >> longestUs >> meanWord >>
            meanUs)) {
        continue;
      }
      parsed.longestMs = longestUs / 1000.0;
      parsed.meanMs = meanUs / 1000.0;
      if (what == "timer") report.timer = parsed;
      if (what == "posted") report.posted = parsed;
    }
    return report;
  }

 private:
  std::unique_ptr<quayclient::Connection> connection_;
};

// A bro@m every kStreamPeriodMs until destroyed.
class BroamStream {
 public:
  // send runs on this object's own thread, so it must not use a connection that another thread is
  // using. The first false from it ends the stream.
  explicit BroamStream(std::function<bool()> send)
      : thread_([this, send = std::move(send)] {
          while (!stop_.load()) {
            if (!send()) return;
            std::this_thread::sleep_for(Ms(kStreamPeriodMs));
          }
        }) {}
  ~BroamStream() {
    // The thread sees the flag only after its current send and pause, so destruction can take 50
    // ms or more. Whatever send refers to has to live until the join returns.
    stop_ = true;
    thread_.join();
  }
  // The running thread holds this object's address, so the object must stay where it is.
  BroamStream(const BroamStream&) = delete;
  BroamStream& operator=(const BroamStream&) = delete;

 private:
  // Must stay declared before thread_: members are initialized in this order, and the thread reads
  // the flag as soon as it starts.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct LoadMeasure {
  // -1 marks what was not measured, as with the floor when --floor-port is absent and with every
  // load at level 0.
  double perSecond = -1;
  double longestWaitMs = -1;
  long lost = 0;
};

struct Level {
  ShellReport shell;
  // hostTimer: with the shell's timer running; the others with nothing of
  // the shell's waiting.
  LoadMeasure host, hostTimer, hostStream, floor, floorStream;
};

// The measures the goals table shows beside their goals.
struct Goals {
  double framedGapMs = -1;
  double afterNotificationP99Ms = -1;
  double promptClosedS = -1;
  double keyWaitMs = -1;
};

struct Reconfigure {
  std::vector<double> longestGapMs;
  std::vector<double> lastArrivalMs;
  // The floor sending one text to as many connections (its '@' fan-out).
  std::vector<double> floorLastArrivalMs;
  long missing = 0;
};

class Responsive {
 public:
  // Keeps a reference, so options must outlive this object. The floor is looked for on the host's
  // address, since only its port has an option.
  explicit Responsive(const Options& options) : options_(options) {
    host_ = {"host", options.host, options.port, options.pid};
    floor_ = {"floor", options.host, options.floorPort, options.floorPid};
  }

  int run() {
    std::string error;
    if (!operator_.open(options_.host, options_.controlPort, &error) ||
        !streamOperator_.open(options_.host, options_.controlPort, &error)) {
      std::fprintf(stderr, "quaybench: the host's control endpoint: %s\n",
                   error.c_str());
      return kExitConnection;
    }
    for (int count : kLevels) {
      if (!measureLevel(count)) break;
    }
    measureReconfigure();
    measureFloorFanOut();
    measureFramedWrite();
    measureAfterNotification();
    measurePrompt();
    print();
    printGoals();
    return kExitOk;
  }

 private:
  void progress(const std::string& text) const {
    std::fprintf(stderr, "quaybench responsive: %s\n", text.c_str());
  }

  void setShellTimer(bool on) {
    operator_.run(on ? "timer " + std::to_string(kShellTimerMs) : "timer 0",
                  nullptr);
  }

  bool open(const Target& target, int count, std::vector<int>* fds) {
    // Leaves *fds empty, which load() takes as a window without clients.
    if (count == 0) return true;
    OpenOptions options;
    options.deadline = Clock::now() + Ms(kOpenLimitMs);
    OpenResult opened =
        openConnections(target, count, options_.command, options, sequence_);
    // Moves past this call's share of numbers, so that the next call starts on new ones: 50
    // connections with 2 retries advance it by 52.
    sequence_ += count + opened.retries;
    *fds = opened.fds;
    if (opened.failed > 0) {
      progress(target.label + ": " + std::to_string(opened.failed) +
               " connections failed: " + opened.error);
    }
    return opened.failed == 0;
  }

  // The closed loop over `fds` for a window after a warm-up; `atStart` runs
  // once the warm-up is over, `atEnd` before the loop stops.
  LoadMeasure load(const std::vector<int>& fds,
                   const std::function<void()>& atStart,
                   const std::function<void()>& atEnd) {
    // Stays at -1 when fds is empty. Both sleeps still run, which gives level 0 a window of the
    // same length for the shell's figures.
    LoadMeasure measure;
    std::unique_ptr<ClosedLoop> loop;
    if (!fds.empty()) {
      loop =
          std::make_unique<ClosedLoop>(fds, options_.command, options_.threads);
    }
    std::this_thread::sleep_for(kWarmup);
    // Runs before restartCount, so that requests answered during the hook's own round trip are not
    // counted.
    if (atStart) atStart();
    if (loop) loop->restartCount();
    std::this_thread::sleep_for(kWindow);
    if (loop) {
      measure.perSecond = loop->perSecond();
      measure.longestWaitMs = loop->longestWaitMs();
    }
    // The rates are read before the hook and the loop is stopped after it, so the hook sees the
    // shell while the clients are still busy.
    if (atEnd) atEnd();
    loop.reset();
    return measure;
  }

  LoadMeasure withHostStream(const std::vector<int>& fds) {
    // Starts ahead of the warm-up and is joined only after load() has its result, so the stream
    // spans the whole window.
    BroamStream stream([this] {
      return streamOperator_.run(std::string("broam ") + kStreamBroam, nullptr);
    });
    return load(fds, nullptr, nullptr);
  }

  LoadMeasure withFloorStream(const std::vector<int>& fds) {
    // On the floor an extra client sends the stream's text itself, where the host gets it through
    // its operator endpoint. That client is not in fds, so the closed loop does not drive it.
    std::vector<int> trigger;
    if (!open(floor_, 1, &trigger)) return {};
    LoadMeasure measure;
    {
      // The inner block joins the stream's thread before closeAll. Otherwise the thread could
      // still send on a closed descriptor, or on one that had been reused.
      BroamStream stream(
          [&trigger] { return sendAll(trigger[0], kStreamBroam); });
      measure = load(fds, nullptr, nullptr);
    }
    closeAll(&trigger);
    return measure;
  }

  bool measureLevel(int count) {
    // Created before the connections are opened, so a level that fails to open still has its row
    // in the tables.
    Level& level = levels_[count];
    std::vector<int> fds;
    if (!open(host_, count, &fds)) return false;
    if (count > 0) level.host = load(fds, nullptr, nullptr);
    setShellTimer(true);
    level.hostTimer = load(
        fds, [this] { operator_.shell(true); },
        [this, &level] { level.shell = operator_.shell(false); });
    // Off again before the next window, because hostStream is compared with host, which ran
    // without the timer.
    setShellTimer(false);
    if (count > 0) level.hostStream = withHostStream(fds);
    // The host's clients go before the floor's are opened, so that the two sets do not load the
    // machine together.
    closeAll(&fds);
    progress(std::to_string(count) + " busy clients: longest timer gap " +
             formatNumber(level.shell.timer.longestMs, 1) + " ms, host " +
             formatNumber(level.host.perSecond, 0) + " replies/s, " +
             formatNumber(level.hostTimer.perSecond, 0) + " with the timer");
    if (count == 0 || options_.floorPort == 0) return true;
    // A floor that cannot be opened costs only its own columns; returning true lets the higher
    // levels go on.
    if (!open(floor_, count, &fds)) return true;
    level.floor = load(fds, nullptr, nullptr);
    level.floorStream = withFloorStream(fds);
    closeAll(&fds);
    return true;
  }

  // Waits until every connection has received one text that begins with
  // `mark`; the milliseconds from `start`, -1 when some did not in time.
  double awaitNotification(const std::vector<int>& fds, char mark,
                           Clock::time_point start, long* missing) {
    int epoll = epoll_create1(EPOLL_CLOEXEC);
    for (int fd : fds) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
    }
    size_t waiting = fds.size();
    Clock::time_point deadline = start + Ms(kReplyTimeoutMs);
    Clock::time_point last = start;
    epoll_event ready[256];
    while (waiting > 0 && Clock::now() < deadline) {
      int count = epoll_wait(epoll, ready, 256, 50);
      for (int i = 0; i < count; ++i) {
        char buffer[4096];
        ssize_t got = recv(ready[i].data.fd, buffer, sizeof buffer, 0);
        if (got <= 0 || buffer[0] != mark) continue;
        epoll_ctl(epoll, EPOLL_CTL_DEL, ready[i].data.fd, nullptr);
        --waiting;
        last = Clock::now();
      }
    }
    close(epoll);
    *missing += static_cast<long>(waiting);
    return waiting == 0
               ? std::chrono::duration<double, std::milli>(last - start).count()
               : -1;
  }

  void measureReconfigure() {
    std::vector<int> fds;
    if (!open(host_, kSubscribers, &fds)) return;
    for (int fd : fds) sendAll(fd, "Subscribe(\"BB_RECONFIGURE\")");
    std::this_thread::sleep_for(Ms(500));  // one read each: keep them apart
    setShellTimer(true);
    for (int repeat = 0; repeat < kReconfigureRepeats; ++repeat) {
      operator_.shell(true);
      Clock::time_point start = Clock::now();
      operator_.run("reconfigure", nullptr);
      double lastMs = awaitNotification(fds, '[', start, &reconfigure_.missing);
      std::this_thread::sleep_for(Ms(5 * kShellTimerMs));
      ShellReport report = operator_.shell(false);
      reconfigure_.longestGapMs.push_back(report.timer.longestMs);
      reconfigure_.lastArrivalMs.push_back(lastMs);
      std::this_thread::sleep_for(Ms(200));  // the listeners' rebuild
    }
    setShellTimer(false);
    closeAll(&fds);
    progress("reconfigure to " + std::to_string(kSubscribers) + " done");
  }

  // The floor's counterpart of the reconfigure: one text sent to as many
  // connections in a plain loop, from the moment its trigger is sent.
  void measureFloorFanOut() {
    if (options_.floorPort == 0) return;
    std::vector<int> fds, trigger;
    if (!open(floor_, kSubscribers, &fds) || !open(floor_, 1, &trigger)) {
      closeAll(&fds);
      return;
    }
    for (int repeat = 0; repeat < kReconfigureRepeats; ++repeat) {
      Clock::time_point start = Clock::now();
      if (!sendAll(trigger[0], kFloorFanOut)) break;
      reconfigure_.floorLastArrivalMs.push_back(awaitNotification(
          fds, kFloorFanOut[0], start, &reconfigure_.missing));
      std::this_thread::sleep_for(Ms(200));
    }
    closeAll(&trigger);
    closeAll(&fds);
  }

  std::unique_ptr<quayclient::Connection> connect() {
    std::string error;
    auto connection = quayclient::Connection::open(options_.host, options_.port,
                                                   kReplyTimeoutMs, &error);
    if (!connection) progress("a connection failed: " + error);
    return connection;
  }

  // The next text that is not a notification; false when none came.
  static bool readReply(quayclient::Connection& connection, std::string* text) {
    for (;;) {
      if (connection.readText(kReplyTimeoutMs, text) !=
          quayclient::ReadStatus::kText) {
        return false;
      }
      if (!text->empty() && (*text)[0] != '@' && (*text)[0] != '[') {
        return true;
      }
    }
  }

  // One framed write of bro@ms, each to every subscriber, with the shell's
  // timer running: the longest gap between two of its timer messages.
  void measureFramedWrite() {
    std::vector<int> fds;
    if (!open(host_, kFramedSubscribers, &fds)) return;
    auto sender = connect();
    std::string text;
    if (sender && sender->send(std::string("Framing(\"NUL\")") + '\0') &&
        readReply(*sender, &text)) {
      std::string bytes;
      for (int i = 0; i < kFramedBroams; ++i) bytes += std::string("@x") + '\0';
      // Started again after the clear, so that the first gap counts from
      // here: a write that freezes the thread shows as that first gap.
      operator_.shell(true);
      setShellTimer(true);
      sender->send(bytes);
      int texts = 0;
      // Without turns the whole write is one piece of work: the first
      // reply may take many seconds.
      while (texts < 2 * kFramedBroams &&
             sender->readText(kPromptLimitMs, &text) ==
                 quayclient::ReadStatus::kText) {
        ++texts;
      }
      std::this_thread::sleep_for(Ms(5 * kShellTimerMs));
      goals_.framedGapMs = texts == 2 * kFramedBroams
                               ? operator_.shell(false).timer.longestMs
                               : kNotWithinLimit;
      setShellTimer(false);
    }
    sender.reset();
    closeAll(&fds);
    progress("framed write to " + std::to_string(kFramedSubscribers) +
             " subscribers done");
  }

  // A command sent the moment a notification arrived, while 1000 clients
  // keep the plugin busy and the shell's timer runs: its round trip, p99.
  void measureAfterNotification() {
    std::vector<int> fds;
    if (!open(host_, kNotifiedClients, &fds)) return;
    auto probe = connect();
    std::vector<double> samples;
    if (probe) {
      auto loop =
          std::make_unique<ClosedLoop>(fds, options_.command, options_.threads);
      setShellTimer(true);
      std::this_thread::sleep_for(kWarmup);
      std::string text;
      for (int i = 0; i < kProbes; ++i) {
        if (!streamOperator_.run(std::string("broam ") + kProbeBroam,
                                 nullptr)) {
          break;
        }
        do {
          if (probe->readText(kReplyTimeoutMs, &text) !=
              quayclient::ReadStatus::kText) {
            text.clear();
            break;
          }
        } while (text != std::string(kProbeBroam) + '\0');
        if (text.empty()) break;
        Clock::time_point sent = Clock::now();
        if (!probe->send("GetBBVersion()") || !readReply(*probe, &text)) break;
        samples.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - sent)
                .count());
      }
      setShellTimer(false);
      loop.reset();
    }
    if (static_cast<int>(samples.size()) == kProbes) {
      goals_.afterNotificationP99Ms = percentiles(&samples).p99;
    }
    probe.reset();
    closeAll(&fds);
    progress("commands after a notification done");
  }

  // A prompt due after 2 s (the host's promptSeconds) while one client
  // floods and the shell's timer runs, the desktop user pressing a key
  // after 0.5 s: when the prompt closed, and how long the key waited.
  void measurePrompt() {
    if (options_.promptPort == 0 || options_.promptControlPort == 0) return;
    Operator promptOperator;
    std::string error, text;
    auto open = [this, &error] {
      return quayclient::Connection::open(options_.host, options_.promptPort,
                                          kReplyTimeoutMs, &error);
    };
    auto prompted = open();
    auto flooder = open();
    if (!promptOperator.open(options_.host, options_.promptControlPort,
                             &error) ||
        !prompted || !flooder ||
        !flooder->send(std::string("AUTHORIZE ") + kFloodName) ||
        !readReply(*flooder, &text)) {
      progress("the prompt host: " + error);
      return;
    }
    if (!flooder->send(std::string("Framing(\"NUL\")") + '\0') ||
        !readReply(*flooder, &text)) {
      return;
    }
    std::atomic<bool> stop{false};
    std::thread flood([&] { floodWithoutPause(flooder->fd(), stop); });
    promptOperator.run("timer " + std::to_string(kShellTimerMs), nullptr);
    std::this_thread::sleep_for(kWarmup);
    Clock::time_point start = Clock::now();
    if (prompted->send(std::string("AUTHORIZE ") + kPromptName)) {
      std::this_thread::sleep_for(kKeyPressAfter);
      promptOperator.shell(true);
      promptOperator.run("input", nullptr);
      if (prompted->readText(kPromptLimitMs, &text) ==
          quayclient::ReadStatus::kText) {
        goals_.promptClosedS =
            std::chrono::duration<double>(Clock::now() - start).count();
      } else {
        goals_.promptClosedS = kNotWithinLimit;
      }
      std::vector<std::string> lines;
      promptOperator.run("shell", &lines);
      for (const std::string& line : lines) {
        std::istringstream fields(line);
        std::string what, unit;
        long long count = 0, waitUs = 0;
        if (fields >> what >> count >> unit >> waitUs && what == "input") {
          goals_.keyWaitMs = count > 0 ? waitUs / 1000.0 : kNotWithinLimit;
        }
      }
    }
    stop = true;
    flood.join();
    promptOperator.run("timer 0", nullptr);
    progress("prompt while a client floods done");
  }

  // Sends framed GetBBVersion() texts as fast as the socket takes them,
  // never waiting for a reply (the replies are read and dropped), so that
  // the socket always has bytes, until `stop`.
  static void floodWithoutPause(int fd, const std::atomic<bool>& stop) {
    std::string chunk;
    for (int i = 0; i < 64; ++i) chunk += std::string("GetBBVersion()") + '\0';
    char buffer[65536];
    size_t sent = 0;
    while (!stop.load()) {
      pollfd watch{fd, POLLIN | POLLOUT, 0};
      if (poll(&watch, 1, 100) < 0) return;
      if ((watch.revents & (POLLERR | POLLHUP)) != 0) return;
      if ((watch.revents & POLLIN) != 0 &&
          recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) == 0) {
        return;
      }
      if ((watch.revents & POLLOUT) != 0) {
        ssize_t got = send(fd, chunk.data() + sent, chunk.size() - sent,
                           MSG_DONTWAIT | MSG_NOSIGNAL);
        if (got > 0) sent = (sent + static_cast<size_t>(got)) % chunk.size();
      }
    }
  }

  static std::string limitedNumber(double value, int decimals) {
    if (value == kNotWithinLimit) {
      return "not within " + std::to_string(kPromptLimitMs / 1000) + " s";
    }
    return formatNumber(value, decimals);
  }

  void printGoals() const {
    const Level* busiest = nullptr;
    auto found = levels_.find(kNotifiedClients);
    if (found != levels_.end()) busiest = &found->second;
    std::printf("\n| measure | host | goal |\n|---|---:|---:|\n");
    std::printf(
        "| reconfigure until the last of %d subscribers has it, the shell's "
        "timer running (ms; the floor's fan-out %s) | %s | <= 50 |\n",
        kSubscribers,
        formatNumber(measuredMedian(reconfigure_.floorLastArrivalMs), 1)
            .c_str(),
        formatNumber(measuredMedian(reconfigure_.lastArrivalMs), 1).c_str());
    std::printf(
        "| longest timer gap, one 8 KiB framed write of bro@ms to %d "
        "subscribers (ms) | %s | <= 30 |\n",
        kFramedSubscribers, limitedNumber(goals_.framedGapMs, 1).c_str());
    std::printf(
        "| replies/s with the shell's 10 ms timer running / without, %d "
        "connections | %s | >= 0.8 |\n",
        kNotifiedClients,
        busiest
            ? formatRatio(busiest->hostTimer.perSecond, busiest->host.perSecond)
                  .c_str()
            : "-");
    std::printf(
        "| command right after a notification, %d busy clients, the shell's "
        "timer running, p99 (ms) | %s | <= 10 |\n",
        kNotifiedClients,
        formatNumber(goals_.afterNotificationP99Ms, 1).c_str());
    std::printf(
        "| prompt due after 2 s, one client flooding: closed after (s) | %s | "
        "<= 3 |\n",
        limitedNumber(goals_.promptClosedS, 2).c_str());
    std::printf(
        "| the same: a key press after 0.5 s waited (ms) | %s | <= 100 |\n",
        limitedNumber(goals_.keyWaitMs, 1).c_str());
    std::fflush(stdout);
  }

  void print() const {
    std::printf(
        "The shell's own 10 ms timer while clients keep the plugin busy "
        "(closed loop, %d client threads; one window of %.1f s each):\n\n",
        options_.threads, kWindow.count() / 1000.0);
    std::printf(
        "| busy clients | host replies/s, nothing waiting | host replies/s, "
        "timer running | longest timer gap (ms) | timer messages/s | posted "
        "message wait, mean (ms) | posted message wait, longest (ms) "
        "|\n|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const auto& [count, level] : levels_) {
      double perSecond =
          level.shell.timer.count < 0
              ? -1
              : level.shell.timer.count / (kWindow.count() / 1000.0);
      std::printf("| %d | %s | %s | %s | %s | %s | %s |\n", count,
                  formatNumber(level.host.perSecond, 0).c_str(),
                  formatNumber(level.hostTimer.perSecond, 0).c_str(),
                  level.shell.timer.count == 0
                      ? "none came"
                      : formatNumber(level.shell.timer.longestMs, 1).c_str(),
                  formatNumber(perSecond, 0).c_str(),
                  formatNumber(level.shell.posted.meanMs, 2).c_str(),
                  formatNumber(level.shell.posted.longestMs, 2).c_str());
    }
    std::printf(
        "\nThroughput (replies/s, nothing of the shell's waiting) and the "
        "longest wait for a reply, without and with a bro@m every %d ms to "
        "every client:\n\n",
        kStreamPeriodMs);
    std::printf(
        "| clients | floor | host | host/floor | floor, bro@ms | host, "
        "bro@ms | host/floor | longest wait, floor, bro@ms (ms) | longest "
        "wait, host, bro@ms (ms) |\n|---:|---:|---:|---:|---:|---:|---:|---:|"
        "---:|\n");
    for (const auto& [count, level] : levels_) {
      if (count == 0) continue;
      std::printf(
          "| %d | %s | %s | %s | %s | %s | %s | %s | %s |\n", count,
          formatNumber(level.floor.perSecond, 0).c_str(),
          formatNumber(level.host.perSecond, 0).c_str(),
          formatRatio(level.host.perSecond, level.floor.perSecond).c_str(),
          formatNumber(level.floorStream.perSecond, 0).c_str(),
          formatNumber(level.hostStream.perSecond, 0).c_str(),
          formatRatio(level.hostStream.perSecond, level.floorStream.perSecond)
              .c_str(),
          formatNumber(level.floorStream.longestWaitMs, 2).c_str(),
          formatNumber(level.hostStream.longestWaitMs, 2).c_str());
    }
    std::printf(
        "\n| reconfigure to %d subscribers (median of %d) | host | floor, one "
        "text to each | host/floor |\n|---|---:|---:|---:|\n",
        kSubscribers, kReconfigureRepeats);
    std::printf("| longest timer gap meanwhile (ms) | %s | - | - |\n",
                formatNumber(median(reconfigure_.longestGapMs), 1).c_str());
    double hostMs = measuredMedian(reconfigure_.lastArrivalMs);
    double floorMs = measuredMedian(reconfigure_.floorLastArrivalMs);
    std::printf("| until the last subscriber has it (ms) | %s | %s | %s |\n",
                formatNumber(hostMs, 1).c_str(),
                formatNumber(floorMs, 1).c_str(),
                formatRatio(hostMs, floorMs).c_str());
    if (reconfigure_.missing > 0) {
      std::printf("\n%ld notifications did not arrive in time.\n",
                  reconfigure_.missing);
    }
    std::fflush(stdout);
  }

  const Options& options_;
  Target host_, floor_;
  Operator operator_, streamOperator_;
  long sequence_ = 0;
  std::map<int, Level> levels_;
  Reconfigure reconfigure_;
  Goals goals_;
};

}  // namespace

int runResponsive(const Options& options) {
  Responsive responsive(options);
  return responsive.run();
}

}  // namespace quaybench
