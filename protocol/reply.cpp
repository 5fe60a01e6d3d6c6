/*
 * Builds replies that fit kReplyLimit by working out the room for the variable text first and
 * cutting only that, so the closing characters survive.
 */
#include "protocol/reply.h"

#include <cstdint>
#include <cstring>

#include "base/require.h"
#include "base/text.h"

namespace quayport {

namespace {

// Appends at most `room` characters of `text` (null: nothing).
void appendCut(std::string& reply, const char* text, size_t room) {
  if (text) reply.append(text, boundedLength(text, room));
}

}  // namespace

void Reply::append(const char* text, size_t room) {
  // The check uses room, not the text's real length, so even a short text needs a room that fits.
  QUAYPORT_REQUIRE(length_ + room <= kReplyLimit);
  if (!text) return;
  size_t count = boundedLength(text, room);
  std::memcpy(text_ + length_, text, count);
  length_ += count;
  text_[length_] = 0;
}

Reply quotedReply(const char* text) {
  Reply reply;
  reply.append("\"", 1);
  reply.append(text, kReplyLimit - 2);
  reply.append("\"", 1);
  return reply;
}

std::string decimalReply(long long value) { return std::to_string(value); }

std::string valueReply(const char* value, int32_t position) {
  std::string tail = "\" , " + std::to_string(position) + ">";
  std::string reply = "<\"";
  // For position 5 the tail takes 6 characters and the opening 2, leaving 1015 for the value.
  appendCut(reply, value, kReplyLimit - reply.size() - tail.size());
  reply += tail;
  return reply;
}

}  // namespace quayport
