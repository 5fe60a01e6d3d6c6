#include "tools/quaybench/options.h"

#include "tools/client/args.h"
#include "tools/client/connection.h"

namespace quaybench {

const char kUsage[] =
    "usage: quaybench --mode rtt|churn [OPTIONS]\n"
    "\n"
    "A load generator for Quayport on this machine (loopback addresses only).\n"
    "Every run is bounded in count and in time.\n"
    "\n"
    "  --mode rtt        N connections at once, each sends COMMAND M times "
    "and\n"
    "                    waits for each reply; prints throughput and latency\n"
    "                    percentiles\n"
    "  --mode churn      C cycles of connect, authorize and/or send, close; "
    "with\n"
    "                    --pid prints the host's VmRSS before and after\n"
    "  --host H          loopback address (default 127.0.0.1)\n"
    "  --port P          port (default 25225)\n"
    "  --name NAME       each connection first sends \"AUTHORIZE NAME\"\n"
    "  --command TEXT    the text sent (default GetBBVersion()); in churn "
    "mode\n"
    "                    an empty TEXT sends nothing after the authorization\n"
    "  --connections N   rtt: connections (default 1, at most 256)\n"
    "  --count M         rtt: requests per connection (default 1000)\n"
    "  --cycles C        churn: cycles (default 1000)\n"
    "  --pid PID         churn: the host process whose VmRSS is printed\n"
    "  --time-limit S    stop after S seconds at the latest (default 60)\n"
    "  --timeout MS      wait for each reply at most MS (default 2000)\n"
    "  --help            this text\n"
    "\n"
    "exit status: 0 done, 1 usage error, 2 cannot connect\n";

namespace {

bool takeInt(quayclient::ArgReader& args, long min, long max, int* target,
             std::string* error) {
  long value = 0;
  if (!args.number(min, max, &value, error)) return false;
  *target = static_cast<int>(value);
  return true;
}

bool takeMode(quayclient::ArgReader& args, Options* options,
              std::string* error) {
  std::string mode;
  if (!args.value(&mode, error)) return false;
  if (mode == "rtt") options->mode = Mode::kRtt;
  if (mode == "churn") options->mode = Mode::kChurn;
  if (options->mode == Mode::kNone) *error = "unknown mode '" + mode + "'";
  return options->mode != Mode::kNone;
}

bool takeOption(quayclient::ArgReader& args, Options* options,
                std::string* error) {
  const std::string& name = args.name();
  if (name == "mode") return takeMode(args, options, error);
  if (name == "host") return args.value(&options->host, error);
  if (name == "port") return takeInt(args, 1, 65535, &options->port, error);
  if (name == "name") {
    options->authorize = true;
    return args.value(&options->name, error);
  }
  if (name == "command") return args.value(&options->command, error);
  if (name == "connections") {
    return takeInt(args, 1, kMaxConnections, &options->connections, error);
  }
  if (name == "count") {
    return args.number(1, kMaxRequests, &options->count, error);
  }
  if (name == "cycles") {
    return args.number(1, kMaxRequests, &options->cycles, error);
  }
  if (name == "pid") return args.number(1, 1L << 30, &options->pid, error);
  if (name == "time-limit") {
    return takeInt(args, 1, kMaxTimeLimitS, &options->timeLimitS, error);
  }
  if (name == "timeout") {
    return takeInt(args, 1, 600000, &options->timeoutMs, error);
  }
  if (name == "help") return (options->help = true, args.noValue(error));
  *error = "unknown option --" + name;
  return false;
}

}  // namespace

bool parseOptions(int argc, char** argv, Options* options, std::string* error) {
  quayclient::ArgReader args(argc, argv);
  while (args.next()) {
    if (!args.isOption()) {
      *error = "unexpected argument '" + args.word() + "'";
      return false;
    }
    if (!takeOption(args, options, error)) return false;
  }
  if (options->help) return true;
  if (options->mode == Mode::kNone) {
    *error = "--mode rtt or --mode churn is required";
    return false;
  }
  if (!quayclient::isLoopbackHost(options->host)) {
    *error = "'" + options->host +
             "' is not a loopback address; quaybench loads this machine only";
    return false;
  }
  if (options->mode == Mode::kRtt && options->command.empty()) {
    *error = "--mode rtt needs a non-empty --command";
    return false;
  }
  return true;
}

}  // namespace quaybench
