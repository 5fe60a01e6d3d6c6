#include "tools/quaybench/options.h"

#include "tools/client/args.h"
#include "tools/client/connection.h"

namespace quaybench {

const char kUsage[] =
    "usage: quaybench --mode rtt|churn|load|suite|first|responsive [OPTIONS]\n"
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
    "  --mode load       N connections kept busy in a closed loop by T "
    "threads\n"
    "                    that all count over one common window; prints\n"
    "                    replies per second\n"
    "  --mode suite      the benchmark of `make bench`: the floor server\n"
    "                    (--floor-port) and the host (--port) in alternating\n"
    "                    rounds; prints tables of both and their ratios\n"
    "  --mode responsive the shell's own timer and posted messages while\n"
    "                    0, 1, 50, 1000 clients keep the host busy, with and\n"
    "                    without a bro@m stream (the floor beside it with\n"
    "                    --floor-port), and a reconfigure to 1000\n"
    "                    subscribers; needs --control-port\n"
    "  --mode first      C cycles of connect, send the texts, expect one reply "
    "to\n"
    "                    each, close; N connections at once; counts the "
    "cycles\n"
    "                    whose first reply (or a later one) never came\n"
    "  --host H          loopback address (default 127.0.0.1)\n"
    "  --port P          port (default 25225)\n"
    "  --name NAME       each connection first sends \"AUTHORIZE NAME\"\n"
    "  --command TEXT    the text sent (default GetBBVersion()); in churn "
    "mode\n"
    "                    an empty TEXT sends nothing after the authorization;"
    "\n"
    "                    in first mode each --command is one more text\n"
    "  --connections N   rtt, first: connections at once (default 1, at most\n"
    "                    256); load: at most 20000\n"
    "  --count M         rtt: requests per connection (default 1000)\n"
    "  --cycles C        churn, first: cycles (default 1000)\n"
    "  --delay MS        first: wait MS after connecting before the first text"
    "\n"
    "                    (default 0: at once)\n"
    "  --pause MS        first: wait MS after each reply before the next text"
    "\n"
    "  --one-write       first: every text ended by its NUL and padded with "
    "'x'\n"
    "                    to 1023 bytes (one read each on the host's side), all"
    "\n"
    "                    in one write, before any reply is read (texts of at"
    "\n"
    "                    most 1022 bytes)\n"
    "  --pid PID         churn, suite: the host process (VmRSS, strace)\n"
    "  --threads T       load, suite: client threads (default 8)\n"
    "  --warmup-ms MS    load, suite: before each window (default 500)\n"
    "  --window-ms MS    load, suite: the counting window (default 1500)\n"
    "  --floor-port P    suite: the floor server (quayfloor)\n"
    "  --floor-pid PID   suite: the floor's process\n"
    "  --control-port P  suite: the host's operator endpoint (for broam)\n"
    "  --prompt-port P, --prompt-control-port P\n"
    "                    responsive: a host with requireAuth whose prompts\n"
    "                    stay open, for the prompt rows (stored name\n"
    "                    bench-flood), and its operator endpoint\n"
    "  --rounds R        suite: rounds per measure and server (default 5)\n"
    "  --malloc-count F  suite: the host's libquaymalloccount.so counter file\n"
    "  --floor-malloc-count F  suite: the floor's counter file\n"
    "  --strace PATH     suite: strace, to count epoll_ctl per request\n"
    "                    (default strace; empty: not counted)\n"
    "  --time-limit S    stop after S seconds at the latest (default 60)\n"
    "  --timeout MS      wait for each reply at most MS (default 2000)\n"
    "  --help            this text\n"
    "\n"
    "load and suite send no AUTHORIZE: the server must let unnamed clients\n"
    "in (Quayport.requireAuth: false).\n"
    "\n"
    "exit status: 0 done, 1 usage error, 2 cannot connect, 3 first mode: a "
    "reply\n"
    "never came\n";

namespace {

// Declared ahead because takeOption, which is defined first, ends by calling it.
bool takeLoadOption(quayclient::ArgReader& args, Options* options,
                    std::string* error);

// ArgReader delivers a long, and the range check comes before the narrowing to int. So max must
// fit an int, as the largest one passed here, 600000, does. *target keeps its old value when the
// argument is refused.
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
  if (mode == "load") options->mode = Mode::kLoad;
  if (mode == "suite") options->mode = Mode::kSuite;
  if (mode == "first") options->mode = Mode::kFirst;
  if (mode == "responsive") options->mode = Mode::kResponsive;
  if (options->mode == Mode::kNone) *error = "unknown mode '" + mode + "'";
  return options->mode != Mode::kNone;
}

// A repeated option overwrites the value given before it; --command does so too but also collects
// every text.
bool takeOption(quayclient::ArgReader& args, Options* options,
                std::string* error) {
  const std::string& name = args.name();
  if (name == "mode") return takeMode(args, options, error);
  if (name == "host") return args.value(&options->host, error);
  if (name == "port") return takeInt(args, 1, 65535, &options->port, error);
  if (name == "name") {
    // Kept apart from the name itself, so that openSession goes by whether --name was given and
    // not by whether the name is empty.
    options->authorize = true;
    return args.value(&options->name, error);
  }
  if (name == "command") {
    if (!args.value(&options->command, error)) return false;
    // command ends up as the last text given, while texts keeps them all in order: "--command A
    // --command B" leaves command "B" and texts "A", "B". The rtt, churn and responsive modes send
    // command alone.
    options->texts.push_back(options->command);
    return true;
  }
  if (name == "connections") {
    // The wide limit of 20000 applies here because --mode may still follow on the line;
    // parseOptions lowers it to 256 for rtt and first.
    return takeInt(args, 1, kMaxLoadConnections, &options->connections, error);
  }
  if (name == "count") {
    return args.number(1, kMaxRequests, &options->count, error);
  }
  if (name == "cycles") {
    return args.number(1, kMaxRequests, &options->cycles, error);
  }
  // Starting at 1 keeps 0 free to mean that no process was named.
  if (name == "pid") return args.number(1, 1L << 30, &options->pid, error);
  if (name == "delay") {
    return takeInt(args, 0, kMaxPauseMs, &options->delayMs, error);
  }
  if (name == "pause") {
    return takeInt(args, 0, kMaxPauseMs, &options->pauseMs, error);
  }
  if (name == "one-write") {
    options->oneWrite = true;
    return args.noValue(error);
  }
  if (name == "time-limit") {
    return takeInt(args, 1, kMaxTimeLimitS, &options->timeLimitS, error);
  }
  if (name == "timeout") {
    return takeInt(args, 1, 600000, &options->timeoutMs, error);
  }
  // The comma operator sets the flag first and then returns what noValue says.
  if (name == "help") return (options->help = true, args.noValue(error));
  return takeLoadOption(args, options, error);
}

bool takeLoadOption(quayclient::ArgReader& args, Options* options,
                    std::string* error) {
  const std::string& name = args.name();
  if (name == "threads") return takeInt(args, 1, 64, &options->threads, error);
  if (name == "warmup-ms") {
    return takeInt(args, 0, 60000, &options->warmupMs, error);
  }
  if (name == "window-ms") {
    return takeInt(args, 1, 600000, &options->windowMs, error);
  }
  if (name == "floor-port") {
    return takeInt(args, 1, 65535, &options->floorPort, error);
  }
  if (name == "floor-pid") {
    return args.number(1, 1L << 30, &options->floorPid, error);
  }
  if (name == "control-port") {
    return takeInt(args, 1, 65535, &options->controlPort, error);
  }
  if (name == "prompt-port") {
    return takeInt(args, 1, 65535, &options->promptPort, error);
  }
  if (name == "prompt-control-port") {
    return takeInt(args, 1, 65535, &options->promptControlPort, error);
  }
  if (name == "rounds") return takeInt(args, 1, 50, &options->rounds, error);
  if (name == "malloc-count") return args.value(&options->mallocCount, error);
  if (name == "floor-malloc-count") {
    return args.value(&options->floorMallocCount, error);
  }
  if (name == "strace") return args.value(&options->strace, error);
  *error = "unknown option " + args.spelled();
  return false;
}

}  // namespace

