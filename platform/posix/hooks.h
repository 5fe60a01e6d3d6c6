// The thread's WH_GETMESSAGE hooks (SetWindowsHookExA), for the message
// queue to call.
#ifndef QUAYPORT_PLATFORM_POSIX_HOOKS_H_
#define QUAYPORT_PLATFORM_POSIX_HOOKS_H_

#include "platform/platform.h"

namespace platform::posix {

// Calls the newest WH_GETMESSAGE hook (which passes the call on) for a
// message GetMessageA or PeekMessageA is about to return.
void runGetMessageHooks(MSG* message, bool removed);

}  // namespace platform::posix

#endif  // QUAYPORT_PLATFORM_POSIX_HOOKS_H_
