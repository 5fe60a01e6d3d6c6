// The host shell's plugin interface, as Quayport uses it.
//
// These functions are exported by the shell's executable (blackbox.exe on
// Windows, quayhost elsewhere) under undecorated names with the C calling
// convention. The declarations are ours, written from what the plugin passes
// and relies on. Texts are NUL-terminated; texts the host returns belong to
// the host and are only read, and only until the next host call.
#ifndef QUAYPORT_API_HOST_API_H_
#define QUAYPORT_API_HOST_API_H_

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

extern "C" {
// The host's own names, kept as the shell exports them.
// NOLINTBEGIN(readability-identifier-naming)

// A host menu and a host menu item: opaque to the plugin.
struct Menu;
struct MenuItem;

// One node of the host's list of desktop names.
struct DesktopNameNode {
  DesktopNameNode* next;
  char name[32];
};

// The desktop record filled by GetDesktopInfo, laid out as the shell lays it
// out: 48 bytes on 32-bit Windows; on x64 the list pointer is 8 bytes wide
// and 8-aligned, so it follows 4 bytes of padding and the record is 56.
struct DesktopInfo {
  char name[32];           // current desktop, NUL-terminated
  bool isCurrent;          // current-desktop flag
  int32_t number;          // desktop number
  int32_t count;           // number of desktops
  DesktopNameNode* names;  // first node of the list of desktop names
};
static_assert(offsetof(DesktopInfo, number) == 36 &&
                  offsetof(DesktopInfo, count) == 40,
              "the desktop record's numbers are where the shell puts them");
static_assert(sizeof(void*) == 8 ? offsetof(DesktopInfo, names) == 48 &&
                                       sizeof(DesktopInfo) == 56
                                 : offsetof(DesktopInfo, names) == 44 &&
                                       sizeof(DesktopInfo) == 48,
              "the desktop record has the shell's layout");

// Shell messages (sent to the window that GetBBWnd returns, or by the host).
enum : UINT {
  kBBRegisterMessage = 10001,
  kBBUnregisterMessage = 10002,
  kBBReconfigure = 10103,
  kBBDesktopInfo = 10501,
  kBBBroadcast = 10901,
};

const char* GetBBVersion(void);
HWND GetBBWnd(void);
const char* GetOSInfo(void);
void GetDesktopInfo(DesktopInfo* info);
// `other` null: the current style's path; otherwise a path for that text.
const char* stylePath(const char* other);

bool FileExists(const char* path);

// Reads return the default when the key is missing. Keys include their colon.
bool ReadBool(const char* file, const char* key, bool defaultValue);
int ReadInt(const char* file, const char* key, int defaultValue);
const char* ReadString(const char* file, const char* key,
                       const char* defaultValue);
COLORREF ReadColor(const char* file, const char* key, const char* defaultColor);
// Successive values of `key`, then null. `position` (may be null) is the
// host's cursor into the file; the host may move it.
const char* ReadValue(const char* file, const char* key, int32_t* position);

void WriteBool(const char* file, const char* key, bool value);
void WriteInt(const char* file, const char* key, int value);
void WriteString(const char* file, const char* key, const char* value);
void WriteColor(const char* file, const char* key, COLORREF value);

// Creation returns null on failure.
Menu* MakeMenu(const char* title);
Menu* MakeNamedMenu(const char* title, const char* id, bool popup);
MenuItem* MakeSubmenu(Menu* parent, Menu* child, const char* title);
MenuItem* MakeMenuNOP(Menu* menu, const char* title);
MenuItem* MakeMenuItem(Menu* menu, const char* title, const char* command,
                       bool indicator);
MenuItem* MakeMenuItemInt(Menu* menu, const char* title, const char* command,
                          int value, int minimum, int maximum);
MenuItem* MakeMenuItemString(Menu* menu, const char* title, const char* command,
                             const char* initialText);
void ShowMenu(Menu* menu);
// REQUIRES: `menu` is not used again by the caller.
void DelMenu(Menu* menu);

// NOLINTEND(readability-identifier-naming)
}  // extern "C"

#endif  // QUAYPORT_API_HOST_API_H_
