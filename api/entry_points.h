// The entry points that Quayport exports to its host shell, undecorated, with
// the C calling convention (the caller removes the arguments).
#ifndef QUAYPORT_API_ENTRY_POINTS_H_
#define QUAYPORT_API_ENTRY_POINTS_H_

#include "platform/platform.h"

#if defined(_WIN32)
#define QUAYPORT_EXPORT
#else
#define QUAYPORT_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Start the plugin for module `instance`; always 0. The Slit and Ex forms
// ignore any argument after the first.
QUAYPORT_EXPORT int beginPlugin(HINSTANCE instance);
QUAYPORT_EXPORT int beginSlitPlugin(HINSTANCE instance, HWND slit);
QUAYPORT_EXPORT int beginPluginEx(HINSTANCE instance, HWND slit);
QUAYPORT_EXPORT void endPlugin(HINSTANCE instance);
// A constant text; the caller must not change or free it.
QUAYPORT_EXPORT const char* pluginInfo(int field);

}  // extern "C"

// Host-side function pointer types for the entry points the host calls.
using BeginPluginFn = int (*)(HINSTANCE);
using EndPluginFn = void (*)(HINSTANCE);

#endif  // QUAYPORT_API_ENTRY_POINTS_H_
