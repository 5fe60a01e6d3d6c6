/*
 * Cuts a byte stream into NUL-ended texts, at most one per call, keeping an unfinished text in
 * held_ until a later buffer completes it.
 */
#include "protocol/text_stream.h"

#include <cstring>

namespace quayport {

TextStream::Piece TextStream::next(const char** cursor, const char* end,
                                   const char** text) {
  // The previous call returned held_ itself, so it is cleared only now; that text is valid until
  // this call.
  if (heldIsWhole_) {
    held_.clear();
    heldIsWhole_ = false;
  }
  while (*cursor < end) {
    const char* start = *cursor;
    size_t available = static_cast<size_t>(end - start);
    const char* nul =
        static_cast<const char*>(std::memchr(start, 0, available));
    size_t length = nul ? static_cast<size_t>(nul - start) : available;
    *cursor = nul ? nul + 1 : end;
    if (skipping_) {
      skipping_ = nul == nullptr;
      continue;
    }
    if (held_.size() + length > kTextLimit) {
      held_.clear();
      // Without a NUL here, the rest of the long text is skipped in later buffers too.
      skipping_ = nul == nullptr;
      return Piece::kTooLong;
    }
    if (!nul) {
      held_.append(start, length);
      return Piece::kNone;
    }
    // A text that lies whole in the buffer is returned in place, without copying.
    if (held_.empty()) {
      *text = start;
    } else {
      held_.append(start, length);
      heldIsWhole_ = true;
      *text = held_.c_str();
    }
    return Piece::kText;
  }
  return Piece::kNone;
}

}  // namespace quayport
