// quaybench's command line.
#ifndef QUAYPORT_TOOLS_QUAYBENCH_OPTIONS_H_
#define QUAYPORT_TOOLS_QUAYBENCH_OPTIONS_H_

#include <string>

namespace quaybench {

enum class Mode { kNone, kRtt, kChurn };

constexpr long kMaxConnections = 256;
constexpr long kMaxRequests = 1000000;
constexpr long kMaxTimeLimitS = 3600;

struct Options {
  Mode mode = Mode::kNone;
  std::string host = "127.0.0.1";
  int port = 25225;
  bool authorize = false;
  std::string name;
  std::string command = "GetBBVersion()";
  int connections = 1;   // rtt
  long count = 1000;     // rtt: requests per connection
  long cycles = 1000;    // churn
  long pid = 0;          // churn: host process to measure, 0 = none
  int timeLimitS = 60;   // both modes stop when this is exceeded
  int timeoutMs = 2000;  // per reply
  bool help = false;
};

// Fills *options from argv. False with *error set on a usage error, also
// for a host that is not a loopback address.
bool parseOptions(int argc, char** argv, Options* options, std::string* error);

extern const char kUsage[];

}  // namespace quaybench

#endif  // QUAYPORT_TOOLS_QUAYBENCH_OPTIONS_H_
