// Small bounded text helpers shared by the plugin's parts.
#ifndef QUAYPORT_BASE_TEXT_H_
#define QUAYPORT_BASE_TEXT_H_

#include <cstddef>
#include <cstdint>

#include "base/ascii.h"

namespace quayport {

// True when the two whole texts are equal, letter case ignored.
bool equalsIgnoreCase(const char* a, const char* b);

// True when `text` begins with `prefix`, letter case ignored.
bool startsWithIgnoreCase(const char* text, const char* prefix);

// Copies at most size - 1 characters of `source` into `target` and ends it
// with a NUL. Returns false when the text had to be cut.
// REQUIRES: size > 0.
bool copyBounded(char* target, const char* source, size_t size);

// The length of `text`, but at most `limit`: for fixed-size fields a host may
// leave unterminated.
size_t boundedLength(const char* text, size_t limit);

// The decimal integer at `text` by the C atoi rule (leading white space, an
// optional sign, digits up to the first other character; none gives 0).
// Values beyond 32 bits saturate at the nearest limit.
int32_t parseDecimal(const char* text);

}  // namespace quayport

#endif  // QUAYPORT_BASE_TEXT_H_
