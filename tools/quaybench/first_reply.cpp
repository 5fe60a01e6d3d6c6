/*
 * Measures how reliably fresh connections get their replies. Worker threads draw cycle numbers
 * from one atomic counter; each cycle opens a connection, sends the texts and counts the replies
 * up to the first failure. The outcome is added under a mutex to totals shared by the workers,
 * which are printed after all have been joined and decide the exit status. Texts go either one at
 * a time, each waiting for its reply, or all in a single write.
 */
#include "tools/quaybench/first_reply.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/client/connection.h"

namespace quaybench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kConnectTimeoutMs = 5000;
constexpr int kExitConnection = 2;
constexpr int kExitReplyLost = 3;
// Lost cycles described one by one on stderr, at most.
constexpr long kLostCyclesShown = 10;

// How one cycle ended.
struct CycleResult {
  bool connected = false;
  size_t replies = 0;  // replies that came, in order, before the first gap
  double connectMs = 0;
};

// The workers update this through record, which holds the mutex; runFirstReply reads the fields
// without it, after the joins.
struct Totals {
  std::mutex mutex;
  long cycles = 0;
  long connectFailures = 0;
  long firstLost = 0;  // not even the first reply came
  long laterLost = 0;  // the first came, a later one did not
  long replies = 0;
  std::string connectError;
};

void pauseMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool awaitReply(quayclient::Connection& connection, int timeoutMs) {
  std::string reply;
  return connection.readText(timeoutMs, &reply) ==
         quayclient::ReadStatus::kText;
}

// Each text, its NUL (the padding is no part of it) and padding to one read
// of the host's, all joined.
std::string paddedTexts(const std::vector<std::string>& texts) {
  std::string bytes;
  for (const std::string& text : texts) {
    bytes += text;
    bytes.push_back('\0');
    // Each text fills exactly kHostReadBytes: a 9-byte text takes its NUL and kHostReadBytes - 10
    // bytes of padding. A text of kHostReadBytes bytes would have its NUL cut off again by this
    // resize, which is why the limit here is one byte less.
    bytes.resize(bytes.size() + kHostReadBytes - text.size() - 1, 'x');
  }
  return bytes;
}

CycleResult runCycle(const Options& options,
                     const std::vector<std::string>& texts,
                     std::string* error) {
  CycleResult result;
  auto start = Clock::now();
  auto connection = quayclient::Connection::open(options.host, options.port,
                                                 kConnectTimeoutMs, error);
  if (connection == nullptr) return result;
  result.connected = true;
  result.connectMs =
      std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  pauseMs(options.delayMs);
  if (options.oneWrite) {
    if (!connection->send(paddedTexts(texts))) return result;
    while (result.replies < texts.size() &&
           awaitReply(*connection, options.timeoutMs)) {
      ++result.replies;
    }
    return result;
  }
  // Stopping at the first gap keeps replies equal to the index of the text that went unanswered.
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) pauseMs(options.pauseMs);
    if (!connection->send(texts[i]) ||
        !awaitReply(*connection, options.timeoutMs)) {
      return result;
    }
    ++result.replies;
  }
  return result;
}

void record(long cycle, const CycleResult& result, size_t expected,
            const std::string& error, Totals* totals) {
  std::lock_guard<std::mutex> lock(totals->mutex);
  ++totals->cycles;
  totals->replies += static_cast<long>(result.replies);
  // A failed connect is counted apart from lost replies, and only the first non-empty error text
  // is kept for the final report.
  if (!result.connected) {
    ++totals->connectFailures;
    if (totals->connectError.empty()) totals->connectError = error;
    return;
  }
  if (result.replies == expected) return;
  long& lost = result.replies == 0 ? totals->firstLost : totals->laterLost;
  ++lost;
  // The sum already includes this cycle, so the tenth lost cycle is still shown and the eleventh
  // is not.
  if (totals->firstLost + totals->laterLost <= kLostCyclesShown) {
    std::fprintf(stderr,
                 "quaybench: cycle %ld: reply %zu of %zu never came "
                 "(connected in %.1f ms)\n",
                 cycle, result.replies + 1, expected, result.connectMs);
  }
}

}  // namespace

int runFirstReply(const Options& options) {
  std::vector<std::string> texts = options.texts;
  if (options.authorize) {
    texts.insert(texts.begin(), "AUTHORIZE " + options.name);
  }
  Totals totals;
  std::atomic<long> nextCycle{0};
  auto start = Clock::now();
  auto deadline = start + std::chrono::seconds(options.timeLimitS);
  auto work = [&] {
    std::string error;
    // Each number is drawn once, so no two workers run the same cycle. The deadline is checked
    // only between cycles: one begun just before it still runs to its end.
    for (long cycle = nextCycle++;
         cycle < options.cycles && Clock::now() < deadline;
         cycle = nextCycle++) {
      CycleResult result = runCycle(options, texts, &error);
      record(cycle, result, texts.size(), error, &totals);
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < options.connections; ++i) workers.emplace_back(work);
  for (std::thread& worker : workers) worker.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf(
      "mode first: %ld cycles of %zu texts, %d at once, %ld replies, "
      "%ld first replies lost, %ld later replies lost, %ld connect "
      "failures, %.3f s, %.0f cycles/s\n",
      totals.cycles, texts.size(), options.connections, totals.replies,
      totals.firstLost, totals.laterLost, totals.connectFailures, elapsed,
      elapsed > 0 ? totals.cycles / elapsed : 0.0);
  if (totals.connectFailures > 0) {
    std::fprintf(stderr, "quaybench: %s\n", totals.connectError.c_str());
  }
  // Also true when no cycle ran, as 0 equals 0; a run with only some failed connects goes on to
  // the lost-reply check.
  if (totals.connectFailures == totals.cycles) return kExitConnection;
  return totals.firstLost + totals.laterLost > 0 ? kExitReplyLost : 0;
}

}  // namespace quaybench
