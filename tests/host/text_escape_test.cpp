/*
 * Checks quoteText and unquoteText against fixed literals and against each other, so a change to
 * one escape has to be made in both.
 */
#include "host/text_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace quayhost {
namespace {

using namespace std::string_literals;

TEST(TextEscapeTest, QuotesEveryByteVisibly) {
  EXPECT_EQ(quoteText("plain text"), "\"plain text\"");
  EXPECT_EQ(quoteText("a\\b\"c"), "\"a\\\\b\\\"c\"");
  EXPECT_EQ(quoteText("\r\n\t"), "\"\\r\\n\\t\"");
  EXPECT_EQ(quoteText("\x01\x1f\x7f\x80\xff"s),
            "\"\\x01\\x1f\\x7f\\x80\\xff\"");
  EXPECT_EQ(quoteText("a\0b"s), "\"a\\x00b\"");
  // The cast makes the argument a char pointer. A null pointer gives the bare word, which the text
  // "null" cannot, as it would be in quotes.
  EXPECT_EQ(quoteText(static_cast<const char*>(nullptr)), "null");
  EXPECT_EQ(quoteText(""), "\"\"");
}

TEST(TextEscapeTest, UnquoteReversesQuoteForEveryByteButNul) {
  // NUL is left out because unquoteText refuses \x00.
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
  std::string back, error;
  ASSERT_TRUE(unquoteText(quoteText(all), &back, &error)) << error;
  EXPECT_EQ(back, all);
  ASSERT_TRUE(unquoteText("\"\\x4A\\x4b\"", &back, &error)) << error;
  EXPECT_EQ(back, "JK");
}

TEST(TextEscapeTest, RejectsMalformedLiterals) {
  // Among these, a backslash before the last quote leaves the literal open.
  for (const char* bad :
       {"", "\"", "abc", "\"abc", "\"a\"b", "\"\\q\"", "\"\\x4\"", "\"\\xzz\"",
        "\"\\\"", "\"\\x00\"", "\"a\"\""}) {
    std::string text, error;
    EXPECT_FALSE(unquoteText(bad, &text, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

}  // namespace
}  // namespace quayhost
