// The system's words for a Windows error code, for messages to the operator.
#ifndef QUAYPORT_HOST_WINDOWS_ERROR_TEXT_H_
#define QUAYPORT_HOST_WINDOWS_ERROR_TEXT_H_

#include <windows.h>

#include <string>

namespace quayhost::sys {

// "error N: the system's text" for a GetLastError code ("error N" when the
// system has no text for it).
std::string errorText(DWORD code);

}  // namespace quayhost::sys

#endif  // QUAYPORT_HOST_WINDOWS_ERROR_TEXT_H_
