/*
 * Checks the text side of the settings files on content held in strings, so no file is opened
 * here. The two find functions look up a value by key, one from a line number and one by counting
 * matches, and replaceSetting returns the whole new content for one changed key.
 */
#include "host/settings_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quayhost {
namespace {

using namespace std::string_literals;

// An expected nullopt means that no line has the key, which differs from "", a key with an empty
// value. The content is a std::string so that NUL bytes in it survive.
struct FindCase {
  const char* name;
  std::string content;
  std::string key;
  std::optional<std::string> expected;
};

// The key is what stands before the first colon, without leading blanks and in any letter case. A
// blank before the colon counts, so "a : 1" does not answer to "a:". The value is the rest of the
// line, trimmed: "a:b: c" gives "b: c".
TEST(SettingsFormatTest, FindsTheFirstValueOfAKey) {
  const FindCase cases[] = {
      {"plain", "a: 1\n", "a:", "1"},
      {"key without its colon", "a: 1\n", "a", "1"},
      {"letter case ignored", "Quayport.Port: 7", "quayport.port:", "7"},
      {"blanks and CR trimmed", "  \ta:  \t 1 2 \t\r\n", "a:", "1 2"},
      {"longer key is another key", "ab: 1\na: 2\n", "a:", "2"},
      {"blank before the colon belongs to the key", "a : 1\n",
       "a:", std::nullopt},
      {"value keeps later colons", "a:b: c\n", "a:", "b: c"},
      {"empty value", "a:\n", "a:", ""},
      {"line without colon has no key", "a\nb: 2\n", "a", std::nullopt},
      {"first of several", "a: one\nA: two\n", "a:", "one"},
      {"empty file", "", "a:", std::nullopt},
      {"last line without LF", "x: 1\na: last", "a:", "last"},
      {"NUL bytes elsewhere", "x: \0\0\na: z\n"s, "a:", "z"},
      {"NUL inside the value", "a: x\0y\n"s, "a:", "x\0y"s},
      {"empty key", ": v\n", ":", "v"},
  };
  for (const FindCase& c : cases) {
    EXPECT_EQ(findSettingValue(c.content, c.key), c.expected) << c.name;
  }
}

// A line of 3 MiB is skipped and a value of 1 MiB comes back whole, so a fixed line buffer would
// fail here.
TEST(SettingsFormatTest, LongLinesAreNoProblem) {
  std::string value(1 << 20, 'v');
  std::string content = "x: " + std::string(3 << 20, 'x') + "\na: " + value;
  EXPECT_EQ(findSettingValue(content, "a:"), value);
}

TEST(SettingsFormatTest, SearchesFromALineAndReportsTheLineFound) {
  const std::string content = "a: 0\nb: 1\na: 2\n\na: 4";
  // A line number that no search below can report, so the check after the first one proves it was
  // set.
  size_t line = 99;
  EXPECT_EQ(findSettingValue(content, "a:", 1, &line), "2");
  EXPECT_EQ(line, 2u);
  EXPECT_EQ(findSettingValue(content, "a:", 3, &line), "4");
  EXPECT_EQ(line, 4u);
  EXPECT_EQ(findSettingValue(content, "a:", 5, &line), std::nullopt);
  EXPECT_EQ(line, 4u);
}

TEST(SettingsFormatTest, FindsOccurrences) {
  const std::string content = "a: 0\nb: 1\nA: 2\na:\n";
  EXPECT_EQ(findSettingOccurrence(content, "a:", 0), "0");
  EXPECT_EQ(findSettingOccurrence(content, "a:", 1), "2");
  EXPECT_EQ(findSettingOccurrence(content, "a:", 2), "");
  EXPECT_EQ(findSettingOccurrence(content, "a:", 3), std::nullopt);
}

struct ReplaceCase {
  const char* name;
  std::string content;
  std::string key;
  std::string value;
  std::string expected;
};

// A replaced line keeps its own ending, even a missing one; an appended line takes the file's
// style and first ends an unfinished last line. Line breaks inside a key or value become blanks,
// since otherwise one value could add further settings: "two\nli\rnes" is written as "two li nes".
TEST(SettingsFormatTest, ReplacesTheFirstLineOrAppends) {
  const ReplaceCase cases[] = {
      {"new file", "", "a:", "1", "a: 1\n"},
      {"key without colon", "", "a", "1", "a: 1\n"},
      {"replace keeps the rest", "x: 1\na: 2\ny: 3\n", "a:", "9",
       "x: 1\na: 9\ny: 3\n"},
      {"replace matches any case, writes the key given", "  A: 2\n", "a:", "9",
       "a: 9\n"},
      {"only the first line", "a: 1\na: 2\n", "a:", "9", "a: 9\na: 2\n"},
      {"replaced line keeps its CR", "x: 1\r\na: 2\r\n", "a:", "9",
       "x: 1\r\na: 9\r\n"},
      {"append after a last line without LF", "x: 1", "a:", "9",
       "x: 1\na: 9\n"},
      {"append keeps CRLF files CRLF", "x: 1\r\n", "a:", "9",
       "x: 1\r\na: 9\r\n"},
      {"line breaks in the value become blanks", "", "a:", "two\nli\rnes",
       "a: two li nes\n"},
      {"line breaks in the key become blanks", "", "a\nb:", "1", "a b: 1\n"},
      {"empty value", "", "a:", "", "a:\n"},
      {"other bytes kept exactly", "x\0y\n\xff: \x01\n"s, "a:", "1",
       "x\0y\n\xff: \x01\na: 1\n"s},
      {"last line without LF replaced", "x: 1\na: 2", "a:", "3", "x: 1\na: 3"},
  };
  for (const ReplaceCase& c : cases) {
    EXPECT_EQ(replaceSetting(c.content, c.key, c.value), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quayhost
