// The plugin module on Windows: LoadLibraryA, so the handle is the module's
// HINSTANCE and the DLL's imports from blackbox.exe bind to this executable.
#include <windows.h>

#include <string>

#include "host/system.h"
#include "host/windows/error_text.h"
#include "platform/platform.h"

namespace quayhost::sys {

// The plugin reads it once, at its first look at its clock.
void setModuleTickOffset(unsigned long offset) {
  SetEnvironmentVariableA(platform::kTickOffsetVariable,
                          std::to_string(offset).c_str());
}

void* loadModule(const std::string& path, std::string* error) {
  // LoadLibraryA adds ".dll" to a file name without a dot unless the name
  // ends with one: the module loaded is the file the path names.
  size_t name = path.find_last_of("\\/");
  name = name == std::string::npos ? 0 : name + 1;
  bool hasDot = path.find('.', name) != std::string::npos;
  HMODULE module = LoadLibraryA((hasDot ? path : path + ".").c_str());
  if (!module) *error = errorText(GetLastError());
  return module;
}

void* moduleSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(module), name));
}

void unloadModule(void* module) {
  if (module) FreeLibrary(static_cast<HMODULE>(module));
}

}  // namespace quayhost::sys
