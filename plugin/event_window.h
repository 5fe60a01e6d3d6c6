// The hidden message-only window through which every socket notification and
// host message reaches the plugin.
#ifndef QUAYPORT_PLUGIN_EVENT_WINDOW_H_
#define QUAYPORT_PLUGIN_EVENT_WINDOW_H_

#include "platform/platform.h"

namespace quayport {

// The event window's timer for the bounds that count time: pending
// connections' grace and the soft output bound. It runs while the plugin
// runs, every kHousekeepingMillis.
constexpr UINT_PTR kHousekeepingTimer = 1;
constexpr UINT kHousekeepingMillis = 1000;

// Hands net/turns.h the work socket notifications do. Before any socket
// opens.
void startSocketWork();
// Drops the work still waiting its turn (the plugin ends).
void stopSocketWork();

LRESULT CALLBACK eventWindowProc(HWND window, UINT message, WPARAM wParam,
                                 LPARAM lParam);

}  // namespace quayport

#endif  // QUAYPORT_PLUGIN_EVENT_WINDOW_H_
