// The count handed to a call that takes an int (Winsock's send and recv, the
// platform layer's): where size_t is 64 bits wide, a plain cast keeps only
// the low 32 bits, so 4 GiB + 5 bytes would go as 5 and look all sent.
#ifndef QUAYPORT_BASE_INT_COUNT_H_
#define QUAYPORT_BASE_INT_COUNT_H_

#include <climits>
#include <cstddef>

namespace quayport {

// `size`, or INT_MAX when it is larger: the caller takes the rest in a
// further call.
constexpr int intCount(size_t size) {
  return size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

}  // namespace quayport

#endif  // QUAYPORT_BASE_INT_COUNT_H_
