// The module's entry points: start-up and shutdown in their fixed order, and
// the plugin's information texts.
#include "api/entry_points.h"
#include "api/host_api.h"
#include "base/require.h"
#include "commands/auth.h"
#include "net/client.h"
#include "net/peer_owner.h"
#include "net/socket_close.h"
#include "net/state.h"
#include "net/turns.h"
#include "plugin/event_window.h"
#include "plugin/listeners.h"
#include "plugin/load_settings.h"
#include "plugin/runtime.h"

namespace quayport {

namespace {

// Also the window class name: registration, window creation and UnregisterClassA must all use the
// same text.
constexpr char kPluginName[] = "Quayport";
// The version comes from the build (CMake's project version).
constexpr char kVersion[] = QUAYPORT_VERSION;
constexpr char kNameAndVersion[] = "Quayport " QUAYPORT_VERSION;
// The host messages eventWindow registers for, ended by 0. The same array's
// address is passed at registration and at unregistration.
const UINT registeredMessages[] = {kBBBroadcast, kBBReconfigure, kBBDesktopInfo,
                                   0};
constexpr DWORD kEventWindowExStyle = WS_EX_TOOLWINDOW;
constexpr DWORD kEventWindowStyle = WS_POPUP | WS_MINIMIZE;

void registerWindowClass() {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = eventWindowProc;
  windowClass.hInstance = pluginInstance;
  windowClass.lpszClassName = kPluginName;
  RegisterClassA(&windowClass);
}

void createEventWindow() {
  runtime().setEventWindow(CreateWindowExA(
      kEventWindowExStyle, kPluginName, nullptr, kEventWindowStyle, -4, -4, 0,
      0, HWND_MESSAGE, nullptr, pluginInstance, nullptr));
}

// Registers (kBBRegisterMessage) or unregisters `window` for the host's
// messages.
void sendRegistration(UINT message, HWND window) {
  SendMessageA(GetBBWnd(), message, reinterpret_cast<WPARAM>(window),
               reinterpret_cast<LPARAM>(registeredMessages));
}

int startPlugin(HINSTANCE instance) {
  pluginInstance = instance;
  startRuntime();
  runtime().setHostFlavour(flavourFromVersion(GetBBVersion()));
  WSADATA winsockData;
  WSAStartup(MAKEWORD(1, 1), &winsockData);
  startSocketWork();
  registerWindowClass();
  createEventWindow();
  {
    ListenerWalk walk;
    loadSettings();
    openConfiguredListeners();
  }
  sendRegistration(kBBRegisterMessage, eventWindow());
  startOwnTimer(kHousekeepingTimer, kHousekeepingMillis);
  return 0;
}

}  // namespace
}  // namespace quayport

using namespace quayport;

extern "C" {

int beginPlugin(HINSTANCE instance) { return startPlugin(instance); }

// The window handle is ignored; start-up is the same for all three entry points.
int beginSlitPlugin(HINSTANCE instance, HWND) { return startPlugin(instance); }

int beginPluginEx(HINSTANCE instance, HWND) { return startPlugin(instance); }

// REQUIRES: no box of the plugin is open (boxOpen). The shell frees the
// module once endPlugin returns, so it never ends the plugin from inside one
// of the plugin's own modal loops: the frames under it could not return into
// a freed module. What the plugin kept, prompts and turns included, therefore
// ends here with the runtime.
void endPlugin(HINSTANCE instance) {
  QUAYPORT_REQUIRE(!boxOpen());
  HWND formerWindow = eventWindow();
  stopOwnTimer();
  stopSocketWork();
  DestroyWindow(formerWindow);
  destroyAllListeners();
  // First: the clients waiting for their peer to be named are let go, so
  // that every client is destroyed in list order.
  forgetPeerOwners();
  destroyAllClients();
  closePendingSockets();
  closeAcceptReserve();
  sendRegistration(kBBUnregisterMessage, formerWindow);
  UnregisterClassA(kPluginName, instance);
  // Last: whatever the plugin kept ends here, so a start finds nothing.
  endRuntime();
}

// Returns static texts, which the caller must not free.
const char* pluginInfo(int field) {
  switch (field) {
    case 1:
      return kPluginName;
    case 2:
      return kVersion;
    case 3:
      return "The Quayport developers";
    case 4:
      return "2026/12/22";
    case 5:
      return "https://quayport.example/";
    case 6:
      return "quayport@quayport.example";
    case 7:
      return "@Quayport.Listen@Quayport.Listen True@Quayport.Listen False"
             "@Quayport.KillAll";
    // Field 0 and unknown numbers alike give the name with the version.
    default:
      return kNameAndVersion;
  }
}

}  // extern "C"
