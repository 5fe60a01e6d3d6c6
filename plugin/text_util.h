// Small bounded text helpers shared by the plugin's parts.
#ifndef QUAYPORT_PLUGIN_TEXT_UTIL_H_
#define QUAYPORT_PLUGIN_TEXT_UTIL_H_

#include <cstddef>

// ASCII letter folding only (A-Z to a-z): the protocol's notion of case.
inline unsigned char foldCase(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a')
                                : c;
}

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

#endif  // QUAYPORT_PLUGIN_TEXT_UTIL_H_
