// Process-wide state of the plugin module, the settings and start-up.
//
// Everything here lives on the host's GUI thread: the thread that calls the
// entry points owns the event window, so every socket and host notification
// arrives on it too. There are no other threads and no locks.
#ifndef QUAYPORT_PLUGIN_PLUGIN_H_
#define QUAYPORT_PLUGIN_PLUGIN_H_

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

enum HostFlavour { FlavourLean = 0, FlavourZeroDot = 1, FlavourOther = 2 };

// Carries Winsock notifications to eventWindow (WM_USER + 5).
constexpr UINT WM_SOCKETNOTIFY = 0x0405;

constexpr size_t kRcPathSize = MAX_PATH;  // including the NUL
constexpr size_t kBindTextSize = 100;     // including the NUL

extern HINSTANCE pluginInstance;
extern HostFlavour hostFlavour;
extern char rcPath[kRcPathSize];  // empty when no candidate path fits
extern int32_t port;
extern bool localHostOnly;
extern bool requireAuth;
extern bool listenOnStart;
extern char bindText[kBindTextSize];
extern HWND eventWindow;
// The host messages eventWindow registers for, ended by 0. The same array's
// address is passed at registration and at unregistration.
extern const UINT registeredMessages[4];

// The flavour that a host version text (null allowed) gives.
HostFlavour flavourFromVersion(const char* versionText);

// The settings file for a plugin module at `modulePath` in a host whose
// executable is `hostPath`: beside the module if the file is there, else
// beside the host if it is there, else beside the module. Writes "" when the
// chosen path would not fit in `size` bytes (a cut path would name another
// file). Paths use the platform's directory separator.
void resolveSettingsPath(const char* modulePath, const char* hostPath,
                         char* out, size_t size);

// Resolves rcPath, reads the five settings and appends one listener per
// configured endpoint to listenerList. Never removes listeners.
// REQUIRES: eventWindow exists; called inside a listener walk.
void loadSettings();

#endif  // QUAYPORT_PLUGIN_PLUGIN_H_
