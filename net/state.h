// The plugin's settings and what plugin/ sets up for the rest: the module,
// the host flavour, the settings file and its settings, the event window, and
// the private messages the event window receives. It lives in net/, the
// lowest folder that reads it (sockets register eventWindow() for their
// notifications); base/ and protocol/ stay free of it.
//
// Everything here lives on the host's GUI thread: the thread that calls the
// entry points owns the event window, so every socket and host notification
// arrives on it too. There are no other threads and no locks. The values
// belong to the runtime (net/runtime.h) and end with it; the readers below
// give a const view, and only plugin/'s Runtime hands out a writable one (at
// start-up, on reconfiguration and on BB_DESKTOPINFO).
#ifndef QUAYPORT_NET_STATE_H_
#define QUAYPORT_NET_STATE_H_

#include <cstddef>
#include <cstdint>

#include "net/settings_table.h"
#include "platform/platform.h"

namespace quayport {

enum HostFlavour { FlavourLean = 0, FlavourZeroDot = 1, FlavourOther = 2 };

// The private messages of eventWindow, side by side so that they stay apart.
// Carries Winsock notifications (WM_USER + 5); wParam is the socket.
constexpr UINT WM_SOCKETNOTIFY = 0x0405;
// Posted by closeSocket (net/socket_close.h); wParam is the socket to close.
constexpr UINT kCloseSocketMessage = WM_USER + 6;
// Posted by net/turns.h to take up work that was put off.
constexpr UINT kResumeMessage = WM_USER + 7;
// Posted by the Linux layer when it has named peers' processes
// (net/peer_owner.h: awaitPeerProcess).
constexpr UINT kPeerNamedMessage = WM_USER + 8;

constexpr size_t kRcPathSize = MAX_PATH;  // including the NUL
constexpr size_t kBindTextSize = 100;     // including the NUL

// The module the host loaded: the host's, not the runtime's, and the same
// for every start; set by each start before anything reads it.
extern HINSTANCE pluginInstance;

// A setting's default, and a value read by its rule, in the unit the plugin
// keeps: KiB as bytes, seconds as milliseconds.
constexpr size_t kibBytes(int32_t kib) {
  return static_cast<size_t>(kib) << 10;
}
constexpr size_t kibBytes(const Setting& setting) {
  return kibBytes(setting.defaultValue);
}
constexpr DWORD secondsMillis(int32_t seconds) {
  return static_cast<DWORD>(seconds) * 1000u;
}
constexpr DWORD secondsMillis(const Setting& setting) {
  return secondsMillis(setting.defaultValue);
}

// The bounds that keep careless or hostile clients from exhausting the shell
// (README, Settings). Each is read with the others, by its rule in
// net/settings_table.h, whose defaults these are.
struct ResourceLimits {
  // All clients' queued output together, in bytes; past it the client with
  // the largest queue is dropped.
  size_t totalOutputBytes = kibBytes(kOutputLimitSetting);
  // A client whose queue stays above this many bytes for softOutputMillis
  // is dropped.
  size_t softOutputBytes = kibBytes(kSoftOutputSetting);
  DWORD softOutputMillis = secondsMillis(kSoftOutputSecondsSetting);
  // A connection that has not authorized this long after it was accepted
  // (time a prompt of its own was open not counted) is closed.
  DWORD pendingGraceMillis = secondsMillis(kAuthorizeSecondsSetting);
  // At most this many connections undecided at once; more are closed at
  // accept.
  int maxPending = kMaxPendingSetting.defaultValue;
  // At most this many prompts for one peer process within promptWindowMillis.
  int promptsPerWindow = kPromptsPerMinuteSetting.defaultValue;
  DWORD promptWindowMillis = 60000;
  // An authorization prompt left unanswered this long closes itself as a
  // refusal that is not stored; 0: prompts wait for ever.
  DWORD promptMillis = secondsMillis(kPromptSecondsSetting);
  // Menus and menu items one client may hold at the host at once.
  int maxMenus = kMaxMenusSetting.defaultValue;
  int maxMenuItems = kMaxMenuItemsSetting.defaultValue;
  // Lets loopback peers run by other accounts of this machine connect.
  bool allowOtherUsers = kAllowOtherUsersSetting.defaultValue != 0;
};

// What the settings file says (plugin/load_settings.h reads it), and where
// it is.
struct Settings {
  char rcPath[kRcPathSize] = "";  // empty when no candidate path fits
  int32_t port = kPortSetting.defaultValue;
  bool localHostOnly = kLocalHostOnlySetting.defaultValue != 0;
  bool requireAuth = kRequireAuthSetting.defaultValue != 0;
  bool listenOnStart = kListenOnStartSetting.defaultValue != 0;
  char bindText[kBindTextSize] = "";
  ResourceLimits limits;
};

// The runtime's settings, host flavour and event window (null while there is
// none), read-only.
// REQUIRES: a runtime exists (net/runtime.h).
const Settings& settings();
HostFlavour hostFlavour();
HWND eventWindow();
inline const ResourceLimits& limits() { return settings().limits; }
inline const char* rcPath() { return settings().rcPath; }

}  // namespace quayport

#endif  // QUAYPORT_NET_STATE_H_
