// Ordered tables from a name prefix to a handler, looked up with a received
// text: the entry whose name the text begins with (letter case ignored).
//
// Names are prefix-free within a table, so one lower-bound descent under
// prefixLess finds the one name that prefixes a text, reading no more of the
// text than the length of the names it meets.
#ifndef QUAYPORT_PROTOCOL_PREFIX_TABLE_H_
#define QUAYPORT_PROTOCOL_PREFIX_TABLE_H_

#include <map>

// The text being looked up right now. Set just before every lookup and never
// cleared; between lookups it may dangle and is then only compared by address.
extern const char* lookupProbe;

// Whether `a` sorts before `b`: a case-folded byte comparison over the length
// of `b`, or over the length of `a` when `b` is the lookup probe.
bool prefixLess(const char* a, const char* b);

struct PrefixLess {
  bool operator()(const char* a, const char* b) const {
    return prefixLess(a, b);
  }
};

// Keys point at static texts that outlive the table; the table does not copy.
template <typename Handler>
using PrefixTable = std::map<const char*, Handler, PrefixLess>;

// The handler whose name is a case-insensitive prefix of `text`, or null.
template <typename Handler>
Handler lookupPrefix(const PrefixTable<Handler>& table, const char* text) {
  lookupProbe = text;
  auto candidate = table.lower_bound(text);
  if (candidate == table.end() || prefixLess(text, candidate->first)) {
    return nullptr;
  }
  return candidate->second;
}

#endif  // QUAYPORT_PROTOCOL_PREFIX_TABLE_H_
