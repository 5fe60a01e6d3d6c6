// The plugin's clock on Linux: the layer's GetTickCount plus the offset the
// host or a test set.
#include "platform/platform.h"

namespace platform {
namespace {

DWORD tickOffset = 0;  // GUI thread only

}  // namespace

DWORD tickCount() { return GetTickCount() + tickOffset; }

void setTickOffset(DWORD offset) { tickOffset = offset; }

}  // namespace platform
