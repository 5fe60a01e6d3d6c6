/*
 * Measures how late the shell's timer and posted messages run on the host while clients send
 * requests in a closed loop, and what a steady bro@m does to throughput. Responsive::run opens two
 * operator connections, fills levels_ through measureLevel and reconfigure_ through
 * measureReconfigure, and prints the tables last. The levels share one kind of window, load(),
 * whose hooks let a caller clear and read the shell's figures at its edges. The shell's timer runs
 * only around the windows that need it, so the order of steps within a level matters.
 */
#include "tools/quaybench/responsive.h"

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

// Level 0 has no clients and shows the timer undisturbed. run() takes the levels in this order.
constexpr int kLevels[] = {0, 1, 50, 1000};
constexpr int kSubscribers = 1000;
constexpr int kShellTimerMs = 10;
constexpr int kStreamPeriodMs = 50;
constexpr int kReconfigureRepeats = 3;
// Also the connect limit for the operator connections, and the time awaitNotification allows all
// subscribers together.
constexpr int kReplyTimeoutMs = 10000;
constexpr int kOpenLimitMs = 120000;
constexpr auto kWarmup = std::chrono::milliseconds(300);
constexpr auto kWindow = std::chrono::milliseconds(2000);
constexpr char kStreamBroam[] = "@bench.stream";

using Ms = std::chrono::milliseconds;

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

struct Reconfigure {
  // Both lists get one entry for each repeat. An arrival entry is -1 when some subscriber went
  // without, and missing adds up over the repeats.
  std::vector<double> longestGapMs;
  std::vector<double> lastArrivalMs;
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
    // Two connections, because BroamStream runs commands from its own thread and its replies must
    // not mix with those to operator_.
    if (!operator_.open(options_.host, options_.controlPort, &error) ||
        !streamOperator_.open(options_.host, options_.controlPort, &error)) {
      std::fprintf(stderr, "quaybench: the host's control endpoint: %s\n",
                   error.c_str());
      return kExitConnection;
    }
    for (int count : kLevels) {
      // A level whose host connections fail ends the climb, but the reconfigure measurement and
      // the tables still follow and the status stays 0.
      if (!measureLevel(count)) break;
    }
    measureReconfigure();
    print();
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
  // '['; the milliseconds from `start`, -1 when some did not in time.
  double awaitNotification(const std::vector<int>& fds, Clock::time_point start,
                           long* missing) {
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
      // The 50 ms limit brings the loop back to the deadline check when nothing arrives, and -1
      // from an interrupted wait skips the inner loop.
      int count = epoll_wait(epoll, ready, 256, 50);
      for (int i = 0; i < count; ++i) {
        char buffer[4096];
        ssize_t got = recv(ready[i].data.fd, buffer, sizeof buffer, 0);
        // A text with another first byte is read and dropped, and its connection goes on waiting.
        if (got <= 0 || buffer[0] != '[') continue;
        // Leaves the set at its first match. A second text from the same connection would
        // otherwise lower waiting twice, and an unsigned count can wrap below zero.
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
      // Taken before the command is sent, so the arrival time includes the host's work up to its
      // "ok".
      Clock::time_point start = Clock::now();
      operator_.run("reconfigure", nullptr);
      double lastMs = awaitNotification(fds, start, &reconfigure_.missing);
      // Allows the 10 ms timer five more periods, 50 ms, before its figures are read.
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
      // A count of -1 is passed on as it is, since dividing it would print a false -0.5. In the 2
      // s window 200 messages make 100 a second, the full rate of a 10 ms timer.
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
      // Level 0 has no clients and so no throughput to set against the floor.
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
        "\n| reconfigure to %d subscribers (median of %d) | host "
        "|\n|---|---:|\n",
        kSubscribers, kReconfigureRepeats);
    std::printf("| longest timer gap meanwhile (ms) | %s |\n",
                formatNumber(median(reconfigure_.longestGapMs), 1).c_str());
    std::printf("| until the last subscriber has it (ms) | %s |\n",
                formatNumber(median(reconfigure_.lastArrivalMs), 1).c_str());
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
};

}  // namespace

int runResponsive(const Options& options) {
  Responsive responsive(options);
  return responsive.run();
}

}  // namespace quaybench
