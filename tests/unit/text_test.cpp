/*
 * Checks the text helpers where they meet odd input: numbers with trailing text, letters outside
 * ASCII, and copies that do not fit.
 */
#include "base/text.h"

#include "gtest/gtest.h"

namespace quayport {
namespace {

TEST(ParseDecimalTest, MatchesTheAtoiRule) {
  EXPECT_EQ(parseDecimal("8000"), 8000);
  // Reading stops at the first character that is not a digit.
  EXPECT_EQ(parseDecimal("1:2"), 1);
  EXPECT_EQ(parseDecimal("abc"), 0);
  EXPECT_EQ(parseDecimal("-1"), -1);
  EXPECT_EQ(parseDecimal(""), 0);
}

TEST(TextTest, CaseFoldingIsAsciiOnly) {
  EXPECT_TRUE(equalsIgnoreCase("GetBBVersion(", "getbbversion("));
  EXPECT_FALSE(equalsIgnoreCase("\xc9", "\xe9")) << "no locale folding";
  EXPECT_TRUE(startsWithIgnoreCase("AUTHORIZE bob", "authorize "));
  EXPECT_FALSE(startsWithIgnoreCase("AUTH", "authorize "));
}

TEST(TextTest, CopyBoundedReportsACut) {
  char field[4];
  EXPECT_TRUE(copyBounded(field, "abc", sizeof(field)));
  EXPECT_STREQ(field, "abc");
  // Four bytes hold three characters and the NUL, so "d" is dropped and the field stays
  // terminated.
  EXPECT_FALSE(copyBounded(field, "abcd", sizeof(field)));
  EXPECT_STREQ(field, "abc");
}

}  // namespace
}  // namespace quayport
