/*
 * Measures two servers side by side, the floor and the host, and prints the comparison as Markdown
 * tables; a second entry point runs one closed-loop load against a single server. A Suite object
 * runs its stages in a set order, the 10,000-connection level first, because its memory figure
 * needs a server that has not yet held that many clients. Stages open connections, measure floor
 * and host in turn and store samples in one shared Results object. The print methods read that
 * object only after the last stage, so a suite cut short still prints what it gathered. Tables go
 * to stdout and progress to stderr.
 */
#include "tools/quaybench/suite.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/client/connection.h"
#include "tools/quaybench/load.h"
#include "tools/quaybench/pipelined.h"
#include "tools/quaybench/process_info.h"
#include "tools/quaybench/sockets.h"
#include "tools/quaybench/stats.h"
#include "tools/quaybench/tracer.h"

namespace quaybench {
namespace {

// kExitConnection is returned when no connection could be made at all. A suite that stops early
// still returns kExitOk.
enum ExitCode { kExitOk = 0, kExitConnection = 2 };
// The values index every two-element array that holds one entry per server, so they must stay 0
// and 1.
enum Side { kFloor = 0, kHost = 1 };
// The order matters: the floor goes first in each round and the host right after it, which is what
// makes sample i of one server the partner of sample i of the other.
constexpr Side kSides[] = {kFloor, kHost};

// Used only to choose the rows of the throughput table and their order. The stages themselves are
// listed in run(), so a level added here shows up only once a stage measures it.
constexpr int kLevels[] = {1, 8, 50, 1000, 10000};
constexpr int kLargeLevel = 10000;  // RSS per idle client, the large burst
constexpr int kBusyLevel = 1000;    // first reply, fan-out, connecting at once
constexpr int kSmallBurst = 100;
constexpr int kSmallBurstRepeats = 5;
constexpr int kFanOutRepeats = 10;
constexpr int kProbesPerRound = 15;
// Divided by the connection count to get requests per connection: 400 each at 50 connections, 20
// at 1000 and 2 at 10,000.
constexpr long kCountedRequests = 20000;  // per system call / allocation count
// The calls counted per request in a closed-loop round.
constexpr const char* kRequestCalls[] = {"epoll_ctl", "recvfrom", "sendto"};
// Must name the same calls as kRequestCalls, since the tracer is started with this list and then
// asked for each call by its name there.
constexpr char kRequestCallList[] = "epoll_ctl,recvfrom,sendto";
constexpr int kCallsCounted = 3;
// Another client's round trip beside one that pipelines: rounds per server.
constexpr int kPipelinedRounds = 3;
constexpr int kPipelinedRoundMs = 2000;
// Redis, where measured: ECHO of one NUL byte, in its own protocol; the
// reply ("$1", the byte, CRLFs) holds exactly one NUL, so it counts as one
// text, as a reply of the floor or the host does.
constexpr char kRedisEcho[] = "*2\r\n$4\r\nECHO\r\n$1\r\n\0\r\n";
// The literal contains a NUL, so its length has to come from sizeof, less the terminator the
// compiler adds: 22 - 1 = 21 bytes. Building a string from the bare pointer would stop at the
// inner NUL and send a truncated command.
constexpr size_t kRedisEchoBytes = sizeof kRedisEcho - 1;
constexpr int kOpenInFlight = 8;
constexpr int kAtOnceThreads = 8;
// Shown in the output as whole seconds through an integer division by 1000, so 35000 appears as 35
// s.
constexpr int kAtOnceLimitMs = 35000;
constexpr int kOpenLimitMs = 120000;
constexpr int kCloseLimitMs = 60000;
constexpr int kReplyTimeoutMs = 5000;
// Room beyond the client sockets for the other descriptors the process needs; the large level
// therefore asks for 10000 + 256 = 10256.
constexpr long kSpareDescriptors = 256;
constexpr char kFanOutText[] = "@bench.fanout";
// Framed connections: closed-loop rounds with this many texts in one write
// (each connection waits for all their replies before the next write).
constexpr int kFramedLevels[] = {1, 50, 1000};
// The last value equals kFramedCountedInFlight, the only depth that is compared with pipelined
// Redis and that has a goal.
constexpr int kFramedInFlight[] = {1, 16};
constexpr char kFramingRequest[] = "Framing(\"NUL\")";
constexpr int kFramingLimitMs = 30000;
// Where the server's recv and send calls per framed write are counted.
constexpr int kFramedCountedLevel = 50;
// Also the depth Redis is measured at beside the framed rounds, so changing it changes what the
// framed table compares.
constexpr int kFramedCountedInFlight = 16;
constexpr const char* kCountedCalls[] = {"recvfrom", "sendto"};

using Ms = std::chrono::milliseconds;

// One measure's samples, per server.
struct Samples {
  // Indexed by Side. Both vectors are filled in the same round order, because summarizePairs
  // matches them by position; if a stage ends between the two servers, the unmatched last sample
  // counts towards no pair.
  std::vector<double> of[2];
};

// Everything the stages produce and the tables read. Single figures start at -1, which
// formatNumber prints as "n/a", so a stage that was skipped does not show up as a measured zero.
struct Results {
  std::map<int, Samples> throughput;  // by connection count: requests/s
  // By connection count and texts in flight: texts/s.
  std::map<std::pair<int, int>, Samples> framed;
  // By server and kCountedCalls entry: calls per write of
  // kFramedCountedInFlight framed texts.
  double framedCallsPerWrite[2][2] = {{-1, -1}, {-1, -1}};
  // Keyed by connection count only: both servers add to the same entry, and framed and unframed
  // rounds with the same count (1, 50 and 1000) share it.
  std::map<int, long> lost;
  Samples firstReplyMs;  // per round: median of its probes
  Samples fanOutMs;
  Samples smallBurstUs;  // per close
  Samples largeBurstUs;
  double rssPerClient[2] = {-1, -1};  // bytes
  Samples openLargeS;
  long openLargeRetries[2] = {0, 0};
  double atOnceLastS[2] = {-1, -1};
  double atOnceMedianMs[2] = {-1, -1};
  long atOnceFailed[2] = {0, 0};
  // By server, kRequestCalls entry and connection count.
  std::map<int, double> callsPerRequest[2][kCallsCounted];
  std::vector<double> pipelinedRoundTripMs[2];
  // Redis's rounds by connection count and texts in flight: requests/s.
  std::map<std::pair<int, int>, std::vector<double>> redis;
  std::vector<double> pipelinedPerSecond[2];
  std::map<int, double> allocationsPerRequest[2];
};

// Raises the soft descriptor limit to the hard one; the limit in effect.
long raiseDescriptorLimit() {
  // The result of setrlimit is not looked at; the second getrlimit reads back what really applies,
  // so a refused raise returns the old limit. 0 means the limit could not be read, which the large
  // level treats as too low.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  getrlimit(RLIMIT_NOFILE, &limit);
  return static_cast<long>(limit.rlim_cur);
}

// One run of the suite. The constructor only copies settings into targets and a round plan; run()
// does the work once, and the stage methods share results_ and sequence_ as they go. Connections
// are passed between methods as plain descriptor vectors, which the stage that opened them closes
// when it is done.
class Suite {
 public:
  explicit Suite(const Options& options)
      : options_(options), start_(Clock::now()) {
    targets_[kFloor] = {"floor", options.host, options.floorPort,
                        options.floorPid};
    targets_[kHost] = {"host", options.host, options.port, options.pid};
    redis_ = {"redis", options.host, options.redisPort, 0};
    mallocFiles_[kFloor] = options.floorMallocCount;
    mallocFiles_[kHost] = options.mallocCount;
    // plan_ is the template for timed rounds. Stages that need other limits, a request count or
    // several texts per write change their own copy, so the settings here hold for the whole run.
    plan_.threads = options.threads;
    plan_.warmup = Ms(options.warmupMs);
    plan_.window = Ms(options.windowMs);
  }

