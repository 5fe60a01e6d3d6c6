#include <string>

#include "gtest/gtest.h"
#include "protocol/command_table.h"

namespace {

// The registered name a text finds, or "" when it finds none.
std::string nameFor(const std::string& text) {
  lookupProbe = text.c_str();
  auto candidate = commandTable.lower_bound(text.c_str());
  if (candidate == commandTable.end() ||
      prefixLess(text.c_str(), candidate->first)) {
    return "";
  }
  return candidate->first;
}

class CommandLookupTest : public ::testing::Test {
 protected:
  void SetUp() override { registerCommands(); }
};

TEST_F(CommandLookupTest, FindsTheNameATextBeginsWith) {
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

TEST_F(CommandLookupTest, RegisteringAgainKeepsTheTwentySevenNames) {
  registerCommands();
  registerCommands();
  EXPECT_EQ(commandTable.size(), 27u);
}

TEST(PrefixLessTest, OrdersNamesAsAWholeCaseInsensitiveComparison) {
  lookupProbe = nullptr;
  EXPECT_TRUE(prefixLess("abc(", "ABD("));
  EXPECT_FALSE(prefixLess("ABD(", "abc("));
  EXPECT_FALSE(prefixLess("Same(", "same("));
  EXPECT_FALSE(prefixLess("same(", "Same("));
  // A text that ends first sorts below.
  EXPECT_TRUE(prefixLess("ab", "abc"));
}

TEST(PrefixLessTest, ReadsNoMoreOfTheProbeThanTheNameIsLong) {
  // The probe is not NUL-terminated after the name's length: a comparison
  // that read further would run past this array (caught by ASan).
  const char probe[] = {'G', 'e', 't', '('};
  const char* name = "get(";
  lookupProbe = probe;
  EXPECT_FALSE(prefixLess(name, probe));
}

}  // namespace
