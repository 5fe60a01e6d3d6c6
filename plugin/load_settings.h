// Reading the plugin's settings: the host flavour, the settings file and its
// five keys, and the listeners configured there.
#ifndef QUAYPORT_PLUGIN_LOAD_SETTINGS_H_
#define QUAYPORT_PLUGIN_LOAD_SETTINGS_H_

#include <cstddef>

#include "net/state.h"

namespace quayport {

// The flavour that a host version text (null allowed) gives.
HostFlavour flavourFromVersion(const char* versionText);

// The settings file for a plugin module at `modulePath` in a host whose
// executable is `hostPath`: beside the module if the file is there, else
// beside the host if it is there, else beside the module. Writes "" when the
// chosen path would not fit in `size` bytes (a cut path would name another
// file). Paths use the platform's directory separator.
void resolveSettingsPath(const char* modulePath, const char* hostPath,
                         char* out, size_t size);

// Resolves rcPath, reads the settings (the five and the resource limits) and
// appends one listener per configured endpoint to listenerList, none of
// them listening yet (openConfiguredListeners opens them). Never removes
// listeners. REQUIRES: eventWindow exists; called inside a ListenerWalk.
void loadSettings();

}  // namespace quayport

#endif  // QUAYPORT_PLUGIN_LOAD_SETTINGS_H_