  int run() {
    std::string error;
    // Opened before anything is measured, since the fan-out to the host's subscribers is triggered
    // through it. Without it the run ends here and no table is printed.
    control_ = quayclient::Connection::open(options_.host, options_.controlPort,
                                            kReplyTimeoutMs, &error);
    if (control_ == nullptr) {
      std::fprintf(stderr, "quaybench: the host's control endpoint: %s\n",
                   error.c_str());
      return kExitConnection;
    }
    // Short-circuit evaluation runs the stages from left to right and stops at the first that
    // fails or at the first time check that finds the limit passed. The large level has to stay
    // first, or its memory reading would include growth left by earlier stages. Time is checked
    // between stages, so one that has begun may run past the limit.
    if (!largeLevel() || !inTime() || !level(1) || !inTime() || !level(8) ||
        !inTime() || !level(50) || !inTime() || !smallBursts() || !inTime() ||
        !busyLevel() || !inTime() || !framedLevels()) {
      std::fprintf(stderr, "quaybench: the suite stopped early\n");
    }
    print();
    return kExitOk;
  }

 private:
  // A soft limit: it only decides whether another stage or optional part may start, and nothing
  // already running is interrupted by it.
  bool inTime() const {
    return Clock::now() - start_ < std::chrono::seconds(options_.timeLimitS);
  }

  double elapsedS() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
  }

  void progress(const std::string& text) const {
    std::fprintf(stderr, "quaybench: %6.1f s  %s\n", elapsedS(), text.c_str());
  }

  // `count` connections, each answered once, opened a few at a time.
  bool open(Side side, int count, std::vector<int>* fds,
            double* seconds = nullptr, long* retries = nullptr) {
    OpenOptions options;
    options.inFlight = kOpenInFlight;
    options.deadline = Clock::now() + Ms(kOpenLimitMs);
    OpenResult opened = openConnections(targets_[side], count, options_.command,
                                        options, sequence_);
    // Each attempt uses up a sequence number, retries included, so the next call carries on
    // through the source addresses instead of starting over at the first one.
    sequence_ += count + opened.retries;
    // Connections that did open are appended even when others failed, so the caller owns them
    // whatever the result. Appending rather than replacing also lets connectBusyLevel top up a
    // partly filled vector.
    fds->insert(fds->end(), opened.fds.begin(), opened.fds.end());
    if (seconds != nullptr) *seconds = opened.seconds;
    if (retries != nullptr) *retries = opened.retries;
    if (opened.failed > 0) {
      progress(targets_[side].label + ": " + std::to_string(opened.failed) +
               " of " + std::to_string(count) +
               " connections failed: " + opened.error);
    }
    return opened.failed == 0;
  }

