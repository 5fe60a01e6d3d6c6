// The plugin's clock on Linux, and the layer's: the monotonic clock, moved on
// by what tests add (moveClockOn); the plugin's ticks add the offset the host
// or a test set. GetTickCount, MSG.time and the layer's timers read it too,
// so that a test moving it on moves every clock the plugin can see.
#include <time.h>

#include <atomic>

#include "platform/platform.h"

namespace platform {
namespace {

// Microseconds; moved by tests on the GUI thread, read by every thread that
// posts (MSG.time).
std::atomic<uint64_t> movedOn{0};
DWORD tickOffset = 0;  // GUI thread only

}  // namespace

uint64_t nowMicros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u +
         static_cast<uint64_t>(now.tv_nsec) / 1000u +
         movedOn.load(std::memory_order_relaxed);
}

DWORD tickCount() { return GetTickCount() + tickOffset; }

void setTickOffset(DWORD offset) { tickOffset = offset; }

void moveClockOn(uint64_t micros) {
  movedOn.fetch_add(micros, std::memory_order_relaxed);
}

}  // namespace platform

DWORD GetTickCount() {
  return static_cast<DWORD>(platform::nowMicros() / 1000u);
}
