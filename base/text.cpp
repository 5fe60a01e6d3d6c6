/*
 * Byte-wise text comparison, bounded copying and number parsing that allocate nothing and keep no
 * state between calls.
 */
#include "base/text.h"

#include <cstring>

#include "base/require.h"

namespace quayport {

bool equalsIgnoreCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = foldedByte(*a);
    unsigned char cb = foldedByte(*b);
    if (ca != cb) return false;
    // The bytes are equal here, so one NUL means both texts ended together.
    if (ca == 0) return true;
  }
}

bool startsWithIgnoreCase(const char* text, const char* prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    // A text shorter than the prefix stops here: its NUL matches no prefix character.
    if (foldCase(*text) != foldCase(*prefix)) {
      return false;
    }
  }
  return true;
}

bool copyBounded(char* target, const char* source, size_t size) {
  QUAYPORT_REQUIRE(size > 0);
  size_t length = boundedLength(source, size - 1);
  std::memcpy(target, source, length);
  target[length] = 0;
  // With size 4, "abc" fits and gives true; "abcd" is cut before 'd' and gives false.
  return source[length] == 0;
}

size_t boundedLength(const char* text, size_t limit) {
  size_t length = 0;
  while (length < limit && text[length] != 0) ++length;
  return length;
}

namespace {

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

}  // namespace

int32_t parseDecimal(const char* text) {
  while (isWhiteSpace(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = (*text++ == '-');
  int64_t magnitude = 0;
  const int64_t kLimit = int64_t{INT32_MAX} + 1;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + (*text - '0');
    // Clamping at each digit keeps the next multiplication within 64 bits; 2147483648 itself
    // stays, so -2147483648 parses exactly.
    if (magnitude > kLimit) magnitude = kLimit;
  }
  if (negative) return static_cast<int32_t>(-magnitude);
  return static_cast<int32_t>(magnitude > INT32_MAX ? INT32_MAX : magnitude);
}

}  // namespace quayport