  // Closes the connections and waits until the server has closed them, so
  // that the next measure starts on a quiet server. Per close, in us.
  double closeAndWait(std::vector<int>* fds) {
    // The size is taken first because closeBurstSeconds is handed the vector itself and may change
    // it. Example: 100 connections gone after 0.002 s give 0.002 * 1e6 / 100 = 20 us per close. -1
    // stands for an empty vector or a burst that was not measured.
    size_t count = fds->size();
    if (count == 0) return -1;
    double seconds = closeBurstSeconds(fds, kCloseLimitMs);
    return seconds < 0 ? -1 : seconds * 1e6 / count;
  }

  // Timed rounds on connections that are already open for both servers, so opening costs stay out
  // of the figures. Alternating the servers within a round exposes both samples of a pair to much
  // the same machine conditions.
  void rounds(int count, std::vector<int> (&fds)[2]) {
    Samples& samples = results_.throughput[count];
    for (int round = 1; round <= options_.rounds; ++round) {
      for (Side side : kSides) {
        RoundResult result = runRound(fds[side], options_.command, plan_);
        samples.of[side].push_back(result.perSecond);
        results_.lost[count] += result.lost;
        progress(std::to_string(count) + " connections, " +
                 targets_[side].label + " round " + std::to_string(round) +
                 ": " + formatNumber(result.perSecond, 0) + " requests/s" +
                 (result.lost ? ", lost " + std::to_string(result.lost) : ""));
      }
    }
  }

  // A fixed number of requests with the server's epoll_ctl, recv and send
  // calls and heap allocations counted.
  void countedRound(int count, std::vector<int> (&fds)[2]) {
    for (Side side : kSides) countedRound(count, side, fds[side]);
  }

  // Kept apart from the timed rounds because tracing slows the server: this round's speed is not
  // stored, only its counts divided by its requests. For example, 20000 recvfrom calls over 20000
  // requests give 1.00.
  void countedRound(int count, Side side, const std::vector<int>& fds) {
    RoundPlan plan = plan_;
    plan.warmup = Ms(0);
    // With requestsPerConnection set, the round is meant to end by count; the 60 s window is only
    // an upper bound. The warm-up is zero so that requests before the window do not blur the
    // ratio.
    plan.window = Ms(60000);
    // The lower bound of 1 keeps the plan at one request or more per connection should the count
    // ever exceed kCountedRequests, where the integer division gives 0.
    plan.requestsPerConnection = std::max(1L, kCountedRequests / count);
    // Read before the tracer is set up and again after it has finished, so the difference spans
    // the whole round. A negative value from either reading makes the figure "n/a".
    int64_t allocationsBefore = readAllocationCount(mallocFiles_[side]);
    std::unique_ptr<SyscallCounter> counter;
    if (!options_.strace.empty() && targets_[side].pid != 0) {
      counter = std::make_unique<SyscallCounter>(
          options_.strace, targets_[side].pid, kRequestCallList);
      if (!counter->active()) progress(counter->error());
    }
    RoundResult result = runRound(fds, options_.command, plan);
    // finish() has to come before the counts are read, and it is called only on a tracer that
    // became active. If it fails, all calls of this round are recorded as not measured.
    bool counted = counter && counter->active() && counter->finish() >= 0;
    int64_t allocationsAfter = readAllocationCount(mallocFiles_[side]);
    double requests = static_cast<double>(result.total);
    for (int call = 0; call < kCallsCounted; ++call) {
      long calls = counted ? counter->count(kRequestCalls[call]) : -1;
      results_.callsPerRequest[side][call][count] =
          calls >= 0 && requests > 0 ? calls / requests : -1;
    }
    results_.allocationsPerRequest[side][count] =
        allocationsBefore >= 0 && allocationsAfter >= 0 && requests > 0
            ? (allocationsAfter - allocationsBefore) / requests
            : -1;
    progress(std::to_string(count) + " connections, " + targets_[side].label +
             ": " + std::to_string(result.total) + " requests counted");
  }

  // One small level, with both servers' connections open at the same time, so it needs twice
  // `count` descriptors. Some extras are tied to a level: call and allocation counts at 50, and
  // the pipelining measure at 1, where only one idle connection per server remains open beside it.
  bool level(int count) {
    std::vector<int> fds[2];
    if (!open(kFloor, count, &fds[kFloor]) ||
        !open(kHost, count, &fds[kHost])) {
      return false;
    }
    rounds(count, fds);
    redisRounds(count, 1);
    if (count == 50) countedRound(count, fds);
    if (count == 1) pipelinedRounds();
    for (Side side : kSides) closeAndWait(&fds[side]);
    return true;
  }

  // Asks every connection for framed mode and waits for each answer.
  bool frame(const std::vector<int>& fds) {
    RoundPlan plan = plan_;
    plan.warmup = Ms(0);
    plan.window = Ms(kFramingLimitMs);
    plan.requestsPerConnection = 1;
    RoundResult result =
        runRound(fds, std::string(kFramingRequest) + '\0', plan);
    return result.lost == 0 && result.total == static_cast<long>(fds.size());
  }

  void framedRounds(int count, int inFlight, std::vector<int> (&fds)[2]) {
    RoundPlan plan = plan_;
    // Tells the round how many replies complete one write. The resulting rate counts texts, not
    // writes, so it can be compared across depths.
    plan.textsPerRequest = inFlight;
    std::string request;
    // Each copy of the command ends in its own NUL, the separator of framed mode, and all copies
    // go out together as a single request.
    for (int i = 0; i < inFlight; ++i) request += options_.command + '\0';
    Samples& samples = results_.framed[{count, inFlight}];
    for (int round = 1; round <= options_.rounds; ++round) {
      for (Side side : kSides) {
        RoundResult result = runRound(fds[side], request, plan);
        samples.of[side].push_back(result.perSecond);
        results_.lost[count] += result.lost;
        progress(std::to_string(count) + " framed connections, " +
                 std::to_string(inFlight) + " in flight, " +
                 targets_[side].label + " round " + std::to_string(round) +
                 ": " + formatNumber(result.perSecond, 0) + " texts/s" +
                 (result.lost ? ", lost " + std::to_string(result.lost) : ""));
      }
    }
  }

