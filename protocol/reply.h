// Reply texts that never outgrow their 1024-byte buffer and keep their shape.
#ifndef QUAYPORT_PROTOCOL_REPLY_H_
#define QUAYPORT_PROTOCOL_REPLY_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace quayport {

constexpr size_t kReplyLimit = 1023;  // characters; the NUL makes 1024

// A reply text in room of its own, so that a short reply costs no
// allocation: at most kReplyLimit characters and the NUL.
class Reply {
 public:
  Reply() { text_[0] = 0; }
  const char* text() const { return text_; }
  size_t length() const { return length_; }
  // Appends at most `room` characters of `text` (null: nothing), stopping at
  // its NUL. REQUIRES: length() + room <= kReplyLimit.
  void append(const char* text, size_t room);

 private:
  char text_[kReplyLimit + 1];
  size_t length_ = 0;
};

// `text` (null: empty) between double quotes, cut so the closing quote stays.
Reply quotedReply(const char* text);

// A signed decimal number.
std::string decimalReply(long long value);

// "<\"VALUE\" , POSITION>", the value (null: empty) cut so that the closing
// quote, the separator, the position and ">" stay within the limit.
std::string valueReply(const char* value, int32_t position);

}  // namespace quayport

#endif  // QUAYPORT_PROTOCOL_REPLY_H_
