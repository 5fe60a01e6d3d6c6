/*
 * Runs the argument parser over command texts and checks what lands in the typed argument objects.
 * A call takes the text and a list of pointers, fills the objects in list order and returns
 * whether the text had the separators and quotes they need. The boolean given to each object's
 * constructor marks the last argument, which ends at the closing parenthesis instead of a comma.
 */
#include <string>

#include "gtest/gtest.h"
#include "protocol/args.h"

namespace quayport {
namespace {

TEST(ParseArgumentsTest, WorkedExample) {
  bbInt id(false);
  bbString title(false);
  bbString command(false);
  bbBool flag(true);
  const char* text = "MakeMenuItem(3, \"Open\", \"@Quayport.Listen\", 1)";
  ASSERT_TRUE(parseArguments(text, {&id, &title, &command, &flag}));
  EXPECT_EQ(id.number, 3);
  EXPECT_STREQ(title.text, "Open");
  EXPECT_STREQ(command.text, "@Quayport.Listen");
  EXPECT_TRUE(flag.flag);
}

// With a single final string the parser looks for a quoted value between the opening parenthesis
// and a closing one, and ignores whatever surrounds the quotes.
TEST(ParseArgumentsTest, OneFinalString) {
  struct Case {
    const char* text;
    bool parses;
    const char* value;
  } cases[] = {
      {"x(\"abc\")", true, "abc"},
      {"x('abc')", true, "abc"},
      {"x(\"\")", true, ""},
      {"x(\"abc\") trailing text", true, "abc"},
      {"x(\"a\", \"b\")", true, "a"},  // surplus arguments before ")"
      {"x(\"abc\"", false, ""},        // no closing parenthesis
      {"x()", false, ""},              // no quote
      {"x(abc)", false, ""},
      {"x(\"abc)", false, ""},       // no closing quote
      {"x('a', \"b\")", true, "b"},  // a double quote wins anywhere
      {"x(\"it's, (really)\")", true, "it's, (really)"},
      {"x(skipped \"v\")", true, "v"},
      {"no parenthesis \"v\")", false, ""},
  };
  for (const Case& c : cases) {
    bbString value(true);
    EXPECT_EQ(parseArguments(c.text, {&value}), c.parses) << c.text;
    // The value is compared only after a successful parse; the empty strings in the failing rows
    // merely fill the column.
    if (c.parses) {
      EXPECT_STREQ(value.text, c.value) << c.text;
    }
  }
}

// Reading is decimal, skips leading white space and stops at the first character that is no digit,
// so "0x10" gives 0 and "42z" gives 42. Values beyond 32 bits are held at the nearest limit.
TEST(ParseArgumentsTest, Numbers) {
  struct Case {
    const char* argument;
    int32_t number;
  } cases[] = {
      {"7", 7},
      {" +7", 7},
      {"-12", -12},
      {"0x10", 0},
      {"abc", 0},
      {"\"5\"", 0},
      {"", 0},
      {"\t\n 42z", 42},
      {"2147483647", INT32_MAX},
      {"99999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-99999999999", INT32_MIN},
  };
  for (const Case& c : cases) {
    std::string text = std::string("x(") + c.argument + ")";
    bbInt number(true);
    // Text without digits still parses, so a caller can't tell "abc" from "0" by the result.
    ASSERT_TRUE(parseArguments(text.c_str(), {&number})) << text;
    EXPECT_EQ(number.number, c.number) << text;
    bbLong wide(true);
    ASSERT_TRUE(parseArguments(text.c_str(), {&wide})) << text;
    // The long argument keeps the same 32-bit limits: 99999999999 gives INT32_MAX here too.
    EXPECT_EQ(wide.number, c.number) << text;
  }
}

// A flag follows the number rule, where anything but 0 is true. "True" has no digits, reads as 0
// and is therefore false.
TEST(ParseArgumentsTest, Booleans) {
  struct Case {
    const char* argument;
    bool flag;
  } cases[] = {{"1", true},  {"-1", true}, {"7", true},
               {"0", false}, {"", false},  {"True", false}};
  for (const Case& c : cases) {
    std::string text = std::string("x(") + c.argument + ")";
    bbBool flag(true);
    ASSERT_TRUE(parseArguments(text.c_str(), {&flag})) << text;
    EXPECT_EQ(flag.flag, c.flag) << text;
  }
}

TEST(ParseArgumentsTest, SeparatorsAndFailures) {
  {
    bbInt first(false);
    bbInt second(true);
    EXPECT_FALSE(parseArguments("x(5)", {&first, &second}))
        << "a non-final number needs a comma after it";
  }
  {
    bbString file(false);
    bbString key(false);
    bbInt value(true);
    EXPECT_FALSE(parseArguments("x(\"f\", \"k\")", {&file, &key, &value}))
        << "too few arguments: the last finds no separator";
  }
  {
    bbString file(false);
    bbString key(false);
    bbInt value(true);
    // Commas need no blank after them.
    ASSERT_TRUE(parseArguments("x(\"f\",\"k\",3)", {&file, &key, &value}));
    EXPECT_STREQ(file.text, "f");
    EXPECT_STREQ(key.text, "k");
    EXPECT_EQ(value.number, 3);
  }
  {
    // An unquoted string argument takes the next quoted value of the text.
    bbString title(false);
    bbInt number(true);
    // The search for a quote passes over abc and its comma, so "late" goes to the title and the
    // number is read after the next comma.
    ASSERT_TRUE(parseArguments("x(abc, \"late\", 4)", {&title, &number}));
    EXPECT_STREQ(title.text, "late");
    EXPECT_EQ(number.number, 4);
  }
}

TEST(ParseArgumentsTest, StringOfFullCapacityFits) {
  // The value has 1019 characters and the whole text 1024; it must come back uncut.
  std::string value(1023 - 4, 'v');
  std::string text = "x(\"" + value + "\")";
  bbString argument(true);
  ASSERT_TRUE(parseArguments(text.c_str(), {&argument}));
  EXPECT_EQ(std::string(argument.text), value);
}

}  // namespace
}  // namespace quayport