  // A fixed number of framed writes with the server's recv or send calls
  // counted (strace follows one call at a time).
  void countedFramedRound(std::vector<int> (&fds)[2]) {
    if (options_.strace.empty()) return;
    RoundPlan plan = plan_;
    plan.warmup = Ms(0);
    plan.window = Ms(60000);
    plan.textsPerRequest = kFramedCountedInFlight;
    // 20000 / 16 / 50 = 25 writes per connection, which makes 1250 writes and 20000 texts in
    // total.
    plan.requestsPerConnection = std::max(
        1L, kCountedRequests / kFramedCountedInFlight / kFramedCountedLevel);
    std::string request;
    for (int i = 0; i < kFramedCountedInFlight; ++i) {
      request += options_.command + '\0';
    }
    for (Side side : kSides) {
      if (targets_[side].pid == 0) continue;
      // Each call gets a tracer and a round of its own, so the recv and send figures come from
      // different rounds, each divided by the writes of its own round.
      for (int call = 0; call < 2; ++call) {
        SyscallCounter counter(options_.strace, targets_[side].pid,
                               kCountedCalls[call]);
        if (!counter.active()) {
          progress(counter.error());
          return;
        }
        RoundResult result = runRound(fds[side], request, plan);
        long calls = counter.finish();
        // The round's total counts texts, so it is divided by the texts per write. With 20000
        // texts that is 1250 writes, and 1250 recvfrom calls would print as 1.00 per write.
        double writes =
            static_cast<double>(result.total) / kFramedCountedInFlight;
        results_.framedCallsPerWrite[side][call] =
            calls >= 0 && writes > 0 ? calls / writes : -1;
      }
    }
  }

  // Opens and frames both servers before any round. On failure the rounds are skipped, but
  // whatever did open is still closed at the end and the suite stops.
  bool framedLevel(int count) {
    std::vector<int> fds[2];
    bool ready =
        open(kFloor, count, &fds[kFloor]) && open(kHost, count, &fds[kHost]);
    for (Side side : kSides) {
      if (!ready) break;
      ready = frame(fds[side]);
      if (!ready) progress(targets_[side].label + ": framing not answered");
    }
    if (ready) {
      for (int inFlight : kFramedInFlight) framedRounds(count, inFlight, fds);
      if (count == kFramedCountedLevel) countedFramedRound(fds);
      // Redis is measured only at the larger depth here; its figures for one request in flight
      // come from the unframed levels.
      redisRounds(count, kFramedCountedInFlight);
    }
    for (Side side : kSides) closeAndWait(&fds[side]);
    return ready;
  }

  bool framedLevels() {
    for (int count : kFramedLevels) {
      if (!inTime() || !framedLevel(count)) return false;
    }
    return true;
  }

  // The large level holds one server's connections at a time (the
  // descriptors of both would pass common limits): each round opens them,
  // runs, and closes them in one burst. The first round's opening, on a
  // server that never had as many, gives the memory per idle client.
  bool largeLevel() {
    // Checked before anything is opened, so a low limit ends the suite at once with a hint instead
    // of after thousands of connections.
    long needed = kLargeLevel + kSpareDescriptors;
    long limit = raiseDescriptorLimit();
    if (limit < needed) {
      progress("needs " + std::to_string(needed) +
               " descriptors, the limit is " + std::to_string(limit) +
               " (raise it with ulimit -n)");
      return false;
    }
    Samples& throughput = results_.throughput[kLargeLevel];
    for (int round = 1; round <= options_.rounds; ++round) {
      for (Side side : kSides) {
        std::vector<int> fds;
        // Resident memory is read right before and right after opening, ahead of any load, so the
        // growth belongs to clients that sent one request each and then sat idle.
        long before = residentKiB(targets_[side].pid);
        double seconds = -1;
        long retries = 0;
        if (!open(side, kLargeLevel, &fds, &seconds, &retries)) return false;
        long after = residentKiB(targets_[side].pid);
        if (round == 1 && before >= 0 && after >= 0) {
          // Later rounds could reuse memory the process kept from the first and would show too
          // little growth. Example: 4000 KiB more gives 4000 * 1024 / 10000 = 409.6 bytes per
          // client.
          results_.rssPerClient[side] = (after - before) * 1024.0 / kLargeLevel;
        }
        results_.openLargeS.of[side].push_back(seconds);
        results_.openLargeRetries[side] += retries;
        RoundResult result = runRound(fds, options_.command, plan_);
        throughput.of[side].push_back(result.perSecond);
        results_.lost[kLargeLevel] += result.lost;
        // The single-server overload is used because only this server's connections exist at this
        // point. It runs after the timed round, so tracing does not disturb that round's
        // throughput.
        if (round == 1) countedRound(kLargeLevel, side, fds);
        // Waiting for the server to finish closing is what keeps one server's connections from
        // overlapping with the next one's, for the descriptor limit as well as for the load on the
        // machine.
        double perClose = closeAndWait(&fds);
        results_.largeBurstUs.of[side].push_back(perClose);
        progress(std::to_string(kLargeLevel) + " connections, " +
                 targets_[side].label + " round " + std::to_string(round) +
                 ": opened in " + formatNumber(seconds, 2) + " s, " +
                 formatNumber(result.perSecond, 0) + " requests/s, closes " +
                 formatNumber(perClose, 1) + " us each");
      }
    }
    redisRounds(kLargeLevel, 1);
    return true;
  }

