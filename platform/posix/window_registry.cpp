// Window classes and windows: RegisterClassA, CreateWindowExA, SendMessageA
// and their kin.
//
// Windows are created, destroyed and sent to on the GUI thread; the registry
// is locked only so that PostMessageA (any thread) can ask IsWindow. Window
// procedures are always called with the lock released, so they may create,
// destroy and send freely.
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/message_queue.h"
#include "platform/posix/timers.h"
#include "platform/posix/window_text.h"

namespace {

constexpr uintptr_t kFirstWindowHandle = 0x10010;
constexpr uintptr_t kWindowHandleStep = 4;
// Handles stay non-negative as 32-bit numbers, as the plugin prints them.
constexpr uintptr_t kLastWindowHandle = INT32_MAX;
constexpr ATOM kFirstAtom = 0xC000;
constexpr size_t kMaxClassNameLength = 256;

// Win32 compares class names without regard to letter case, ASCII letters
// only here. The layer stands for the system and has its own rule; it
// includes nothing of the plugin.
char lowerClassNameByte(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(const std::string& a, const char* b) {
  size_t length = std::strlen(b);
  if (a.size() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (lowerClassNameByte(a[i]) != lowerClassNameByte(b[i])) return false;
  }
  return true;
}

// A class name argument may be an atom (a value below 0x10000).
bool isAtom(LPCSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

struct WindowClass {
  std::string name;
  HINSTANCE instance;
  WNDPROC procedure;
  ATOM atom;
  int windows;
};

struct Window {
  WNDPROC procedure;
  ATOM classAtom;
  bool destroying;
};

class WindowRegistry {
 public:
  ATOM registerClass(const WNDCLASSA& windowClass) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (findClass(windowClass.lpszClassName, windowClass.hInstance)) return 0;
    ATOM atom = freeAtom();
    if (atom == 0) return 0;
    classes_.push_back({windowClass.lpszClassName, windowClass.hInstance,
                        windowClass.lpfnWndProc, atom, 0});
    return atom;
  }

  // Fails while windows of the class exist, as on Windows.
  bool unregisterClass(LPCSTR name, HINSTANCE instance) {
    std::lock_guard<std::mutex> lock(mutex_);
    WindowClass* found = findClass(name, instance);
    if (!found || found->windows > 0) return false;
    classes_.erase(classes_.begin() + (found - classes_.data()));
    return true;
  }

  // Adds a window of the class; null when there is no such class or no
  // handle is left.
  HWND addWindow(LPCSTR className, HINSTANCE instance, WNDPROC* procedure) {
    std::lock_guard<std::mutex> lock(mutex_);
    WindowClass* found = findClass(className, instance);
    if (!found || nextHandle_ > kLastWindowHandle) return nullptr;
    HWND window = reinterpret_cast<HWND>(nextHandle_);
    nextHandle_ += kWindowHandleStep;
    windows_[window] = {found->procedure, found->atom, false};
    ++found->windows;
    *procedure = found->procedure;
    return window;
  }

  // The procedure of a live window, or null.
  WNDPROC procedureOf(HWND window) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = windows_.find(window);
    return found == windows_.end() ? nullptr : found->second.procedure;
  }

  // Marks a window as being destroyed; false when it is gone or already
  // being destroyed.
  bool beginDestroy(HWND window, WNDPROC* procedure) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = windows_.find(window);
    if (found == windows_.end() || found->second.destroying) return false;
    found->second.destroying = true;
    *procedure = found->second.procedure;
    return true;
  }

  // The class name of a live window; false when there is no such window.
  bool classNameOf(HWND window, std::string* name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = windows_.find(window);
    if (found == windows_.end()) return false;
    for (const WindowClass& windowClass : classes_) {
      if (windowClass.atom == found->second.classAtom) {
        *name = windowClass.name;
        return true;
      }
    }
    return false;
  }

  void forget(HWND window) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = windows_.find(window);
    if (found == windows_.end()) return;
    for (WindowClass& windowClass : classes_) {
      if (windowClass.atom == found->second.classAtom) --windowClass.windows;
    }
    windows_.erase(found);
  }

 private:
  WindowClass* findClass(LPCSTR name, HINSTANCE instance) {
    for (WindowClass& windowClass : classes_) {
      if (windowClass.instance != instance) continue;
      bool match = isAtom(name)
                       ? windowClass.atom == reinterpret_cast<uintptr_t>(name)
                       : sameName(windowClass.name, name);
      if (match) return &windowClass;
    }
    return nullptr;
  }

  ATOM freeAtom() {
    for (unsigned candidate = kFirstAtom; candidate <= 0xFFFF; ++candidate) {
      bool used = false;
      for (const WindowClass& windowClass : classes_) {
        used = used || windowClass.atom == candidate;
      }
      if (!used) return static_cast<ATOM>(candidate);
    }
    return 0;
  }

  std::mutex mutex_;
  std::vector<WindowClass> classes_;
  std::unordered_map<HWND, Window> windows_;
  uintptr_t nextHandle_ = kFirstWindowHandle;
};

// Kept for the life of the process, for threads that post while it exits.
WindowRegistry& registry() {
  static WindowRegistry* const instance = new WindowRegistry;
  return *instance;
}

bool validClassName(LPCSTR name) {
  return name != nullptr && !isAtom(name) && name[0] != '\0' &&
         std::strlen(name) <= kMaxClassNameLength;
}

}  // namespace

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
  if (windowClass == nullptr || windowClass->lpfnWndProc == nullptr ||
      !validClassName(windowClass->lpszClassName)) {
    return 0;
  }
  return registry().registerClass(*windowClass);
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
  if (className == nullptr) return FALSE;
  return registry().unregisterClass(className, instance) ? TRUE : FALSE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName,
                     DWORD style, int x, int y, int width, int height,
                     HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  if (className == nullptr) return nullptr;
  WNDPROC procedure = nullptr;
  HWND window = registry().addWindow(className, instance, &procedure);
  if (window == nullptr) return nullptr;
  CREATESTRUCTA create{param,      instance,  menu,
                       parent,     height,    width,
                       y,          x,         static_cast<LONG>(style),
                       windowName, className, exStyle};
  LRESULT created =
      procedure(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create));
  if (created == -1) {  // the procedure refused the window
    DestroyWindow(window);
    return nullptr;
  }
  return window;
}

BOOL DestroyWindow(HWND window) {
  WNDPROC procedure = nullptr;
  if (!registry().beginDestroy(window, &procedure)) return FALSE;
  procedure(window, WM_DESTROY, 0, 0);
  platform::posix::killWindowTimers(window);
  platform::posix::validateWindow(window);
  registry().forget(window);
  return TRUE;
}

BOOL IsWindow(HWND window) {
  return registry().procedureOf(window) != nullptr ? TRUE : FALSE;
}

int GetClassNameA(HWND window, LPSTR name, int size) {
  std::string className;
  if (!registry().classNameOf(window, &className)) return 0;
  return platform::posix::copyWindowText(className, name, size);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
  if (message == WM_PAINT) platform::posix::validateWindow(window);
  return 0;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC procedure = registry().procedureOf(window);
  if (procedure == nullptr) return 0;
  return procedure(window, message, wParam, lParam);
}
