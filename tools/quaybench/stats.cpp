/*
 * Reduces benchmark samples to percentiles, medians and paired ratios, and formats them for the
 * tables. The calculations return zeros for empty input, while the formatters treat a negative
 * value as not measured.
 */
#include "tools/quaybench/stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quaybench {
namespace {

// Needs a non-empty, ascending vector, since size() - 1 would wrap on an empty one. For 4 samples
// and 0.50, ceil(2.0) is 2, so index 1, the second smallest, is returned.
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

double median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  size_t middle = samples.size() / 2;
  if (samples.size() % 2 == 1) return samples[middle];
  return (samples[middle - 1] + samples[middle]) / 2;
}

PairedSummary summarizePairs(const std::vector<double>& floor,
                             const std::vector<double>& host) {
  size_t pairs = std::min(floor.size(), host.size());
  // Both sides are cut to the shorter length so that the medians cover the same rounds as the pair
  // ratios.
  std::vector<double> floorRounds(floor.begin(), floor.begin() + pairs);
  std::vector<double> hostRounds(host.begin(), host.begin() + pairs);
  PairedSummary summary;
  summary.floorMedian = median(floorRounds);
  summary.hostMedian = median(hostRounds);
  if (summary.floorMedian > 0) {
    summary.ratio = summary.hostMedian / summary.floorMedian;
  }
  bool first = true;
  for (size_t i = 0; i < pairs; ++i) {
    // A round without a positive floor has no usable ratio, yet it still counts in the medians.
    if (floorRounds[i] <= 0) continue;
    double ratio = hostRounds[i] / floorRounds[i];
    // The first ratio replaces the initial 0, which would otherwise win every minimum.
    summary.ratioMin = first ? ratio : std::min(summary.ratioMin, ratio);
    summary.ratioMax = first ? ratio : std::max(summary.ratioMax, ratio);
    first = false;
  }
  return summary;
}

std::string formatNumber(double value, int decimals) {
  if (value < 0) return "n/a";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string formatRatio(double host, double floor, int decimals) {
  if (host < 0 || floor <= 0) return "-";
  return formatNumber(host / floor, decimals);
}

}  // namespace quaybench
