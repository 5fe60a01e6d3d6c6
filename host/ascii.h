// Letter case and blanks the way the shell's texts use them: ASCII only, so
// that no locale changes what a key or a command word matches.
//
// The host stands for the shell, a program of its own: it includes only api/
// and platform/ of the plugin's tree, never base/. Its texts are views into
// lines of files and of the console, not NUL-ended texts as the plugin's, so
// these helpers take string views and share only the rule with base/.
#ifndef QUAYPORT_HOST_ASCII_H_
#define QUAYPORT_HOST_ASCII_H_

#include <string_view>

namespace quayhost {

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A to Z become a to z; every other byte stays.
inline char foldCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The value of a hex digit in either case, or -1.
inline int hexDigitValue(char c) {
  c = foldCase(c);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

inline bool startsWithIgnoreCase(std::string_view text,
                                 std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (foldCase(text[i]) != foldCase(prefix[i])) return false;
  }
  return true;
}

inline bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && startsWithIgnoreCase(a, b);
}

}  // namespace quayhost

#endif  // QUAYPORT_HOST_ASCII_H_
