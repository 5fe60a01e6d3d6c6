// What the stand-in host knows: its texts, desktops, menus, the host-call
// log and the failures the operator arranged. One instance, used on the GUI
// thread only.
#ifndef QUAYPORT_HOST_HOST_STATE_H_
#define QUAYPORT_HOST_HOST_STATE_H_

#include <map>
#include <string>
#include <string_view>

#include "host/call_log.h"
#include "host/desktops.h"
#include "host/menu_registry.h"
#include "host/options.h"
#include "platform/platform.h"

namespace quayhost {

struct HostState {
  std::string versionText = kDefaultVersionText;
  std::string osText;
  std::string styleText;
  CallLog log;
  MenuRegistry menus;
  Desktops desktops;
  HWND mainWindow = nullptr;
  bool pluginStarted = false;
  // The plugin's clock is GetTickCount() plus this (--tick-start).
  DWORD tickOffset = 0;
  // Host function name -> number of coming calls that return null.
  std::map<std::string, int, std::less<>> pendingFailures;

  // True (and one failure fewer) when the next call of `function` is to fail.
  bool consumeFailure(std::string_view function);
};

HostState& hostState();

// Console output on standard output, written in order by a thread of its
// own (host/console_output.h), so that a stdout nobody reads never blocks the
// caller: host events ("* " and the line) and whole replies.
void printEvent(std::string_view line);
void printText(std::string_view text);

}  // namespace quayhost

#endif  // QUAYPORT_HOST_HOST_STATE_H_