  // Another client's round trips while one connection pipelines flat out.
  void pipelinedRounds() {
    for (int round = 1; round <= kPipelinedRounds; ++round) {
      for (Side side : kSides) {
        PipelinedResult result =
            roundTripBesidePipeline(targets_[side], options_.command,
                                    kPipelinedRoundMs, kReplyTimeoutMs);
        // An error ends the whole measure but not the suite; samples from rounds already finished
        // stay in the results.
        if (!result.error.empty()) {
          progress(result.error);
          return;
        }
        // Round trips from all rounds are pooled, so the table's p99 covers the whole set, while
        // the progress line gives the p99 of one round.
        std::vector<double>& all = results_.pipelinedRoundTripMs[side];
        all.insert(all.end(), result.roundTripMs.begin(),
                   result.roundTripMs.end());
        results_.pipelinedPerSecond[side].push_back(result.pipelinedPerSecond);
        // A copy, because percentiles() sorts the vector it is given.
        std::vector<double> samples = result.roundTripMs;
        progress(
            targets_[side].label + ": round trip beside a pipeline, round " +
            std::to_string(round) + ": p99 " +
            formatNumber(percentiles(&samples).p99, 2) + " ms, " +
            formatNumber(result.pipelinedPerSecond, 0) + " pipelined texts/s");
      }
    }
  }

  // `count` connections to Redis, each keeping `inFlight` ECHOs in flight
  // (all in one write), in as many rounds as the others; then closed.
  void redisRounds(int count, int inFlight) {
    // Redis is optional: no port, no time left or a failed opening just leaves its cells empty and
    // never fails the level that called.
    if (options_.redisPort == 0 || !inTime()) return;
    std::string request;
    for (int i = 0; i < inFlight; ++i)
      request.append(kRedisEcho, kRedisEchoBytes);
    OpenOptions options;
    options.inFlight = kOpenInFlight;
    options.deadline = Clock::now() + Ms(kOpenLimitMs);
    OpenResult opened =
        openConnections(redis_, count, std::string(kRedisEcho, kRedisEchoBytes),
                        options, sequence_);
    sequence_ += count + opened.retries;
    if (opened.failed > 0) {
      progress("redis: " + std::to_string(opened.failed) + " of " +
               std::to_string(count) + " connections failed: " + opened.error);
      closeAll(&opened.fds);
      return;
    }
    RoundPlan plan = plan_;
    // Each reply carries one NUL, so waiting for `inFlight` of them means the whole batch was
    // answered before the next write.
    plan.textsPerRequest = inFlight;
    std::vector<double>& samples = results_.redis[{count, inFlight}];
    for (int round = 1; round <= options_.rounds; ++round) {
      RoundResult result = runRound(opened.fds, request, plan);
      samples.push_back(result.perSecond);
      progress(std::to_string(count) + " connections, redis, " +
               std::to_string(inFlight) + " in flight, round " +
               std::to_string(round) + ": " +
               formatNumber(result.perSecond, 0) + " requests/s");
    }
    closeAndWait(&opened.fds);
  }

  bool smallBursts() {
    for (int repeat = 0; repeat < kSmallBurstRepeats; ++repeat) {
      for (Side side : kSides) {
        std::vector<int> fds;
        if (!open(side, kSmallBurst, &fds)) return false;
        // Only the closing is timed. Five repeats per server give the median that the
        // 10,000-connection burst is compared with.
        results_.smallBurstUs.of[side].push_back(closeAndWait(&fds));
      }
    }
    progress("bursts of " + std::to_string(kSmallBurst) + " closes done");
    return true;
  }

  // Leaves kBusyLevel open connections per server for the measures that follow, even if some did
  // not get through in the rush.
  bool connectBusyLevel(std::vector<int> (&fds)[2]) {
    for (Side side : kSides) {
      OpenResult opened =
          connectAtOnce(targets_[side], kBusyLevel, kAtOnceThreads,
                        options_.command, kAtOnceLimitMs);
      fds[side] = opened.fds;
      results_.atOnceFailed[side] = opened.failed;
      // Stays -1 when nobody was answered, since the time of a call without replies says nothing
      // about the last answer.
      if (!opened.fds.empty()) results_.atOnceLastS[side] = opened.seconds;
      results_.atOnceMedianMs[side] = median(opened.firstReplyMs);
      progress(targets_[side].label + ": " + std::to_string(kBusyLevel) +
               " connecting at once, last answered after " +
               formatNumber(opened.seconds, 2) + " s, " +
               std::to_string(opened.failed) + " not within " +
               std::to_string(kAtOnceLimitMs / 1000) + " s");
      // Stragglers are reopened a few at a time after the figures were stored, so they do not
      // improve them. With 990 answered, the table reports 10 missing and open() then adds 10.
      int missing = kBusyLevel - static_cast<int>(fds[side].size());
      if (missing > 0 && !open(side, missing, &fds[side])) return false;
    }
    return true;
  }

