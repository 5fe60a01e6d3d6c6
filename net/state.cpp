#include "net/state.h"

#include "net/settings_table.h"

namespace quayport {

HINSTANCE pluginInstance = nullptr;
HostFlavour hostFlavour = FlavourOther;
char rcPath[kRcPathSize] = "";
int32_t port = kPortSetting.defaultValue;
bool localHostOnly = kLocalHostOnlySetting.defaultValue != 0;
bool requireAuth = kRequireAuthSetting.defaultValue != 0;
bool listenOnStart = kListenOnStartSetting.defaultValue != 0;
char bindText[kBindTextSize] = "";
HWND eventWindow = nullptr;
ResourceLimits limits;

}  // namespace quayport
