/*
 * Checks the command lookup on two levels: the real command table through findCommand(), and the
 * comparison and table check it relies on through small made-up names. A command is found when the
 * text begins with a registered name, and that name includes its closing "(" or space. This works
 * only while the table is sorted with letter case folded and no name begins another.
 */
#include <string>

#include "commands/dispatch.h"
#include "gtest/gtest.h"

namespace quayport {
namespace {

// The registered name a text finds, or "" when it finds none.
std::string nameFor(const std::string& text) {
  const PrefixEntry<CommandHandler>* entry = findCommand(text.c_str());
  return entry ? entry->name : "";
}

// The delimiter is part of the name, so "GetBBVersion" without "(" finds nothing, and
// "MakeMenuItemInt(" cannot be taken for "MakeMenuItem(". Leading spaces are not skipped, and what
// follows the name does not matter.
TEST(CommandLookupTest, FindsTheNameATextBeginsWith) {
  struct Case {
    const char* text;
    const char* found;
  } cases[] = {
      {"GetBBVersion()", "GetBBVersion("},
      {"getbbversion()", "GetBBVersion("},
      {"GETBBVERSION()", "GetBBVersion("},
      {"GetBBVersion(", "GetBBVersion("},
      {"GetBBVersion(anything at all", "GetBBVersion("},
      {"GetBBVersion", ""},
      {" GetBBVersion()", ""},
      {"GetBB", ""},
      {"", ""},
      {"MakeMenuItemInt(0,\"a\",\"b\",1,2,3)", "MakeMenuItemInt("},
      {"MakeMenuItem(0,\"a\",\"b\",1)", "MakeMenuItem("},
      {"MakeMenuItemString(0,\"a\",\"b\",\"c\")", "MakeMenuItemString("},
      {"makesubmenu(0,1,\"x\")", "MakeSubMenu("},
      {"STYLEPATH(\"x\")", "stylePath("},
      {"DelMenu(1)", "DelMenu("},
      {"@", "@"},
      {"@Quayport.Listen", "@"},
      {"AUTHORIZE", ""},
      {"AUTHORIZE bob", "AUTHORIZE "},
      {"authorize bob", "AUTHORIZE "},
      {"Unsubscribe(\"BB_BROADCAST\")", "Unsubscribe("},
      {"Subscribe(\"BB_BROADCAST\")", "Subscribe("},
      {"ReadValue(", "ReadValue("},
      {"Read(", ""},
      {"zzz", ""},
      {"\xff\xfe", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nameFor(c.text), c.found) << "text: " << c.text;
  }
}

// Pins the order as well as the names. With case folded, "stylePath(" falls between "ShowMenu("
// and "Subscribe(", and "MakeMenu(" comes before "MakeMenuItem(" because "(" sorts below the
// letters. A new command must be added here at its sorted place.
TEST(CommandLookupTest, HoldsTheTwentySevenCommandNames) {
  std::string names;
  for (const PrefixEntry<CommandHandler>& entry : allCommands()) {
    names += entry.name;
    names += '|';
  }
  EXPECT_EQ(names,
            "@|AUTHORIZE |DelMenu(|GetBBVersion(|GetBBWnd(|GetDesktopInfo(|"
            "GetOSInfo(|MakeMenu(|MakeMenuItem(|MakeMenuItemInt(|"
            "MakeMenuItemString(|MakeMenuNOP(|MakeNamedMenu(|MakeSubMenu(|"
            "ReadBool(|ReadColor(|ReadInt(|ReadString(|ReadValue(|ShowMenu(|"
            "stylePath(|Subscribe(|Unsubscribe(|WriteBool(|WriteColor(|"
            "WriteInt(|WriteString(|");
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
  // Sorted only when case is folded: as raw bytes "B" would come before "a".
  constexpr PrefixEntry<int> sorted[] = {{"a(", 1}, {"B(", 2}, {"c ", 3}};
  constexpr PrefixEntry<int> unsorted[] = {{"b(", 1}, {"A(", 2}};
  // In ascending order but still refused: a text "abc" would begin with both names, so the entry
  // found would depend on the search.
  constexpr PrefixEntry<int> prefixed[] = {{"ab", 1}, {"abc", 2}};
  // Evaluated while compiling, so a wrong answer stops the build, not the test run.
  static_assert(isPrefixTable(sorted));
  static_assert(!isPrefixTable(unsorted));
  static_assert(!isPrefixTable(prefixed));
}

}  // namespace
}  // namespace quayport
