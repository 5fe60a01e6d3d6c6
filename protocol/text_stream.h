// The framed mode's splitting of a connection's byte stream into texts: every
// NUL ends a text, wherever the reads split the stream. Knows nothing of
// sockets; the receive path feeds it each read.
#ifndef QUAYPORT_PROTOCOL_TEXT_STREAM_H_
#define QUAYPORT_PROTOCOL_TEXT_STREAM_H_

#include <cstddef>
#include <string>

namespace quayport {

class TextStream {
 public:
  // The longest text, NUL not counted; also the most bytes ever held.
  static constexpr size_t kTextLimit = 1023;

  enum class Piece {
    kNone,     // the bytes are used up; an unfinished text may be held
    kText,     // a whole text: `text` points at it, NUL-terminated
    kTooLong,  // a text grew past kTextLimit; the rest of it up to its NUL
               // is skipped, and this is reported once for it
  };

  // Takes bytes from [*cursor, end), moving *cursor past what it used, up to
  // the end of the next piece. A kText's `text` stays valid until the next
  // call or until the stream is destroyed; it points either into the caller's
  // bytes (whose NUL ends it) or into the held bytes.
  // REQUIRES: *cursor <= end; the bytes stay unchanged until the next call.
  Piece next(const char** cursor, const char* end, const char** text);

  // Bytes of an unfinished text held now (at most kTextLimit).
  size_t held() const { return held_.size(); }

 private:
  std::string held_;
  bool heldIsWhole_ = false;  // held_ was handed out as a kText
  bool skipping_ = false;     // inside a text that was too long
};

}  // namespace quayport

#endif  // QUAYPORT_PROTOCOL_TEXT_STREAM_H_
