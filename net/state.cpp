/*
 * Gives the plugin's shared state its storage and starting values.
 */
#include "net/state.h"

namespace quayport {

HINSTANCE pluginInstance = nullptr;
HostFlavour hostFlavour = FlavourOther;
char rcPath[kRcPathSize] = "";
int32_t port = 25225;
bool localHostOnly = true;
bool requireAuth = true;
bool listenOnStart = true;
char bindText[kBindTextSize] = "";
// While this is null, closeSocket closes at once and no resume timer is set.
HWND eventWindow = nullptr;
ResourceLimits limits;

}  // namespace quayport
