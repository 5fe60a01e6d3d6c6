// The plugin's clock on Windows: QueryPerformanceCounter, whose steps are far
// finer than GetTickCount's 10 to 16 ms, started at the first reading where
// GetTickCount stands then, so that its ticks mean what GetTickCount's do;
// the ticks add the offset that the stand-in host may leave in the
// environment for it (decimal). The offset is read from the process's
// environment block, not the C runtime's copy of it, which the DLL's runtime
// made when it was loaded.
#include <cstdlib>

#include "platform/platform.h"

namespace platform {
namespace {

DWORD offsetFromEnvironment() {
  char text[16];
  DWORD length =
      GetEnvironmentVariableA(kTickOffsetVariable, text, sizeof text);
  if (length == 0 || length >= sizeof text) return 0;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  return (end != text && *end == '\0') ? static_cast<DWORD>(value) : 0;
}

struct Clock {
  uint64_t frequency;    // counts per second; never 0 (Windows XP and on)
  uint64_t startCount;   // the counter at the first reading
  uint64_t startMicros;  // GetTickCount then, in microseconds
  DWORD offset;          // of the ticks
};

uint64_t counterNow() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart);
}

Clock startClock() {
  LARGE_INTEGER frequency;
  if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) {
    frequency.QuadPart = 1000;
  }
  Clock clock{};
  clock.frequency = static_cast<uint64_t>(frequency.QuadPart);
  clock.startCount = counterNow();
  clock.startMicros = uint64_t{GetTickCount()} * 1000u;
  clock.offset = offsetFromEnvironment();
  return clock;
}

// GUI thread only, as every reader of the plugin's clock is.
const Clock& pluginClock() {
  static const Clock started = startClock();
  return started;
}

}  // namespace

uint64_t nowMicros() {
  const Clock& started = pluginClock();
  uint64_t counts = counterNow() - started.startCount;
  // In two parts, so that counts * 10^6 never overflows.
  uint64_t seconds = counts / started.frequency;
  uint64_t rest = counts % started.frequency;
  return started.startMicros + seconds * 1000000u +
         rest * 1000000u / started.frequency;
}

DWORD tickCount() {
  return static_cast<DWORD>(nowMicros() / 1000u) + pluginClock().offset;
}

}  // namespace platform
