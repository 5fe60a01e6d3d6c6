/*
 * Checks the text parsers and the colour formatter for settings values, mostly with tables of
 * accepted and refused texts. Each parser returns whether the text is valid and stores the result
 * through a pointer, so the stored value is compared only after success. The last test checks how
 * a version text selects a position rule.
 */
#include <gtest/gtest.h>

#include "host/settings_values.h"

namespace quayhost {
namespace {

// COLORREF keeps red in its low byte, so the bytes of the text come out reversed: "#123456" gives
// 0x563412. The # is optional and outer blanks are ignored, but exactly six hex digits must
// remain.
TEST(ColourTest, ParsesShellColourTexts) {
  struct Case {
    const char* text;
    bool ok;
    COLORREF expected;
  } cases[] = {
      {"#ff0000", true, 0x0000ff},
      {"00ff00", true, 0x00ff00},
      {"#0000FF", true, 0xff0000},
      {"#123456", true, 0x563412},
      {"  #abcdef ", true, 0xefcdab},
      {"#fff", false, 0},
      {"#1234567", false, 0},
      {"#12345g", false, 0},
      {"", false, 0},
      {"##123456", false, 0},
      {"0x123456", false, 0},
  };
  for (const Case& c : cases) {
    COLORREF colour = 0xdeadbeef;
    EXPECT_EQ(parseColourText(c.text, &colour), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(colour, c.expected) << c.text;
    }
  }
}

TEST(ColourTest, FormatsAndReadsBackEveryChannel) {
  EXPECT_EQ(formatColour(0x0000ff), "#ff0000");
  EXPECT_EQ(formatColour(0xff563412), "#123456");  // top byte ignored
  for (COLORREF colour : {0x000000u, 0x010203u, 0xffffffu, 0x80007fu}) {
    COLORREF back = 0;
    ASSERT_TRUE(parseColourText(formatColour(colour), &back));
    EXPECT_EQ(back, colour);
  }
}

TEST(SettingsValuesTest, ParsesBooleansAndWholeNumbers) {
  struct BoolCase {
    const char* text;
    bool ok;
    bool value;
  } bools[] = {{"true", true, true},   {"TRUE", true, true},
               {"False", true, false}, {"yes", false, false},
               {"1", false, false},    {"truex", false, false},
               {"", false, false}};
  for (const BoolCase& c : bools) {
    // Starts as the opposite of the expected value, so a success that stores nothing is noticed.
    bool value = !c.value;
    EXPECT_EQ(parseBoolText(c.text, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  // Both limits of a 32-bit int are accepted; one past the maximum is refused, not wrapped.
  struct IntCase {
    const char* text;
    bool ok;
    int value;
  } ints[] = {{"42", true, 42},
              {"-7", true, -7},
              {"+3", true, 3},
              {"2147483647", true, 2147483647},
              {"-2147483648", true, -2147483647 - 1},
              {"2147483648", false, 0},
              {"99999999999999999999", false, 0},
              {"12abc", false, 0},
              {"0x10", false, 0},
              {"-", false, 0},
              {"", false, 0},
              {"1 2", false, 0}};
  for (const IntCase& c : ints) {
    int value = 12345;
    EXPECT_EQ(parseIntText(c.text, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// The match ignores case and is made at the start of the text: "BBLEAN" matches, "bbLea" is too
// short, and in "Blackbox 0.70" the number comes too late.
TEST(SettingsValuesTest, FlavourOfTheVersionTextPicksThePositionRule) {
  EXPECT_EQ(positionRuleFor("bbLean 1.17.1"), PositionRule::kLineIndex);
  EXPECT_EQ(positionRuleFor("BBLEAN"), PositionRule::kLineIndex);
  EXPECT_EQ(positionRuleFor("0.70"), PositionRule::kLineIndex);
  EXPECT_EQ(positionRuleFor("0"), PositionRule::kOccurrence);
  EXPECT_EQ(positionRuleFor("bbLea"), PositionRule::kOccurrence);
  EXPECT_EQ(positionRuleFor("Blackbox 0.70"), PositionRule::kOccurrence);
  EXPECT_EQ(positionRuleFor(""), PositionRule::kOccurrence);
}

}  // namespace
}  // namespace quayhost
