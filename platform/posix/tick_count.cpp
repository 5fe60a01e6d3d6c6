// GetTickCount over the system's monotonic clock.
#include <time.h>

#include "platform/platform.h"

// Reduces monotonic time to whole milliseconds modulo 2^32, so the result wraps to 0 after about
// 49.7 days.
DWORD GetTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t millis = static_cast<uint64_t>(now.tv_sec) * 1000u +
                    static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<DWORD>(millis);
}
