#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "gtest/gtest.h"

namespace quayport {
namespace {

// The test's own case change: ASCII letters only, as the lookup folds them.
std::string withCase(const std::string& text, bool upper) {
  std::string changed = text;
  for (char& c : changed) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return changed;
}

// The table's order and prefix-freedom are what one lower-bound search
// needs to find the one name that prefixes a text.
TEST(CommandLookupTest, TableIsSortedAndPrefixFreeIgnoringCase) {
  std::vector<std::string> names;
  for (const PrefixEntry<CommandHandler>& entry : allCommands()) {
    names.push_back(withCase(entry.name, false));
  }
  ASSERT_FALSE(names.empty());
  for (size_t i = 1; i < names.size(); ++i) {
    EXPECT_LT(names[i - 1], names[i]) << "out of order: " << names[i];
  }
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      if (&a == &b) continue;
      EXPECT_NE(b.compare(0, a.size(), a), 0) << a << " prefixes " << b;
    }
  }
}

// The protocol's commands only: those about the connection itself are in a
// table of their own and do not count among them.
TEST(CommandLookupTest, HoldsTheProtocolsTwentySevenCommands) {
  EXPECT_EQ(allCommands().count, 27u);
  EXPECT_EQ(findCommand("Framing(\"NUL\")"), nullptr);
  EXPECT_EQ(findCommand("QuayportInfo()"), nullptr);
}

TEST(CommandLookupTest, EachNameFindsItselfWhateverFollowsAndInAnyCase) {
  for (const PrefixEntry<CommandHandler>& entry : allCommands()) {
    const std::string name = entry.name;
    for (const std::string& text :
         {name, name + ")", name + "0, \"a\", \"b\")", withCase(name, true),
          withCase(name, false), withCase(name + "x", true)}) {
      EXPECT_EQ(findCommand(text.c_str()), &entry) << "text: " << text;
    }
  }
}

TEST(CommandLookupTest, TextsThatNoNameBeginsFindNothing) {
  for (const PrefixEntry<CommandHandler>& entry : allCommands()) {
    const std::string name = entry.name;
    const std::string cutShort = name.substr(0, name.size() - 1);
    EXPECT_EQ(findCommand(cutShort.c_str()), nullptr) << "text: " << cutShort;
    const std::string spaced = " " + name;
    EXPECT_EQ(findCommand(spaced.c_str()), nullptr) << "text: " << spaced;
  }
  for (const char* text : {"", " ", "(", "zzz", "\xff\xfe", "GetBBVersion",
                           "AUTHORIZE", "Read(", "Get BBVersion()"}) {
    EXPECT_EQ(findCommand(text), nullptr) << "text: " << text;
  }
}

TEST(PrefixTableTest, ComparesOverTheNameOnlyWithLetterCaseFolded) {
  // The sign tells where the name, the first argument, sorts relative to the text: "c" is below
  // "d", so the result is negative.
  EXPECT_LT(comparePrefix("abc(", "ABD("), 0);
  EXPECT_GT(comparePrefix("ABD(", "abc("), 0);
  EXPECT_EQ(comparePrefix("Same(", "same(and more"), 0);
  // A text that ends within the name sorts below it.
  EXPECT_GT(comparePrefix("abc", "ab"), 0);
}

TEST(PrefixTableTest, ReadsNoMoreOfTheTextThanTheNameIsLong) {
  // The text is not NUL-terminated after the name's length: a comparison
  // that read further would run past this array (caught by ASan).
  const char text[] = {'G', 'e', 't', '('};
  EXPECT_EQ(comparePrefix("get(", text), 0);
}

TEST(PrefixTableTest, RejectsUnsortedOrPrefixTables) {
  constexpr PrefixEntry<int> kSorted[] = {{"a(", 1}, {"B(", 2}, {"c ", 3}};
  constexpr PrefixEntry<int> kUnsorted[] = {{"b(", 1}, {"A(", 2}};
  constexpr PrefixEntry<int> kPrefixed[] = {{"ab", 1}, {"abc", 2}};
  static_assert(isPrefixTable(kSorted));
  static_assert(!isPrefixTable(kUnsorted));
  static_assert(!isPrefixTable(kPrefixed));
}

}  // namespace
}  // namespace quayport
