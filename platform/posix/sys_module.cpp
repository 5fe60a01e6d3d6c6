#include "platform/posix/sys_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>

namespace platform::posix::sys {
namespace {

bool executablePath(std::string* path) {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) {
    return false;
  }
  path->assign(buffer, static_cast<size_t>(length));
  return true;
}

// The loaded module whose handle `handle` is. The C library's dlopen
// handles are its link-map entries, so a handle is checked by looking for it
// in the chain before it is trusted: a stray value must give "no module",
// not a crash.
link_map* findLoadedModule(const void* handle) {
  void* program = dlopen(nullptr, RTLD_LAZY);
  if (program == nullptr) return nullptr;
  link_map* entry = nullptr;
  if (dlinfo(program, RTLD_DI_LINKMAP, &entry) != 0) entry = nullptr;
  while (entry != nullptr && entry->l_prev != nullptr) entry = entry->l_prev;
  while (entry != nullptr && entry != handle) entry = entry->l_next;
  dlclose(program);
  if (entry == nullptr) return nullptr;
  link_map* named = nullptr;
  if (dlinfo(entry, RTLD_DI_LINKMAP, &named) != 0) return nullptr;
  return named;
}

}  // namespace

bool modulePath(const void* handle, std::string* path) {
  if (handle == nullptr) return executablePath(path);
  link_map* module = findLoadedModule(handle);
  if (module == nullptr) return false;
  if (module->l_name == nullptr || module->l_name[0] == '\0') {
    return executablePath(path);  // the main program's entry has no name
  }
  *path = module->l_name;
  return true;
}

}  // namespace platform::posix::sys
