// Many client connections for the benchmark: opened without blocking, with
// bounded concurrency and retries, spread over several loopback source
// addresses; and the primitives the measures share.
#ifndef QUAYPORT_TOOLS_QUAYBENCH_SOCKETS_H_
#define QUAYPORT_TOOLS_QUAYBENCH_SOCKETS_H_

#include <string>
#include <vector>

#include "tools/quaybench/window.h"

namespace quaybench {

// A server under measurement.
struct Target {
  std::string label;  // "floor" or "host"
  std::string host = "127.0.0.1";
  int port = 0;
  long pid = 0;
};

// Connections come from 127.0.0.1 .. 127.0.0.kSourceAddresses in turn, so
// that ephemeral ports last however many the benchmark opens.
constexpr int kSourceAddresses = 8;

// A non-blocking TCP socket (TCP_NODELAY) whose connect to `target` has
// begun, from source address number `sequence` % kSourceAddresses. -1 (and
// *error) on failure.
int startConnect(const Target& target, long sequence, std::string* error);

// Sends all of `bytes` on a non-blocking socket that has room (small texts
// always fit). False when the socket failed.
bool sendAll(int fd, const std::string& bytes);

// Number of NUL bytes in bytes[0, count): the texts that ended there.
long countTextEnds(const char* bytes, long count);

struct OpenOptions {
  int inFlight = 8;              // connections being opened at once
  int attempts = 4;              // tries per connection
  int attemptTimeoutMs = 30000;  // a SYN may wait through its retries
  Clock::time_point deadline;    // nothing is started after it
};

struct OpenResult {
  std::vector<int> fds;              // open, each answered its request
  std::vector<double> firstReplyMs;  // per connection, from the call
  long retries = 0;
  long failed = 0;
  std::string error;   // the last failure's reason
  double seconds = 0;  // the whole call
};

// Opens `count` connections; each sends `request` and counts as open once
// its reply arrived (so the server has accepted and served it). At most
// `options.inFlight` are between connect and reply at any time.
OpenResult openConnections(const Target& target, int count,
                           const std::string& request,
                           const OpenOptions& options, long firstSequence = 0);

// `count` connections begun at once from `threads` threads (each starts its
// share together after a common start), each sending `request`. The result's
// firstReplyMs is from the common start, seconds until the last reply.
OpenResult connectAtOnce(const Target& target, int count, int threads,
                         const std::string& request, int timeLimitMs);

void closeAll(std::vector<int>* fds);

}  // namespace quaybench

#endif  // QUAYPORT_TOOLS_QUAYBENCH_SOCKETS_H_
