// The hidden message-only window through which every socket notification and
// host message reaches the plugin.
#ifndef QUAYPORT_PLUGIN_EVENT_WINDOW_H_
#define QUAYPORT_PLUGIN_EVENT_WINDOW_H_

#include "platform/platform.h"

namespace quayport {

LRESULT CALLBACK eventWindowProc(HWND window, UINT message, WPARAM wParam,
                                 LPARAM lParam);

}  // namespace quayport

#endif  // QUAYPORT_PLUGIN_EVENT_WINDOW_H_
