// Letter case and blanks the way the shell's texts use them: ASCII only, so
// that no locale changes what a key or a command word matches.
#ifndef QUAYPORT_HOST_ASCII_H_
#define QUAYPORT_HOST_ASCII_H_

#include <string_view>

#include "base/ascii.h"

namespace quayhost {

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

inline char lowerAscii(char c) { return quayport::foldCase(c); }

// The value of a hex digit in either case, or -1.
inline int hexDigitValue(char c) {
  c = lowerAscii(c);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

inline bool startsWithIgnoringCase(std::string_view text,
                                   std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
  }
  return true;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && startsWithIgnoringCase(a, b);
}

}  // namespace quayhost

#endif  // QUAYPORT_HOST_ASCII_H_
