#include "protocol/prefix_table.h"

#include <cstring>

#include "plugin/text_util.h"

const char* lookupProbe = nullptr;

namespace {

// Case-folded comparison of at most n bytes, stopping where both texts end.
int compareFolded(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = foldCase(static_cast<unsigned char>(a[i]));
    unsigned char cb = foldCase(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

}  // namespace

bool prefixLess(const char* a, const char* b) {
  size_t n = (b == lookupProbe) ? std::strlen(a) : std::strlen(b);
  return compareFolded(a, b, n) < 0;
}
