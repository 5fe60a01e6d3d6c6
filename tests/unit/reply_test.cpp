/*
 * Pins the exact characters of both reply forms, and that an overlong text is shortened inside its
 * quotes, so that what closes the reply is still there.
 */
#include "protocol/reply.h"

#include <cstring>
#include <string>

#include "gtest/gtest.h"

namespace quayport {
namespace {

// The reply as a text, checking that its length agrees with its NUL.
std::string quoted(const char* text) {
  Reply reply = quotedReply(text);
  EXPECT_EQ(reply.length(), std::strlen(reply.text()));
  return reply.text();
}

TEST(QuotedReplyTest, QuotesAndKeepsTheClosingQuoteWhenCut) {
  EXPECT_EQ(quoted("bbLean 1.17"), "\"bbLean 1.17\"");
  EXPECT_EQ(quoted(nullptr), "\"\"");
  EXPECT_EQ(quoted("a\"b"), "\"a\"b\"");
  // 1021 characters and two quotes make 1023, the longest text that goes out whole.
  std::string fits(1021, 'x');
  EXPECT_EQ(quoted(fits.c_str()), "\"" + fits + "\"");
  std::string tooLong(5000, 'x');
  std::string reply = quoted(tooLong.c_str());
  EXPECT_EQ(reply.size(), 1023u);  // the NUL makes 1024
  EXPECT_EQ(reply.front(), '"');
  EXPECT_EQ(reply.back(), '"');
}

TEST(ValueReplyTest, Format) {
  EXPECT_EQ(valueReply("abc", 12), "<\"abc\" , 12>");
  EXPECT_EQ(valueReply(nullptr, 3), "<\"\" , 3>");
  EXPECT_EQ(valueReply("v", -1), "<\"v\" , -1>");
}

TEST(ValueReplyTest, CutValueKeepsTheTail) {
  std::string tooLong(3000, 'v');
  // The lowest int, written as a difference because 2147483648 is no int: the tail's 16 characters
  // and the 2 in front leave 1005 for the value.
  std::string reply = valueReply(tooLong.c_str(), -2147483647 - 1);
  EXPECT_EQ(reply.size(), 1023u);  // the NUL makes 1024
  const std::string tail = "\" , -2147483648>";
  EXPECT_EQ(reply.substr(reply.size() - tail.size()), tail);
  EXPECT_EQ(reply.substr(0, 2), "<\"");
}

}  // namespace
}  // namespace quayport
