/*
 * Compares and copies NUL-terminated texts byte by byte, folding ASCII letters only for the
 * comparisons.
 */
#include "plugin/text_util.h"

#include <cstring>

bool equalsIgnoreCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = foldCase(static_cast<unsigned char>(*a));
    unsigned char cb = foldCase(static_cast<unsigned char>(*b));
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

bool startsWithIgnoreCase(const char* text, const char* prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    // A text shorter than the prefix fails here, since its NUL differs from the prefix character.
    if (foldCase(static_cast<unsigned char>(*text)) !=
        foldCase(static_cast<unsigned char>(*prefix))) {
      return false;
    }
  }
  return true;
}

bool copyBounded(char* target, const char* source, size_t size) {
  size_t length = boundedLength(source, size - 1);
  std::memcpy(target, source, length);
  target[length] = 0;
  // With size 4, "abcd" leaves "abc" and source[3] is 'd', so the result is false; "abc" gives
  // true.
  return source[length] == 0;
}

size_t boundedLength(const char* text, size_t limit) {
  size_t length = 0;
  while (length < limit && text[length] != 0) ++length;
  return length;
}
