// The processes that hold the peers' ends of this process's connections.
//
// Linux names a socket's account in constant time (the kernel's socket
// diagnostics), but its process only through a walk over every process's
// descriptors, which grows with the machine. So the walk runs on a worker
// thread of the layer, begun when a connection is accepted, which posts a
// message when it ends (postWhenNamed), and the GUI thread only collects
// the answer (platform::peerProcessId, the MODULE class of
// GetExtendedTcpTable): the layer stands in for the Windows kernel, which
// knows each connection's process from the start. Callable from any
// thread.
#ifndef QUAYPORT_PLATFORM_POSIX_PEER_PROCESSES_H_
#define QUAYPORT_PLATFORM_POSIX_PEER_PROCESSES_H_

#include <chrono>
#include <cstdint>

#include "platform/platform.h"

namespace platform::posix {

// Starts finding the process that holds socket inode `inode` (not 0) and
// returns at once. Inodes asked for together are found in one walk.
void beginNamingProcess(uint64_t inode);

// The pid of the process that holds `inode`, 0 when no process this one may
// inspect holds it (or it was never asked for). Waits at most `patience`
// for a walk still running.
uint32_t namedProcess(uint64_t inode, std::chrono::milliseconds patience);

// True while the walk that is to name the holder of `inode` has not ended.
bool namingProcess(uint64_t inode);

// After each walk from now on, posts `message` to `window` (from the walk's
// thread); a null `window` posts nothing more. GUI thread.
void postWhenNamed(HWND window, UINT message);

// Forgets `inode` (its connection closed): what was found is dropped, and a
// walk still running keeps nothing for it.
void forgetNamedProcess(uint64_t inode);

}  // namespace platform::posix

#endif  // QUAYPORT_PLATFORM_POSIX_PEER_PROCESSES_H_
