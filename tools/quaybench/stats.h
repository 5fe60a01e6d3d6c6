// Latency statistics for quaybench.
#ifndef QUAYPORT_TOOLS_QUAYBENCH_STATS_H_
#define QUAYPORT_TOOLS_QUAYBENCH_STATS_H_

#include <vector>

namespace quaybench {

struct Percentiles {
  double p50 = 0, p90 = 0, p99 = 0, max = 0;
};

// Nearest-rank percentiles of `samples` (sorted in place); zeros when empty.
Percentiles percentiles(std::vector<double>* samples);

}  // namespace quaybench

#endif  // QUAYPORT_TOOLS_QUAYBENCH_STATS_H_
