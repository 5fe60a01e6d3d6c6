// Shared by the translation units that implement the Winsock names.
#ifndef QUAYPORT_PLATFORM_POSIX_WINSOCK_INTERNAL_H_
#define QUAYPORT_PLATFORM_POSIX_WINSOCK_INTERNAL_H_

#include "platform/platform.h"

namespace platform::posix {

// The Winsock error code for a POSIX errno value.
int wsaErrorFromErrno(int osError);

// What WSAGetLastError returns next on this thread.
void setLastError(int wsaError);

// True once WSAStartup has succeeded.
bool winsockStarted();

// WSAStartup and WSAGetLastError.
int startWinsock(WORD versionRequested, WSADATA* data);
int lastErrorOfThread();

}  // namespace platform::posix

#endif  // QUAYPORT_PLATFORM_POSIX_WINSOCK_INTERNAL_H_
