// Statistics for quaybench: latency percentiles, and the summary of a measure
// taken in alternating rounds against the floor and the host.
#ifndef QUAYPORT_TOOLS_QUAYBENCH_STATS_H_
#define QUAYPORT_TOOLS_QUAYBENCH_STATS_H_

#include <string>
#include <vector>

namespace quaybench {

struct Percentiles {
  double p50 = 0, p90 = 0, p99 = 0, max = 0;
};

// Nearest-rank percentiles of `samples` (sorted in place); zeros when empty.
Percentiles percentiles(std::vector<double>* samples);

// The median (mean of the middle two for an even count); 0 when empty.
double median(std::vector<double> samples);

// One measure in rounds: round i of the host ran right after round i of the
// floor, so each pair's ratio compares like with like.
struct PairedSummary {
  double floorMedian = 0;
  double hostMedian = 0;
  double ratio = 0;     // hostMedian / floorMedian; 0 when the floor is 0
  double ratioMin = 0;  // smallest and largest host/floor of one pair
  double ratioMax = 0;
};

// REQUIRES: floor.size() == host.size() (pairs past the shorter are ignored).
PairedSummary summarizePairs(const std::vector<double>& floor,
                             const std::vector<double>& host);

// `value` with `decimals` decimals for a table; "n/a" when negative (not
// measured).
std::string formatNumber(double value, int decimals);
// host / floor with `decimals` decimals; "-" when either is not measured.
std::string formatRatio(double host, double floor, int decimals = 2);

}  // namespace quaybench

#endif  // QUAYPORT_TOOLS_QUAYBENCH_STATS_H_
