#include "base/text.h"

#include <climits>
#include <cstddef>
#include <cstdint>

#include "base/int_count.h"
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

// A size handed to an int-counted call (send, recv) is never cut to its low
// 32 bits: 4 GiB + 5 must not go as 5, nor 4 GiB as nothing.
TEST(IntCountTest, ASizeAnIntCannotHoldIsTakenInParts) {
  EXPECT_EQ(intCount(0), 0);
  EXPECT_EQ(intCount(1023), 1023);
  EXPECT_EQ(intCount(static_cast<size_t>(INT_MAX)), INT_MAX);
  EXPECT_EQ(intCount(static_cast<size_t>(INT_MAX) + 1), INT_MAX);
  if (sizeof(size_t) > 4) {
    const auto fourGiB = static_cast<size_t>(uint64_t{1} << 32);
    EXPECT_EQ(intCount(fourGiB), INT_MAX);
    EXPECT_EQ(intCount(fourGiB + 5), INT_MAX);
  }
}

}  // namespace
}  // namespace quayport
