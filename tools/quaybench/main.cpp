// quaybench: a bounded load generator for Quayport on loopback. See kUsage.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/client/connection.h"
#include "tools/quaybench/first_reply.h"
#include "tools/quaybench/options.h"
#include "tools/quaybench/process_info.h"
#include "tools/quaybench/responsive.h"
#include "tools/quaybench/stats.h"
#include "tools/quaybench/suite.h"

namespace quaybench {
namespace {

using Clock = std::chrono::steady_clock;

// Statuses of run() itself and of the rtt and churn modes; whatever the other modes' runners
// return reaches main() unchanged.
enum ExitCode { kExitOk = 0, kExitUsage = 1, kExitConnection = 2 };

// Limits the connecting alone; waits for replies go by options.timeoutMs.
constexpr int kConnectTimeoutMs = 5000;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Opens one connection and authorizes it when asked to. Null on failure,
// with the reason in *error.
std::unique_ptr<quayclient::Connection> openSession(const Options& options,
                                                    std::string* error) {
  auto connection = quayclient::Connection::open(options.host, options.port,
                                                 kConnectTimeoutMs, error);
  // Without --name the session is ready once connected; a failed open hands its null back here
  // too.
  if (connection == nullptr || !options.authorize) return connection;
  std::string answer;
  if (!connection->send("AUTHORIZE " + options.name) ||
      connection->readText(options.timeoutMs, &answer) !=
          quayclient::ReadStatus::kText) {
    *error = "no answer to AUTHORIZE";
    return nullptr;
  }
  // sizeof counts the literal's closing NUL, so the answer must be exactly 11 bytes: ten letters
  // and the terminator that readText leaves on the text. A bare ten-byte "AUTHORIZED" would not
  // match.
  if (answer != std::string("AUTHORIZED", sizeof "AUTHORIZED")) {
    *error = "not authorized as '" + options.name + "'";
    return nullptr;
  }
  return connection;
}

// Sends the command and waits for its reply; false when none came.
bool roundTrip(quayclient::Connection& connection, const Options& options) {
  // Read only to see that a reply came; its content is not checked, so an error text counts as a
  // reply too.
  std::string reply;
  return connection.send(options.command) &&
         connection.readText(options.timeoutMs, &reply) ==
             quayclient::ReadStatus::kText;
}

// Shared by all rtt workers. Each adds its totals once, under the mutex, as it finishes; runRtt
// reads the fields without the lock because it has joined every worker by then.
struct RttResult {
  std::mutex mutex;
  std::vector<double> latenciesUs;
  long failed = 0;
  // The first failed session to be reported sets this; later ones leave it alone.
  std::string error;
};

// One thread drives one connection with one request in flight. Latencies and failures gather in
// locals, so no lock is taken between requests and workers do not disturb each other's timings.
void rttWorker(const Options& options, Clock::time_point deadline,
               RttResult* result) {
  std::string error;
  auto connection = openSession(options, &error);
  std::vector<double> latencies;
  long failed = 0;
  for (long i = 0; connection != nullptr && i < options.count; ++i) {
    // Tested between requests, so one already under way still runs to its reply or its timeout.
    if (Clock::now() >= deadline) break;
    auto start = Clock::now();
    if (!roundTrip(*connection, options)) {
      ++failed;
      // A missing reply on an open connection costs one failure and the loop goes on. A closed
      // connection ends the worker, and the requests it had left are not counted: closing during
      // the 11th of 1000 gives 10 latencies and 1 failure.
      if (connection->closed()) break;
      continue;
    }
    latencies.push_back(
        std::chrono::duration<double, std::micro>(Clock::now() - start)
            .count());
  }
  std::lock_guard<std::mutex> lock(result->mutex);
  if (connection == nullptr && result->error.empty()) result->error = error;
  result->latenciesUs.insert(result->latenciesUs.end(), latencies.begin(),
                             latencies.end());
  result->failed += failed;
}

int runRtt(const Options& options) {
  RttResult result;
  // Taken before the threads start, so the elapsed time and the replies per second include
  // connecting and authorizing.
  auto start = Clock::now();
  auto deadline = start + std::chrono::seconds(options.timeLimitS);
  std::vector<std::thread> workers;
  for (int i = 0; i < options.connections; ++i) {
    workers.emplace_back(rttWorker, std::cref(options), deadline, &result);
  }
  for (std::thread& worker : workers) worker.join();
  double elapsed = secondsSince(start);
  // Status 2 needs both a failed session and no reply at all. A single reply on any connection is
  // enough for the report, and the error then follows it.
  if (result.latenciesUs.empty() && !result.error.empty()) {
    std::fprintf(stderr, "quaybench: %s\n", result.error.c_str());
    return kExitConnection;
  }
  size_t done = result.latenciesUs.size();
  Percentiles p = percentiles(&result.latenciesUs);
  std::printf(
      "mode rtt: %d connections, %zu replies, %ld without reply, "
      "%.3f s, %.0f replies/s\n",
      options.connections, done, result.failed, elapsed,
      elapsed > 0 ? done / elapsed : 0.0);
  std::printf("latency us: p50 %.0f  p90 %.0f  p99 %.0f  max %.0f\n", p.p50,
              p.p90, p.p99, p.max);
  if (!result.error.empty()) {
    std::fprintf(stderr, "quaybench: some connections failed: %s\n",
                 result.error.c_str());
  }
  return kExitOk;
}

int runChurn(const Options& options) {
  // Read before the first connection, so that the change printed at the end covers the whole run.
  long before = options.pid != 0 ? residentKiB(options.pid) : -1;
  auto start = Clock::now();
  auto deadline = start + std::chrono::seconds(options.timeLimitS);
  long done = 0, failed = 0;
  std::string error;
  for (long i = 0; i < options.cycles && Clock::now() < deadline; ++i) {
    // Lives for one turn of the loop; going out of scope at the end of the turn is the closing
    // step of the cycle.
    auto connection = openSession(options, &error);
    bool ok = connection != nullptr &&
              (options.command.empty() || roundTrip(*connection, options));
    ok ? ++done : ++failed;
    // Gives up early on a host that cannot be reached: with nothing done yet, a failed session
    // ends the run from the 11th failure on. After one success the loop goes on to the cycle count
    // or the deadline.
    if (connection == nullptr && done == 0 && failed > 10) break;
  }
  double elapsed = secondsSince(start);
  std::printf("mode churn: %ld cycles, %ld failed, %.3f s, %.0f cycles/s\n",
              done, failed, elapsed, elapsed > 0 ? done / elapsed : 0.0);
  if (options.pid != 0) {
    long after = residentKiB(options.pid);
    std::printf(
        "host %ld VmRSS: before %ld KiB, after %ld KiB, change %+ld KiB\n",
        options.pid, before, after, after - before);
  }
  if (failed > 0 && !error.empty()) {
    std::fprintf(stderr, "quaybench: %s\n", error.c_str());
  }
  // One completed cycle is enough for status 0, however many others failed.
  return done == 0 ? kExitConnection : kExitOk;
}

int run(int argc, char** argv) {
  Options options;
  std::string error;
  if (!parseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "quaybench: %s (try --help)\n", error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  switch (options.mode) {
    case Mode::kRtt:
      return runRtt(options);
    case Mode::kChurn:
      return runChurn(options);
    case Mode::kLoad:
      return runLoad(options);
    case Mode::kFirst:
      return runFirstReply(options);
    case Mode::kResponsive:
      return runResponsive(options);
    // Only kSuite arrives here, because parseOptions refuses kNone.
    default:
      return runSuite(options);
  }
}

}  // namespace
}  // namespace quaybench

int main(int argc, char** argv) { return quaybench::run(argc, argv); }
