// The whole runtime (net/runtime.h): the parts of net/ and commands/, and
// plugin/'s own (the listeners and their walks). The one type of runtime
// that is made, and the only view of it that writes the settings, the host
// flavour and the event window.
#ifndef QUAYPORT_PLUGIN_RUNTIME_H_
#define QUAYPORT_PLUGIN_RUNTIME_H_

#include <memory>
#include <vector>

#include "commands/runtime.h"
#include "net/listener.h"
#include "net/state.h"

namespace quayport {

class Runtime : public CommandsRuntime {
 public:
  Runtime() = default;

  Settings& writableSettings() { return settings_; }
  void setHostFlavour(HostFlavour flavour) { hostFlavour_ = flavour; }
  void setEventWindow(HWND window) { eventWindow_ = window; }

  // The configured endpoints, in settings order (plugin/listeners.h).
  std::vector<std::unique_ptr<bbListener>> listenerList;
  // Walks over listenerList under way, and whether a rebuild waits for
  // their end (ListenerWalk).
  int walkDepth = 0;
  bool rebuildPending = false;
};

// REQUIRES: a runtime exists.
inline Runtime& runtime() { return static_cast<Runtime&>(netRuntime()); }

// Makes a fresh runtime (a start, or a test). REQUIRES: none exists.
inline void startRuntime() {
  NetRuntime::install(std::make_unique<Runtime>().release());
}
// Destroys the runtime. It is gone before its members are: a record they
// free closes its socket at once (net/socket_close.h).
// REQUIRES: one exists.
inline void endRuntime() {
  std::unique_ptr<Runtime> ending(&runtime());
  NetRuntime::uninstall();
}

}  // namespace quayport

#endif  // QUAYPORT_PLUGIN_RUNTIME_H_
