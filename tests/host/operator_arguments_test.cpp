/*
 * Exercises the readers that turn the text after an operator's verb into the fields of
 * OperatorArguments. A reader gets the rest of the line, fills the fields its verb uses and
 * returns true, or returns false and may leave a message. Accepted forms go through readWith,
 * which starts from fresh arguments each time, so no field carries over from an earlier call.
 * Refused forms are run from a table that pairs a reader with its input and the expected message.
 */
#include "host/operator_arguments.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace quayhost {
namespace {

// EXPECT_TRUE records a refusal and goes on, so the arguments are returned even then, and the
// caller's own checks still run on them.
OperatorArguments readWith(ArgumentReader reader, const std::string& rest) {
  OperatorArguments arguments;
  std::string error;
  EXPECT_TRUE(reader(rest, &arguments, &error)) << rest << ": " << error;
  return arguments;
}

// Text without an opening quote is kept as it is, outer blanks included. Quoted text loses its
// quotes and has its escapes decoded, so a text that itself begins with a quote has to be written
// in the quoted form, as in the last case.
TEST(OperatorArgumentsTest, TextIsTakenAsItStandsOrDecoded) {
  const struct {
    const char* rest;
    const char* text;
  } cases[] = {
      {"@Quayport.Listen True", "@Quayport.Listen True"},
      {" two blanks ", " two blanks "},
      {"\"@a\\r\\nb\\x7f\"", "@a\r\nb\x7f"},
      {"\"\\\"quoted\\\"\"", "\"quoted\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readWith(readBroamText, c.rest).text, c.text) << c.rest;
  }
}

TEST(OperatorArgumentsTest, EachReaderFillsItsFields) {
  EXPECT_EQ(readWith(readDesktopIndex, "3").number, 3);
  // The empty field between two commas counts as a name, so this gives four names, while an empty
  // text gives none rather than one empty name.
  EXPECT_EQ(readWith(readDesktopNames, "Main,Web,,Mail").names,
            (std::vector<std::string>{"Main", "Web", "", "Mail"}));
  EXPECT_TRUE(readWith(readDesktopNames, "").names.empty());
  EXPECT_TRUE(readWith(readDesktopNames, "\"\"").names.empty());
  // Decoding comes before splitting: \x2c is a comma, so the text becomes "a, b" and is then cut
  // in two, with the blank kept in the second name.
  EXPECT_EQ(readWith(readDesktopNames, "\"a\\x2c b\"").names,
            (std::vector<std::string>{"a", " b"}));

  OperatorArguments arguments = readWith(readAnswer, "yes");
  EXPECT_EQ(arguments.answer, IDYES);
  // 0 means that no message box ID was given, which is why "yes 0" is refused as an ID.
  EXPECT_EQ(arguments.number, 0);
  arguments = readWith(readAnswer, "NO 12");
  EXPECT_EQ(arguments.answer, IDNO);
  EXPECT_EQ(arguments.number, 12);
  EXPECT_EQ(readWith(readAnswer, "ok").answer, IDOK);

  arguments = readWith(readPick, "m12 i3");
  EXPECT_EQ(arguments.menu, 12u);
  EXPECT_EQ(arguments.number, 3);
  EXPECT_FALSE(arguments.hasValue);
  // The blanks before the value are skipped and the value stays text, "-7" and not a number.
  // Blanks inside quotes are kept, as the next case shows.
  arguments = readWith(readPick, "M1 I2   -7");
  EXPECT_TRUE(arguments.hasValue);
  EXPECT_EQ(arguments.text, "-7");
  arguments = readWith(readPick, "M1 I2 \"two  words\\n\"");
  EXPECT_EQ(arguments.text, "two  words\n");

  // The function name is matched without regard to case and stored in its proper spelling. The
  // count is 1 when left out, and an explicit 0 is accepted.
  arguments = readWith(readFail, "makemenu");
  EXPECT_EQ(arguments.text, "MakeMenu");
  EXPECT_EQ(arguments.number, 1);
  EXPECT_EQ(readWith(readFail, "GetBBVersion 0").number, 0);

  arguments = readWith(readSet, "version 0.70 beta");
  EXPECT_EQ(arguments.target, SetTarget::kVersion);
  EXPECT_EQ(arguments.text, "0.70 beta");
  // The value may be empty but not missing: a pair of quotes, or just the blank after the target
  // as in "os ", gives "", while "version" alone is refused.
  arguments = readWith(readSet, "STYLE \"\"");
  EXPECT_EQ(arguments.target, SetTarget::kStyle);
  EXPECT_EQ(arguments.text, "");
  arguments = readWith(readSet, "os ");
  EXPECT_EQ(arguments.target, SetTarget::kOs);
  EXPECT_EQ(arguments.text, "");

  EXPECT_EQ(readWith(readSleep, "0").number, 0);
  // The longest sleep is itself allowed; 10001 is refused in the table of mistakes.
  EXPECT_EQ(readWith(readSleep, "10000").number, kMaxSleepMs);

  EXPECT_FALSE(readWith(readCallsClear, "").clear);
  EXPECT_TRUE(readWith(readCallsClear, " Clear ").clear);
  readWith(readNoArguments, "  \t");
}

// Each mistake is refused; `message` is the error it gives, "" where the
// verb's usage is to be shown instead.
TEST(OperatorArgumentsTest, MistakesAreRefused) {
  // The rows with 99999999999 hold a number too large for 32 bits, which has to be refused and not
  // wrapped into a small one.
  const struct {
    ArgumentReader reader;
    const char* rest;
    const char* message;
  } cases[] = {
      {readNoArguments, "now", ""},
      {readBroamText, "", ""},
      {readBroamText, "\"unterminated", "*"},
      {readBroamText, "\"\\x00\"", "*"},
      {readDesktopNames, "\"x", "*"},
      {readDesktopIndex, "", ""},
      {readDesktopIndex, "-1", "N must be a number from 0"},
      {readDesktopIndex, "x", "N must be a number from 0"},
      {readDesktopIndex, "1 2", ""},
      {readAnswer, "", ""},
      {readAnswer, "maybe", ""},
      {readAnswer, "yes 0", "message box ID must be a positive number"},
      {readAnswer, "yes x", "message box ID must be a positive number"},
      {readAnswer, "yes 1 2", ""},
      {readPick, "1 I1", "a menu is written M<n>, e.g. M1"},
      {readPick, "M I1", "a menu is written M<n>, e.g. M1"},
      {readPick, "Mx I1", "a menu is written M<n>, e.g. M1"},
      {readPick, "M1", ""},
      {readPick, "M1 0", "an item is written I<n>, as menus shows it, e.g. I1"},
      {readPick, "M1 I", "an item is written I<n>, as menus shows it, e.g. I1"},
      {readPick, "M1 I-1",
       "an item is written I<n>, as menus shows it, e.g. I1"},
      {readPick, "M1 I1 \"open", "missing closing double quote"},
      {readFail, "", ""},
      {readFail, "MakeMenu -1", "COUNT must be a number from 0"},
      {readFail, "MakeMenu 99999999999", "COUNT must be a number from 0"},
      {readSet, "", ""},
      {readSet, "version", ""},
      {readSet, "colour x", ""},
      {readSleep, "", ""},
      {readSleep, "10001", "MS must be a number from 0 to 10000"},
      {readSleep, "99999999999", "MS must be a number from 0 to 10000"},
      {readSleep, "-5", "MS must be a number from 0 to 10000"},
      {readSleep, "5 5", ""},
      {readCallsClear, "everything", ""},
      {readCallsClear, "clear now", ""},
  };
  for (const auto& c : cases) {
    OperatorArguments arguments;
    std::string error;
    EXPECT_FALSE(c.reader(c.rest, &arguments, &error)) << c.rest;
    // "*" asks for some message without fixing its wording.
    if (std::string(c.message) == "*") {
      EXPECT_FALSE(error.empty()) << c.rest;
    } else {
      EXPECT_EQ(error, c.message) << c.rest;
    }
  }
  OperatorArguments arguments;
  std::string error;
  EXPECT_FALSE(readFail("NoSuchFunction", &arguments, &error));
  // Only the beginning is compared, so functions listed after these two do not matter here.
  EXPECT_EQ(error.rfind("cannot make NoSuchFunction fail; FUNCTION is one of "
                        "GetBBVersion GetBBWnd",
                        0),
            0u)
      << error;
}

}  // namespace
}  // namespace quayhost
