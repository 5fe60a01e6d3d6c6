#include <string>

#include "protocol/reply.h"
#include "gtest/gtest.h"

namespace quayport {
namespace {

TEST(QuotedReplyTest, QuotesAndKeepsTheClosingQuoteWhenCut) {
  EXPECT_EQ(quotedReply("bbLean 1.17"), "\"bbLean 1.17\"");
  EXPECT_EQ(quotedReply(nullptr), "\"\"");
  EXPECT_EQ(quotedReply("a\"b"), "\"a\"b\"");
  std::string fits(1021, 'x');
  EXPECT_EQ(quotedReply(fits.c_str()), "\"" + fits + "\"");
  std::string tooLong(5000, 'x');
  std::string reply = quotedReply(tooLong.c_str());
  EXPECT_EQ(reply.size(), kReplyLimit);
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
  std::string reply = valueReply(tooLong.c_str(), -2147483647 - 1);
  EXPECT_EQ(reply.size(), kReplyLimit);
  const std::string tail = "\" , -2147483648>";
  EXPECT_EQ(reply.substr(reply.size() - tail.size()), tail);
  EXPECT_EQ(reply.substr(0, 2), "<\"");
}

}  // namespace
}  // namespace quayport
