/*
 * Asks the system for the message of an error code and appends it, trimmed, to the bare number,
 * which stands alone when there is no message.
 */
#include "host/windows/error_text.h"

namespace quayhost::sys {

std::string errorText(DWORD code) {
  char* message = nullptr;
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&message), 0, nullptr);
  std::string text = "error " + std::to_string(code);
  if (length > 0 && message) {
    std::string reason(message, length);
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' ||
                               reason.back() == ' ' || reason.back() == '.')) {
      reason.pop_back();
    }
    if (!reason.empty()) text += ": " + reason;
  }
  // FormatMessageA allocated this buffer itself, and LocalFree is the call that releases it.
  if (message) LocalFree(message);
  return text;
}

}  // namespace quayhost::sys
