#include "tests/unit/fake_host.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "api/host_api.h"

namespace fakehost {

namespace {

char lowered(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool KeyLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(lowered(x)) <
               static_cast<unsigned char>(lowered(y));
      });
}

State& state() {
  static State instance;
  return instance;
}

// Replaces the whole state, so text pointers obtained from the host earlier must no longer be
// used.
void reset() { state() = State(); }

}  // namespace fakehost

namespace {

// Keys match exactly, including case and the final colon. Null means that the key is absent.
const std::string* setting(const char* key) {
  auto found = fakehost::state().settings.find(key);
  return found == fakehost::state().settings.end() ? nullptr : &found->second;
}

// The handle is a number dressed as a pointer: it can be compared and passed back but never
// dereferenced. Numbers aren't reused before a reset, so a deleted menu can't come alive again
// through a newer one.
Menu* newMenu() {
  uintptr_t handle = fakehost::state().nextHandle++;
  fakehost::state().liveMenus.insert(handle);
  return reinterpret_cast<Menu*>(handle);
}

MenuItem* newItem() {
  return reinterpret_cast<MenuItem*>(fakehost::state().nextHandle++);
}

// True when the host holds `menu`; counts the call as bad otherwise.
bool isLive(const Menu* menu) {
  if (fakehost::state().liveMenus.count(reinterpret_cast<uintptr_t>(menu))) {
    return true;
  }
  ++fakehost::state().badMenuCalls;
  return false;
}

}  // namespace

extern "C" {

const char* GetBBVersion(void) { return fakehost::state().version.c_str(); }
HWND GetBBWnd(void) { return nullptr; }
const char* GetOSInfo(void) { return "Fake OS"; }
void GetDesktopInfo(DesktopInfo*) {}
const char* stylePath(const char* other) { return other ? other : "style"; }

bool FileExists(const char* path) {
  return fakehost::state().existingFiles.count(path) != 0;
}

// As the shell reads a flag: "true" or "false" in any letter case, anything
// else the default.
bool ReadBool(const char*, const char* key, bool defaultValue) {
  const std::string* value = setting(key);
  if (value == nullptr) return defaultValue;
  fakehost::KeyLess less;
  auto same = [&less](const std::string& a, const std::string& b) {
    return !less(a, b) && !less(b, a);
  };
  if (same(*value, "true")) return true;
  if (same(*value, "false")) return false;
  return defaultValue;
}

int ReadInt(const char*, const char* key, int defaultValue) {
  const std::string* value = setting(key);
  // Stored text without a leading number gives 0, not the default.
  return value ? std::atoi(value->c_str()) : defaultValue;
}

const char* ReadString(const char*, const char* key, const char* defaultValue) {
  const std::string* value = setting(key);
  // The pointer leads into the stored setting and lasts only until that setting is written again
  // or the state is reset.
  return value ? value->c_str() : defaultValue;
}

COLORREF ReadColor(const char*, const char*, const char*) { return 0; }

// With two values, a counter starting at 0 yields both, moves to 2 and then gets null, which ends
// the caller's loop. Without a counter the first value is returned.
const char* ReadValue(const char*, const char*, int32_t* position) {
  const std::vector<std::string>& values = fakehost::state().bindValues;
  int32_t index = position ? *position : 0;
  if (index < 0 || index >= static_cast<int32_t>(values.size())) {
    return nullptr;
  }
  if (position && fakehost::state().counterIsLineIndex) *position = index + 1;
  return values[index].c_str();
}

void WriteBool(const char*, const char* key, bool value) {
  // The log keeps order and repeats, while the settings hold just the last value of a key.
  fakehost::state().writes.push_back(key);
  fakehost::state().settings[key] = value ? "true" : "false";
}
void WriteInt(const char*, const char* key, int value) {
  fakehost::state().writes.push_back(key);
  fakehost::state().settings[key] = std::to_string(value);
}
void WriteString(const char*, const char* key, const char* value) {
  fakehost::state().writes.push_back(key);
  fakehost::state().settings[key] = value;
}
void WriteColor(const char*, const char* key, COLORREF value) {
  fakehost::state().writes.push_back(key);
  fakehost::state().settings[key] = std::to_string(value);
}

Menu* MakeMenu(const char*) { return newMenu(); }
Menu* MakeNamedMenu(const char*, const char*, bool) { return newMenu(); }
MenuItem* MakeSubmenu(Menu* parent, Menu* child, const char*) {
  // The child isn't checked when the parent is dead, so one call adds at most one bad call.
  return isLive(parent) && isLive(child) ? newItem() : nullptr;
}
MenuItem* MakeMenuNOP(Menu* menu, const char*) {
  return isLive(menu) ? newItem() : nullptr;
}
MenuItem* MakeMenuItem(Menu* menu, const char*, const char*, bool) {
  return isLive(menu) ? newItem() : nullptr;
}
MenuItem* MakeMenuItemInt(Menu* menu, const char*, const char*, int, int, int) {
  return isLive(menu) ? newItem() : nullptr;
}
MenuItem* MakeMenuItemString(Menu* menu, const char*, const char*,
                             const char*) {
  return isLive(menu) ? newItem() : nullptr;
}
// Called only for its effect on the count of bad calls.
void ShowMenu(Menu* menu) { isLive(menu); }
void DelMenu(Menu* menu) {
  // Deleting the same menu twice counts the second call as bad.
  if (isLive(menu)) {
    fakehost::state().liveMenus.erase(reinterpret_cast<uintptr_t>(menu));
  }
}

}  // extern "C"
