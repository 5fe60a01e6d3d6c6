// Reply texts that never outgrow their 1024-byte buffer and keep their shape.
#ifndef QUAYPORT_PROTOCOL_REPLY_H_
#define QUAYPORT_PROTOCOL_REPLY_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace quayport {

constexpr size_t kReplyLimit = 1023;  // characters; the NUL makes 1024

// `text` (null: empty) between double quotes, cut so the closing quote stays.
std::string quotedReply(const char* text);

// A signed decimal number.
std::string decimalReply(long long value);

// "<\"VALUE\" , POSITION>", the value (null: empty) cut so that the closing
// quote, the separator, the position and ">" stay within the limit.
std::string valueReply(const char* value, int32_t position);

}  // namespace quayport

#endif  // QUAYPORT_PROTOCOL_REPLY_H_