  // Opens new connections one by one while the existing ones keep the server busy, and keeps the
  // median per round.
  void firstReplyRounds(std::vector<int> (&fds)[2]) {
    RoundPlan busy = plan_;
    // The load runs for 300 + 2500 = 2800 ms. Probes begin after 500 ms, past the warm-up, and
    // none starts later than about 500 + 1800 = 2300 ms, which leaves some 500 ms for the last one
    // to finish under load.
    busy.warmup = Ms(300);
    busy.window = Ms(2500);
    for (int round = 1; round <= options_.rounds; ++round) {
      for (Side side : kSides) {
        // The thread borrows fds and busy by reference, so it has to be joined before the next
        // server's turn. Its result is dropped: these requests only provide load.
        std::thread load([&] { runRound(fds[side], options_.command, busy); });
        std::this_thread::sleep_for(Ms(500));
        std::vector<double> probes;
        Clock::time_point stop = Clock::now() + Ms(1800);
        for (int i = 0; i < kProbesPerRound && Clock::now() < stop; ++i) {
          double ms = firstReplyMs(targets_[side], options_.command,
                                   sequence_++, kReplyTimeoutMs);
          // A negative value marks a probe without a reply; it is left out of the median rather
          // than counted as a time.
          if (ms >= 0) probes.push_back(ms);
          std::this_thread::sleep_for(Ms(30));
        }
        load.join();
        results_.firstReplyMs.of[side].push_back(median(probes));
        progress(targets_[side].label + ": first reply under load, round " +
                 std::to_string(round) + ": " +
                 formatNumber(median(probes), 2) + " ms");
      }
    }
  }

  // The floor takes the text directly from a client, while the host is told to send it through a
  // command line on the control connection, which ends in a newline.
  bool triggerFanOut(Side side, int floorTrigger) {
    if (side == kFloor) return sendAll(floorTrigger, kFanOutText);
    return control_->send(std::string("broam ") + kFanOutText + "\n");
  }

  void fanOutRounds(const std::vector<int> (&fds)[2]) {
    // A separate sender, so that the connections whose arrivals are timed do not include the one
    // that triggers the fan-out.
    std::vector<int> trigger;
    if (!open(kFloor, 1, &trigger)) return;
    for (int repeat = 0; repeat < kFanOutRepeats; ++repeat) {
      for (Side side : kSides) {
        double ms = fanOutMs(
            fds[side], options_.threads,
            [&] { return triggerFanOut(side, trigger.front()); },
            kReplyTimeoutMs);
        results_.fanOutMs.of[side].push_back(ms);
        std::string line;
        // Consumes the control endpoint's answer to the command, so that it is not mistaken for
        // the answer to the next one. It is read after fanOutMs returns and therefore adds nothing
        // to the sample.
        if (side == kHost) control_->readText(kReplyTimeoutMs, &line, '\n');
      }
    }
    closeAll(&trigger);
    progress("fan-out to " + std::to_string(kBusyLevel) + " done");
  }

  // Reuses one set of 1000 connections per server for all its measures, which saves reopening
  // them. Running out of time skips the last two measures without making this stage fail.
  bool busyLevel() {
    std::vector<int> fds[2];
    if (!connectBusyLevel(fds)) return false;
    rounds(kBusyLevel, fds);
    redisRounds(kBusyLevel, 1);
    countedRound(kBusyLevel, fds);
    if (inTime()) firstReplyRounds(fds);
    if (inTime()) fanOutRounds(fds);
    for (Side side : kSides) closeAndWait(&fds[side]);
    return true;
  }

  // The ratio compares the two medians, while "pairs" gives the range of the single rounds. Floor
  // samples 100 and 200 against host samples 90 and 210 give medians of 150 each, so the ratio is
  // 1.00 and the pairs run from 0.90 to 1.05.
  void printThroughput() const {
    std::printf(
        "| connections | floor requests/s | host requests/s | host/floor | "
        "pairs | redis requests/s | host/redis | goal |\n"
        "|---:|---:|---:|---:|---:|---:|---:|---|\n");
    for (int count : kLevels) {
      auto found = results_.throughput.find(count);
      if (found == results_.throughput.end()) continue;
      PairedSummary s =
          summarizePairs(found->second.of[kFloor], found->second.of[kHost]);
      double redis = redisMedian(count, 1);
      std::printf(
          "| %d | %s | %s | %s | %s-%s | %s | %s | %s |\n", count,
          formatNumber(s.floorMedian, 0).c_str(),
          formatNumber(s.hostMedian, 0).c_str(),
          formatNumber(s.ratio, 2).c_str(), formatNumber(s.ratioMin, 2).c_str(),
          formatNumber(s.ratioMax, 2).c_str(), formatNumber(redis, 0).c_str(),
          formatRatio(s.hostMedian, redis).c_str(),
          count == kLargeLevel ? "host/floor >= 0.95, host/redis > 1"
                               : "host/floor >= 0.95");
    }
  }

  // Redis's median at `count` connections and `inFlight`; -1 when not
  // measured.
  double redisMedian(int count, int inFlight) const {
    auto found = results_.redis.find({count, inFlight});
    return found == results_.redis.end() ? -1 : median(found->second);
  }

