// The one window of time over which every client thread of a load round
// counts its replies, so that no thread's count covers a span of its own.
#ifndef QUAYPORT_TOOLS_QUAYBENCH_WINDOW_H_
#define QUAYPORT_TOOLS_QUAYBENCH_WINDOW_H_

#include <chrono>

namespace quaybench {

using Clock = std::chrono::steady_clock;

struct CommonWindow {
  Clock::time_point start;  // counting begins (after the warm-up)
  Clock::time_point end;    // counting ends; no request is sent from here on

  // The window that opens `warmup` after `release` and lasts `length`.
  static CommonWindow after(Clock::time_point release, Clock::duration warmup,
                            Clock::duration length) {
    return {release + warmup, release + warmup + length};
  }
  // A reply that arrived at `arrival` is counted: start <= arrival < end.
  bool counts(Clock::time_point arrival) const {
    return arrival >= start && arrival < end;
  }
  bool closed(Clock::time_point now) const { return now >= end; }
  double seconds() const {
    return std::chrono::duration<double>(end - start).count();
  }
};

inline double millisecondsBetween(Clock::time_point from,
                                  Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// An epoll_wait timeout that wakes by `until` (a little after it, never
// before) and at least every `sliceMs`; 0 once it has passed.
inline int waitTimeoutMs(Clock::time_point until, long sliceMs) {
  long left =
      static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                            until - Clock::now())
                            .count());
  if (left <= 0) return 0;
  return static_cast<int>((left < sliceMs ? left : sliceMs) + 1);
}

// Replies per second over the window; 0 for an empty window.
inline double ratePerSecond(long replies, const CommonWindow& window) {
  double length = window.seconds();
  return length > 0 ? static_cast<double>(replies) / length : 0.0;
}

}  // namespace quaybench

#endif  // QUAYPORT_TOOLS_QUAYBENCH_WINDOW_H_
