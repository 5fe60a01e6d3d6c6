/*
 * Checks how the desktop list is kept and how it is copied into a DesktopInfo record with a linked
 * list of names. Setting names replaces the whole list and may move the current desktop, so the
 * tests fill the record again after each change.
 */
#include "host/desktops.h"

#include <gtest/gtest.h>

#include <string>

namespace quayhost {
namespace {

std::vector<std::string> listedNames(const DesktopInfo& info) {
  std::vector<std::string> names;
  for (const DesktopNameNode* node = info.names; node; node = node->next) {
    names.push_back(node->name);
  }
  return names;
}

TEST(DesktopsTest, FillsTheRecordWithCurrentDesktopAndNameList) {
  Desktops desktops;
  DesktopInfo info;
  desktops.fill(&info);
  EXPECT_STREQ(info.name, "Desktop 1");
  EXPECT_TRUE(info.isCurrent);
  EXPECT_EQ(info.number, 0);
  EXPECT_EQ(info.count, 4);
  EXPECT_EQ(listedNames(info),
            (std::vector<std::string>{"Desktop 1", "Desktop 2", "Desktop 3",
                                      "Desktop 4"}));

  // Names are cut to 31 characters both in the record and in the name list, so 40 letters come
  // back as 31.
  std::string longName(40, 'n');
  desktops.setNames({"Main", longName});
  ASSERT_TRUE(desktops.setCurrent(1));
  desktops.fill(&info);
  EXPECT_EQ(std::string(info.name), longName.substr(0, 31));
  EXPECT_EQ(info.number, 1);
  EXPECT_EQ(listedNames(info),
            (std::vector<std::string>{"Main", longName.substr(0, 31)}));
  EXPECT_FALSE(desktops.setCurrent(2));
  EXPECT_FALSE(desktops.setCurrent(-1));
}

TEST(DesktopsTest, NewNamesKeepTheCurrentDesktopOnlyWhenItStillExists) {
  Desktops desktops;
  ASSERT_TRUE(desktops.setCurrent(3));
  desktops.setNames(splitDesktopNames("a,b,c,d,e"));
  EXPECT_EQ(desktops.current(), 3);
  // Index 3 survived five names but is out of range for two, so the current desktop falls back to
  // 0.
  desktops.setNames(splitDesktopNames("a,b"));
  EXPECT_EQ(desktops.current(), 0);
}

// With no desktops the number is still 0, so only the count tells this state from a first desktop.
TEST(DesktopsTest, ZeroDesktops) {
  Desktops desktops;
  desktops.setNames(splitDesktopNames(""));
  DesktopInfo info;
  desktops.fill(&info);
  EXPECT_STREQ(info.name, "");
  EXPECT_EQ(info.number, 0);
  EXPECT_EQ(info.count, 0);
  EXPECT_EQ(info.names, nullptr);
  EXPECT_FALSE(desktops.setCurrent(0));
}

}  // namespace
}  // namespace quayhost
