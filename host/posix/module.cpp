// Loadable modules on POSIX systems: dlopen stands in for LoadLibraryA.
#include <dlfcn.h>

#include "host/system.h"
#include "platform/platform.h"

namespace quayhost::sys {

void* loadModule(const std::string& path, std::string* error) {
  // Clears any older error, so that the text read after a failed dlopen belongs to this call.
  dlerror();
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    // A std::string must not be assigned a null pointer, hence the fallback text.
    const char* reason = dlerror();
    *error = reason ? reason : "unknown error";
  }
  return module;
}

void setModuleTickOffset(unsigned long offset) {
  platform::setTickOffset(static_cast<DWORD>(offset));
}

void* moduleSymbol(void* module, const char* name) {
  return dlsym(module, name);
}

void unloadModule(void* module) {
  if (module) dlclose(module);
}

}  // namespace quayhost::sys
