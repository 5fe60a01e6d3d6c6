// Constant tables from a name prefix to a handler, looked up with a received
// text: the entry whose name the text begins with, letter case ignored.
//
// A table is an array sorted by case-folded name, and its names are
// prefix-free (none is a case-insensitive prefix of another); both are checked
// at compile time with isPrefixTable. Then the names that do not prefix a
// text split into those that sort before it and those after it, with at most
// one prefix of it between, so one lower-bound search finds that prefix,
// reading no more of the text than the length of the names it meets.
#ifndef QUAYPORT_PROTOCOL_PREFIX_TABLE_H_
#define QUAYPORT_PROTOCOL_PREFIX_TABLE_H_

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "base/ascii.h"

namespace quayport {

template <typename Handler>
struct PrefixEntry {
  const char* name;  // a static text
  Handler handler;
};

// Case-folded comparison of `name` with the first characters of `text`, over
// at most the length of `name`: negative when the name sorts before the text,
// 0 when it is a case-insensitive prefix of it, positive otherwise.
constexpr int comparePrefix(const char* name, const char* text) {
  for (size_t i = 0; name[i] != 0; ++i) {
    unsigned char a = foldedByte(name[i]);
    unsigned char b = foldedByte(text[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

// True when the entries are sorted by folded name and prefix-free.
template <typename Handler, size_t N>
constexpr bool isPrefixTable(const PrefixEntry<Handler> (&table)[N]) {
  for (size_t i = 1; i < N; ++i) {
    if (comparePrefix(table[i - 1].name, table[i].name) >= 0) return false;
    if (comparePrefix(table[i].name, table[i - 1].name) == 0) return false;
  }
  return true;
}

// The entry whose name is a case-insensitive prefix of `text`, or null.
template <typename Handler, size_t N>
const PrefixEntry<Handler>* lookupPrefix(const PrefixEntry<Handler> (&table)[N],
                                         const char* text) {
  const PrefixEntry<Handler>* found = std::lower_bound(
      std::begin(table), std::end(table), text,
      [](const PrefixEntry<Handler>& entry, const char* probe) {
        return comparePrefix(entry.name, probe) < 0;
      });
  if (found == std::end(table) || comparePrefix(found->name, text) != 0) {
    return nullptr;
  }
  return found;
}

}  // namespace quayport

#endif  // QUAYPORT_PROTOCOL_PREFIX_TABLE_H_
