// Where a loaded module's file is. Plain types only, like sys_net.h.
#ifndef QUAYPORT_PLATFORM_POSIX_SYS_MODULE_H_
#define QUAYPORT_PLATFORM_POSIX_SYS_MODULE_H_

#include <string>

namespace platform::posix::sys {

// The path of the module that dlopen returned `handle` for, as it was given
// to dlopen (symbolic links are not resolved); a null handle, or the main
// program's own handle, names the executable. False for a handle that names
// no loaded module.
// REQUIRES: no other thread loads or unloads modules meanwhile.
bool modulePath(const void* handle, std::string* path);

}  // namespace platform::posix::sys

#endif  // QUAYPORT_PLATFORM_POSIX_SYS_MODULE_H_
