// The hidden message-only window through which every socket notification and
// host message reaches the plugin.
#ifndef QUAYPORT_PLUGIN_EVENT_WINDOW_H_
#define QUAYPORT_PLUGIN_EVENT_WINDOW_H_

#include "platform/platform.h"

namespace quayport {

// The event window's timer for the bounds that count time: pending
// connections' grace, the soft output bound, prompts left unanswered. It
// runs while the plugin runs, every kHousekeepingMillis.
constexpr UINT_PTR kHousekeepingTimer = 1;
constexpr UINT kHousekeepingMillis = 1000;

LRESULT CALLBACK eventWindowProc(HWND window, UINT message, WPARAM wParam,
                                 LPARAM lParam);

}  // namespace quayport

#endif  // QUAYPORT_PLUGIN_EVENT_WINDOW_H_
