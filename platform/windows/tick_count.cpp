// The plugin's clock on Windows: GetTickCount plus the offset that the
// stand-in host may leave in the environment for it (decimal). Read from the
// process's environment block, not the C runtime's copy of it, which the
// DLL's runtime made when it was loaded.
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

}  // namespace

DWORD tickCount() {
  static const DWORD offset = offsetFromEnvironment();
  return GetTickCount() + offset;
}

}  // namespace platform
