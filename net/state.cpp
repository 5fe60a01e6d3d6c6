#include "net/state.h"

namespace quayport {

HINSTANCE pluginInstance = nullptr;

}  // namespace quayport
