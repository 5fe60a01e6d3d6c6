// The module's entry points: start-up and shutdown in their fixed order, and
// the plugin's information texts.
#include "plugin/plugin.h"

#include "net/client.h"
#include "net/listener.h"
#include "plugin/broams.h"
#include "plugin/entry_points.h"
#include "plugin/event_window.h"
#include "plugin/host_api.h"

HINSTANCE pluginInstance = nullptr;
HostFlavour hostFlavour = FlavourOther;
char rcPath[kRcPathSize] = "";
int32_t port = 25225;
bool localHostOnly = true;
bool requireAuth = true;
bool listenOnStart = true;
char bindText[kBindTextSize] = "";
HWND eventWindow = nullptr;
const UINT registeredMessages[4] = {kBBBroadcast, kBBReconfigure,
                                    kBBDesktopInfo, 0};

namespace {

constexpr char kPluginName[] = "Quayport";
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
  eventWindow = CreateWindowExA(kEventWindowExStyle, kPluginName, nullptr,
                                kEventWindowStyle, -4, -4, 0, 0, HWND_MESSAGE,
                                nullptr, pluginInstance, nullptr);
}

void sendToHost(UINT message, HWND window) {
  SendMessageA(GetBBWnd(), message, reinterpret_cast<WPARAM>(window),
               reinterpret_cast<LPARAM>(registeredMessages));
}

int startPlugin(HINSTANCE instance) {
  pluginInstance = instance;
  hostFlavour = flavourFromVersion(GetBBVersion());
  WSADATA winsockData;
  WSAStartup(MAKEWORD(1, 1), &winsockData);
  openAcceptReserve();
  registerWindowClass();
  createEventWindow();
  {
    ListenerWalk walk;
    loadSettings();
  }
  sendToHost(kBBRegisterMessage, eventWindow);
  return 0;
}

}  // namespace

extern "C" {

int beginPlugin(HINSTANCE instance) { return startPlugin(instance); }

int beginSlitPlugin(HINSTANCE instance, HWND) { return startPlugin(instance); }

int beginPluginEx(HINSTANCE instance, HWND) { return startPlugin(instance); }

void endPlugin(HINSTANCE instance) {
  HWND formerWindow = eventWindow;
  DestroyWindow(eventWindow);
  destroyAllListeners();
  destroyAllClients();
  closeAcceptReserve();
  sendToHost(kBBUnregisterMessage, formerWindow);
  UnregisterClassA(kPluginName, instance);
}

const char* pluginInfo(int field) {
  switch (field) {
    case 1:
      return kPluginName;
    case 2:
      return "0.0.5";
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
    default:
      return "Quayport 0.0.5";
  }
}

}  // extern "C"
