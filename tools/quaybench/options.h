// quaybench's command line.
#ifndef QUAYPORT_TOOLS_QUAYBENCH_OPTIONS_H_
#define QUAYPORT_TOOLS_QUAYBENCH_OPTIONS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace quaybench {

enum class Mode { kNone, kRtt, kChurn, kLoad, kSuite, kFirst, kResponsive };

constexpr long kMaxConnections = 256;        // rtt: one thread each
constexpr long kMaxLoadConnections = 20000;  // load: shared by the threads
constexpr long kMaxRequests = 1000000;
constexpr long kMaxTimeLimitS = 3600;
constexpr long kMaxPauseMs = 60000;
// One network read on the host's side takes at most this many bytes.
constexpr size_t kHostReadBytes = 1023;

struct Options {
  Mode mode = Mode::kNone;
  std::string host = "127.0.0.1";
  int port = 25225;
  bool authorize = false;
  std::string name;
  std::string command = "GetBBVersion()";
  // first: every --command given, in order (empty: just `command`).
  std::vector<std::string> texts;
  int connections = 1;    // rtt, load, first
  long count = 1000;      // rtt: requests per connection
  long cycles = 1000;     // churn, first
  int delayMs = 0;        // first: pause between connect and the first text
  int pauseMs = 0;        // first: pause between a reply and the next text
  bool oneWrite = false;  // first: all texts, padded, in one write
  long pid = 0;           // churn, suite: the host process, 0 = none
  int timeLimitS = 60;    // every mode stops when this is exceeded
  int timeoutMs = 2000;   // per reply
  // load and suite
  int threads = 8;
  int warmupMs = 500;
  int windowMs = 1500;
  // suite
  int floorPort = 0;
  long floorPid = 0;
  int controlPort = 0;  // the host's operator endpoint
  // responsive: a host that asks the desktop user (requireAuth, prompts
  // left open) for the prompt rows, and its operator endpoint; 0: none
  int promptPort = 0;
  int promptControlPort = 0;
  int rounds = 5;
  std::string mallocCount;  // the host's allocation counter file
  std::string floorMallocCount;
  std::string strace = "strace";  // empty: epoll_ctl is not counted
  bool help = false;
};

// Fills *options from argv. False with *error set on a usage error, also
// for a host that is not a loopback address.
bool parseOptions(int argc, char** argv, Options* options, std::string* error);

extern const char kUsage[];

}  // namespace quaybench

#endif  // QUAYPORT_TOOLS_QUAYBENCH_OPTIONS_H_
