#include "tools/quaybench/pipelined.h"

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "tools/client/connection.h"

namespace quaybench {
namespace {

constexpr int kConnectTimeoutMs = 5000;
constexpr int kTextsPerWrite = 4000;
constexpr auto kProbePause = std::chrono::milliseconds(10);
constexpr char kFramingRequest[] = "Framing(\"NUL\")";

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start)
      .count();
}

// Writes `chunk` until told to stop or the connection fails.
void pump(quayclient::Connection& busy, const std::string& chunk,
          const std::atomic<bool>& stop) {
  while (!stop.load() && busy.send(chunk)) {
  }
}

// Reads everything the busy connection is sent; counts the texts.
void drain(quayclient::Connection& busy, const std::atomic<bool>& stop,
           std::atomic<long>* texts) {
  char buffer[1 << 16];
  while (!stop.load()) {
    long got = ::recv(busy.fd(), buffer, sizeof buffer, 0);
    if (got <= 0) return;
    *texts += countTextEnds(buffer, got);
  }
}

}  // namespace

PipelinedResult roundTripBesidePipeline(const Target& target,
                                        const std::string& command,
                                        int durationMs, int timeoutMs) {
  PipelinedResult result;
  auto busy = quayclient::Connection::open(target.host, target.port,
                                           kConnectTimeoutMs, &result.error);
  if (busy == nullptr) return result;
  std::string framed;
  if (!busy->send(std::string(kFramingRequest) + '\0') ||
      busy->readText(timeoutMs, &framed) != quayclient::ReadStatus::kText) {
    result.error = target.label + ": framing not answered";
    return result;
  }
  auto other = quayclient::Connection::open(target.host, target.port,
                                            kConnectTimeoutMs, &result.error);
  if (other == nullptr) return result;
  std::string chunk;
  for (int i = 0; i < kTextsPerWrite; ++i) chunk += command + '\0';

  std::atomic<bool> stop{false};
  std::atomic<long> pipelined{0};
  std::thread writer([&] { pump(*busy, chunk, stop); });
  std::thread reader([&] { drain(*busy, stop, &pipelined); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // under way
  long before = pipelined.load();
  Clock::time_point start = Clock::now();
  while (msSince(start) < durationMs) {
    Clock::time_point sent = Clock::now();
    std::string reply;
    bool answered =
        other->send(command + '\0') &&
        other->readText(timeoutMs, &reply) == quayclient::ReadStatus::kText;
    result.roundTripMs.push_back(answered ? msSince(sent) : timeoutMs);
    if (!answered) break;
    std::this_thread::sleep_for(kProbePause);
  }
  result.pipelinedPerSecond =
      (pipelined.load() - before) * 1000.0 / msSince(start);
  stop = true;
  ::shutdown(busy->fd(), SHUT_RDWR);  // ends the writer's and reader's calls
  writer.join();
  reader.join();
  return result;
}

}  // namespace quaybench
