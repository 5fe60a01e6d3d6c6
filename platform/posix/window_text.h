// How the layer's text getters (GetWindowTextA, GetClassNameA) copy out.
#ifndef QUAYPORT_PLATFORM_POSIX_WINDOW_TEXT_H_
#define QUAYPORT_PLATFORM_POSIX_WINDOW_TEXT_H_

#include <cstring>
#include <string>

namespace platform::posix {

// Copies `text` cut to size - 1 characters and NUL-terminated; returns the
// length copied (0, copying nothing, for a size below 1).
inline int copyWindowText(const std::string& text, char* out, int size) {
  if (out == nullptr || size < 1) return 0;
  size_t length = text.size();
  if (length > static_cast<size_t>(size - 1)) length = size - 1;
  std::memcpy(out, text.data(), length);
  out[length] = 0;
  return static_cast<int>(length);
}

}  // namespace platform::posix

#endif  // QUAYPORT_PLATFORM_POSIX_WINDOW_TEXT_H_
