// The benchmark of `make bench`: the floor server and the stand-in host
// measured side by side, in alternating rounds of one run.
#ifndef QUAYPORT_TOOLS_QUAYBENCH_SUITE_H_
#define QUAYPORT_TOOLS_QUAYBENCH_SUITE_H_

#include "tools/quaybench/options.h"

namespace quaybench {

// Runs every measure against both servers and prints the tables (Markdown)
// on standard output, progress on standard error. Returns an exit code.
// REQUIRES: options.mode == Mode::kSuite, with floorPort, pid, controlPort.
int runSuite(const Options& options);

// Prints the replies per second of one closed-loop round against `port`.
int runLoad(const Options& options);

}  // namespace quaybench

#endif  // QUAYPORT_TOOLS_QUAYBENCH_SUITE_H_
