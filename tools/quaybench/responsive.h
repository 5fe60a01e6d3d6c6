// `quaybench --mode responsive`: whether the shell stays responsive while
// clients keep the plugin busy. Through the host's operator endpoint it
// starts the shell's 10 ms timer and reads what the shell saw (`shell`):
// the longest gap between timer messages and the wait of a posted message,
// with 0, 1, 50 and 1000 clients in a closed loop; the longest wait for a
// reply and the throughput with and without a bro@m every 50 ms (the floor
// server measured the same way beside it, when given); and a reconfigure
// sent to 1000 subscribers. Prints Markdown tables.
#ifndef QUAYPORT_TOOLS_QUAYBENCH_RESPONSIVE_H_
#define QUAYPORT_TOOLS_QUAYBENCH_RESPONSIVE_H_

#include "tools/quaybench/options.h"

namespace quaybench {

int runResponsive(const Options& options);

}  // namespace quaybench

#endif  // QUAYPORT_TOOLS_QUAYBENCH_RESPONSIVE_H_