  // The goal of framed rounds with `inFlight` texts over `count`
  // connections: a share of the framed floor.
  static const char* framedGoal(int count, int inFlight) {
    // Only the pipelined depth has a goal: 0.9 of the floor at 1 and 50 connections, and 0.8 from
    // 1000 connections up.
    if (inFlight != kFramedCountedInFlight) return "-";
    return count >= kBusyLevel ? "host/floor >= 0.8" : "host/floor >= 0.9";
  }

  void printFramed() const {
    std::printf(
        "| framed connections | texts in flight | floor texts/s | host "
        "texts/s | host/floor | pairs | redis pipelined | host/redis | goal "
        "|\n|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
    for (const auto& [key, samples] : results_.framed) {
      PairedSummary s = summarizePairs(samples.of[kFloor], samples.of[kHost]);
      // Looking up depth 1 would find the figures of the unframed levels with the same connection
      // count, which do not belong in the pipelined column; -1 prints "n/a" instead.
      double redis = key.second == kFramedCountedInFlight
                         ? redisMedian(key.first, key.second)
                         : -1;
      std::printf(
          "| %d | %d | %s | %s | %s | %s-%s | %s | %s | %s |\n", key.first,
          key.second, formatNumber(s.floorMedian, 0).c_str(),
          formatNumber(s.hostMedian, 0).c_str(),
          formatNumber(s.ratio, 2).c_str(), formatNumber(s.ratioMin, 2).c_str(),
          formatNumber(s.ratioMax, 2).c_str(), formatNumber(redis, 0).c_str(),
          formatRatio(s.hostMedian, redis).c_str(),
          framedGoal(key.first, key.second));
    }
    std::printf(
        "\n| framed, %d connections, %d texts per write | floor | host |\n"
        "|---|---:|---:|\n",
        kFramedCountedLevel, kFramedCountedInFlight);
    for (int call = 0; call < 2; ++call) {
      std::printf(
          "| %s calls per write | %s | %s |\n", kCountedCalls[call],
          formatNumber(results_.framedCallsPerWrite[kFloor][call], 2).c_str(),
          formatNumber(results_.framedCallsPerWrite[kHost][call], 2).c_str());
    }
  }

  // Takes floor before host, in column order, while formatRatio wants the host first. Without a
  // ratio the column shows "-", as for figures judged against an absolute goal.
  void row(const std::string& measure, double floor, double host, int decimals,
           bool withRatio = true, const char* goal = "-") const {
    std::printf("| %s | %s | %s | %s | %s |\n", measure.c_str(),
                formatNumber(floor, decimals).c_str(),
                formatNumber(host, decimals).c_str(),
                withRatio ? formatRatio(host, floor).c_str() : "-", goal);
  }

  void pairedRow(const std::string& measure, const Samples& samples,
                 int decimals, const char* goal = "-") const {
    // Only the two medians reach the table here; the spread of the pairs is dropped.
    PairedSummary s = summarizePairs(samples.of[kFloor], samples.of[kHost]);
    row(measure, s.floorMedian, s.hostMedian, decimals, true, goal);
  }

  // A per-request figure at `count` connections, -1 when not measured.
  static double at(const std::map<int, double>& byCount, int count) {
    auto found = byCount.find(count);
    return found == byCount.end() ? -1 : found->second;
  }

  void printCallsPerRequest() const {
    // In the order of kRequestCalls; the two arrays are read with the same index and have to
    // change together.
    const char* goals[kCallsCounted] = {"0.00 (only at accept and close)", "-",
                                        "-"};
    for (int call = 0; call < kCallsCounted; ++call) {
      // These are the levels at which a counted round runs. Another count listed here would print
      // "n/a" until a stage calls countedRound for it.
      for (int count : {50, kBusyLevel, kLargeLevel}) {
        row(std::string(kRequestCalls[call]) + " per request, " +
                std::to_string(count) + " connections",
            at(results_.callsPerRequest[kFloor][call], count),
            at(results_.callsPerRequest[kHost][call], count), 2, false,
            goals[call]);
      }
    }
    for (int count : {50, kBusyLevel, kLargeLevel}) {
      row("allocations per request (whole process), " + std::to_string(count) +
              " connections",
          at(results_.allocationsPerRequest[kFloor], count),
          at(results_.allocationsPerRequest[kHost], count), 2, false);
    }
  }

  void printPipelined() const {
    double p99[2];
    double rate[2];
    for (Side side : kSides) {
      std::vector<double> samples = results_.pipelinedRoundTripMs[side];
      // percentiles() and median() return 0 for an empty vector, which would read as a perfect
      // result, so missing data is turned into -1 first.
      p99[side] = samples.empty() ? -1 : percentiles(&samples).p99;
      rate[side] = results_.pipelinedPerSecond[side].empty()
                       ? -1
                       : median(results_.pipelinedPerSecond[side]);
    }
    row("another client's round trip while one pipelines flat out, p99 (ms)",
        p99[kFloor], p99[kHost], 2, false, "<= 20");
    row("the pipelining client's texts/s meanwhile", rate[kFloor], rate[kHost],
        0);
  }

  // The sizes in the row names (100, 1000, 10,000, 8) are plain text and do not follow the
  // constants, so both have to be changed together.
  void printMeasures() const {
    std::printf(
        "| measure | floor | host | host/floor | goal |\n"
        "|---|---:|---:|---:|---|\n");
    pairedRow("first reply of a new connection, 1000 busy (ms)",
              results_.firstReplyMs, 2);
    pairedRow("fan-out to 1000 subscribers (ms; floor: plain send loop)",
              results_.fanOutMs, 2);
    double small[2], large[2], growth[2];
    for (Side side : kSides) {
      small[side] = median(results_.smallBurstUs.of[side]);
      large[side] = median(results_.largeBurstUs.of[side]);
      // Shows whether a close gets dearer as the burst grows: 30 us in the large burst against 20
      // us in the small one gives 1.50. Both medians must be positive, which also rules out a
      // division by zero.
      growth[side] =
          large[side] > 0 && small[side] > 0 ? large[side] / small[side] : -1;
    }
    row("per close, burst of 100 (us)", small[kFloor], small[kHost], 1);
    row("per close, burst of 10,000 (us)", large[kFloor], large[kHost], 1);
    row("per close, 10,000 / 100", growth[kFloor], growth[kHost], 2, false);
    row("RSS per idle client at 10,000 (bytes)", results_.rssPerClient[kFloor],
        results_.rssPerClient[kHost], 0, false, "host <= 400");
    printCallsPerRequest();
    printPipelined();
    std::printf(
        "| 1000 connecting at once from 8 threads: last answered (s) "
        "| %s | %s | %s | all answered |\n",
        atOnceText(kFloor).c_str(), atOnceText(kHost).c_str(),
        formatRatio(results_.atOnceLastS[kHost], results_.atOnceLastS[kFloor])
            .c_str());
    row("1000 connecting at once from 8 threads: median first reply (ms)",
        results_.atOnceMedianMs[kFloor], results_.atOnceMedianMs[kHost], 1,
        true, "host <= 50");
    pairedRow("opening 10,000 connections, 8 at a time (s)",
              results_.openLargeS, 2, "host/floor <= 1.2");
  }

  // The seconds until the last of them was answered, and how many were
  // not answered in the time allowed.
  std::string atOnceText(Side side) const {
    // Text rather than a number, because the count of late clients goes into the same cell; that
    // is why this row is printed directly and not through row().
    std::string text = formatNumber(results_.atOnceLastS[side], 2);
    long failed = results_.atOnceFailed[side];
    if (failed == 0) return text;
    return text + " (" + std::to_string(failed) + " not within " +
           std::to_string(kAtOnceLimitMs / 1000) + " s)";
  }

  // Prints only what went wrong, so a clean run adds nothing below the tables.
  void printNotes() const {
    for (Side side : kSides) {
      if (results_.openLargeRetries[side] > 0) {
        std::printf("\n%s: opening 10,000 needed %ld retries.\n",
                    targets_[side].label.c_str(),
                    results_.openLargeRetries[side]);
      }
    }
    for (const auto& [count, lost] : results_.lost) {
      if (lost > 0) {
        std::printf(
            "\n%d connections: %ld connections lost or unanswered in "
            "the rounds.\n",
            count, lost);
      }
    }
  }

  void print() const {
    std::printf(
        "quaybench suite: floor %s:%d, host %s:%d; %d alternating rounds per "
        "server, windows of %.1f s after %.1f s, %d client threads; %.0f s\n\n",
        options_.host.c_str(), options_.floorPort, options_.host.c_str(),
        options_.port, options_.rounds, options_.windowMs / 1000.0,
        options_.warmupMs / 1000.0, options_.threads, elapsedS());
    printThroughput();
    std::printf("\n");
    printMeasures();
    if (!results_.framed.empty()) {
      std::printf("\n");
      printFramed();
    }
    printNotes();
    std::fflush(stdout);
  }

  // Held by reference, so the options have to outlive the suite; runSuite keeps its Suite on the
  // stack for exactly one call.
  const Options& options_;
  Clock::time_point start_;
  Target targets_[2];
  Target redis_;
  std::string mallocFiles_[2];
  RoundPlan plan_;
  // Set at the start of run(), which returns if opening fails, so the stages can use it without a
  // null check.
  std::unique_ptr<quayclient::Connection> control_;
  // Number of the next connection attempt, shared by both servers, Redis and the probes; it picks
  // the source address. Only the main thread touches it, even while the load thread runs.
  long sequence_ = 0;
  Results results_;
};

}  // namespace

int runSuite(const Options& options) {
  Suite suite(options);
  return suite.run();
}

// Runs one timed round with no floor to compare against. It carries on when only some of the
// connections opened and prints how many did; only when none opened does it give up.
int runLoad(const Options& options) {
  raiseDescriptorLimit();
  // The process id is 0 because this mode neither traces the server nor reads its memory.
  Target target{"server", options.host, options.port, 0};
  OpenOptions openOptions;
  openOptions.inFlight = kOpenInFlight;
  openOptions.deadline =
      Clock::now() + std::chrono::seconds(options.timeLimitS);
  OpenResult opened = openConnections(target, options.connections,
                                      options.command, openOptions);
  if (opened.fds.empty()) {
    std::fprintf(stderr, "quaybench: cannot connect: %s\n",
                 opened.error.c_str());
    return kExitConnection;
  }
  RoundPlan plan;
  plan.threads = options.threads;
  plan.warmup = Ms(options.warmupMs);
  plan.window = Ms(options.windowMs);
  RoundResult result = runRound(opened.fds, options.command, plan);
  std::printf(
      "mode load: %zu connections (opened in %.3f s), %d threads, %ld replies "
      "in %.3f s, %.0f replies/s, %ld lost\n",
      opened.fds.size(), opened.seconds, options.threads, result.counted,
      result.window.seconds(), result.perSecond, result.lost);
  closeAll(&opened.fds);
  return kExitOk;
}

}  // namespace quaybench
