#include "tests/unit/fake_host.h"

#include <cstdlib>

#include "api/host_api.h"

namespace fakehost {

State& state() {
  static State instance;
  return instance;
}

void reset() { state() = State(); }

}  // namespace fakehost

namespace {

const std::string* setting(const char* key) {
  auto found = fakehost::state().settings.find(key);
  return found == fakehost::state().settings.end() ? nullptr : &found->second;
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

bool ReadBool(const char*, const char* key, bool defaultValue) {
  const std::string* value = setting(key);
  return value ? *value == "true" : defaultValue;
}

int ReadInt(const char*, const char* key, int defaultValue) {
  const std::string* value = setting(key);
  return value ? std::atoi(value->c_str()) : defaultValue;
}

const char* ReadString(const char*, const char* key, const char* defaultValue) {
  const std::string* value = setting(key);
  return value ? value->c_str() : defaultValue;
}

COLORREF ReadColor(const char*, const char*, const char*) { return 0; }

const char* ReadValue(const char*, const char*, int32_t* position) {
  const std::vector<std::string>& values = fakehost::state().bindValues;
  int32_t index = position ? *position : 0;
  if (index < 0 || index >= static_cast<int32_t>(values.size())) {
    return nullptr;
  }
  if (position && fakehost::state().counterIsLineIndex) *position = index + 1;
  return values[index].c_str();
}

void WriteBool(const char*, const char* key, bool) {
  fakehost::state().writes.push_back(key);
}
void WriteInt(const char*, const char* key, int) {
  fakehost::state().writes.push_back(key);
}
void WriteString(const char*, const char* key, const char*) {
  fakehost::state().writes.push_back(key);
}
void WriteColor(const char*, const char* key, COLORREF) {
  fakehost::state().writes.push_back(key);
}

Menu* MakeMenu(const char*) { return nullptr; }
Menu* MakeNamedMenu(const char*, const char*, bool) { return nullptr; }
MenuItem* MakeSubmenu(Menu*, Menu*, const char*) { return nullptr; }
MenuItem* MakeMenuNOP(Menu*, const char*) { return nullptr; }
MenuItem* MakeMenuItem(Menu*, const char*, const char*, bool) {
  return nullptr;
}
MenuItem* MakeMenuItemInt(Menu*, const char*, const char*, int, int, int) {
  return nullptr;
}
MenuItem* MakeMenuItemString(Menu*, const char*, const char*, const char*) {
  return nullptr;
}
void ShowMenu(Menu*) {}
void DelMenu(Menu*) {}

}  // extern "C"
