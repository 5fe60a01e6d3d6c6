// The hidden message-only window through which every socket notification and
// host message reaches the plugin.
#ifndef QUAYPORT_PLUGIN_EVENT_WINDOW_H_
#define QUAYPORT_PLUGIN_EVENT_WINDOW_H_

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace quayport {

LRESULT CALLBACK eventWindowProc(HWND window, UINT message, WPARAM wParam,
                                 LPARAM lParam);

// Sends `count` bytes of `text` to every client that is AuthGranted (exactly
// 1) and subscribed to `message`, in list order. Sends never nest message
// handling; a send may only drop the client it sends to (output overflow).
void notifySubscribers(int32_t message, const char* text, size_t count);

}  // namespace quayport

#endif  // QUAYPORT_PLUGIN_EVENT_WINDOW_H_
