// GetModuleFileNameA.
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/sys_module.h"

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  if (fileName == nullptr || size == 0) return 0;
  std::string path;
  if (!platform::posix::sys::modulePath(module, &path)) {
    fileName[0] = '\0';
    return 0;
  }
  // As Windows does: a path that does not fit is cut to size - 1 characters
  // and the full size is returned.
  if (path.size() >= size) {
    std::memcpy(fileName, path.data(), size - 1);
    fileName[size - 1] = '\0';
    return size;
  }
  std::memcpy(fileName, path.data(), path.size());
  fileName[path.size()] = '\0';
  return static_cast<DWORD>(path.size());
}