bool parseOptions(int argc, char** argv, Options* options, std::string* error) {
  // Binds the Options pointer, so that takeAllOptions deals only with the reader and the error.
  // The inner error is the pointer takeAllOptions passes in.
  auto take = [options](quayclient::ArgReader& args, std::string* error) {
    return takeOption(args, options, error);
  };
  if (!quayclient::takeAllOptions(argc, argv, take, error)) return false;
  // Leaves before a mode is demanded, so --help is accepted on its own.
  if (options->help) return true;
  if (options->mode == Mode::kNone) {
    *error = "--mode rtt, churn, load, suite or first is required";
    return false;
  }
  // Needs both the mode and the count, hence its place after the parsing: "--mode rtt
  // --connections 300" is within takeOption's limit and is refused here, while 256 is accepted.
  // runRtt starts one thread for each connection.
  if ((options->mode == Mode::kRtt || options->mode == Mode::kFirst) &&
      options->connections > kMaxConnections) {
    *error = "--mode rtt and first take at most " +
             std::to_string(kMaxConnections) +
             " connections (one thread each); --mode load takes more";
    return false;
  }
  // These three start at 0 and accept nothing below 1, so a 0 proves that the option was not
  // given.
  if (options->mode == Mode::kSuite &&
      (options->floorPort == 0 || options->pid == 0 ||
       options->controlPort == 0)) {
    *error = "--mode suite needs --floor-port, --pid and --control-port";
    return false;
  }
  // Only the control port is demanded; without --floor-port the responsive run leaves out the
  // floor's measurements.
  if (options->mode == Mode::kResponsive && options->controlPort == 0) {
    *error = "--mode responsive needs --control-port";
    return false;
  }
  // Holds for every mode. It covers the control and floor ports of the responsive mode as well,
  // since those are opened on this same host.
  if (!quayclient::isLoopbackHost(options->host)) {
    *error = "'" + options->host +
             "' is not a loopback address; quaybench loads this machine only";
    return false;
  }
  // Churn is exempt because runChurn takes an empty command as connect and authorize only. With
  // several --command options this tests the last one.
  if (options->mode != Mode::kChurn && options->command.empty()) {
    *error = "--mode rtt, load, suite and first need a non-empty --command";
    return false;
  }
  // From here on texts has at least one entry; without --command that is the default,
  // GetBBVersion().
  if (options->texts.empty()) options->texts.push_back(options->command);
  if (options->mode == Mode::kFirst) {
    // With --one-write a text shares its 1023-byte block with its closing NUL, which leaves 1022
    // bytes for the text. A text of 1023 bytes therefore passes only without --one-write.
    size_t longest = options->oneWrite ? kHostReadBytes - 1 : kHostReadBytes;
    for (const std::string& text : options->texts) {
      // The test for empty is needed again because the check above saw only the last command: an
      // empty --command followed by "--command B" gets past that one and stops here.
      if (text.empty() || text.size() > longest) {
        *error = "--mode first needs texts of 1 to " + std::to_string(longest) +
                 " bytes";
        return false;
      }
    }
  }
  return true;
}

}  // namespace quaybench
