#include "tools/quaybench/stats.h"

#include <algorithm>
#include <cmath>

namespace quaybench {
namespace {

double rank(const std::vector<double>& sorted, double fraction) {
  size_t index = static_cast<size_t>(std::ceil(fraction * sorted.size()));
  if (index > 0) --index;
  return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace

Percentiles percentiles(std::vector<double>* samples) {
  Percentiles result;
  if (samples->empty()) return result;
  std::sort(samples->begin(), samples->end());
  result.p50 = rank(*samples, 0.50);
  result.p90 = rank(*samples, 0.90);
  result.p99 = rank(*samples, 0.99);
  result.max = samples->back();
  return result;
}

}  // namespace quaybench
