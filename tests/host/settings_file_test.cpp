#include "host/settings_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/system.h"
#include "temp_dir.h"

namespace quayhost {
namespace {

using namespace std::string_literals;

class SettingsFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string rc = dir.file("Quayport.rc");
};

TEST_F(SettingsFileTest, TypedReadsFallBackToTheDefault) {
  dir.write("Quayport.rc",
            "flag: TRUE\noff: false\nbadflag: yes\nnumber: -12\n"
            "badnumber: 12abc\nbig: 2147483648\ncolour: #102030\n"
            "badcolour: red\ntext: hello world  \r\nempty:\n");
  EXPECT_TRUE(readBoolSetting(rc, "flag:", false));
  EXPECT_FALSE(readBoolSetting(rc, "off:", true));
  EXPECT_TRUE(readBoolSetting(rc, "badflag:", true));
  EXPECT_FALSE(readBoolSetting(rc, "missing:", false));
  EXPECT_EQ(readIntSetting(rc, "number:", 5), -12);
  EXPECT_EQ(readIntSetting(rc, "badnumber:", 5), 5);
  EXPECT_EQ(readIntSetting(rc, "big:", 5), 5);
  EXPECT_EQ(readColourSetting(rc, "colour:", "#ffffff"), 0x302010u);
  EXPECT_EQ(readColourSetting(rc, "badcolour:", "#0000ff"), 0xff0000u);
  EXPECT_EQ(readColourSetting(rc, "missing:", "nonsense"), 0u);
  EXPECT_EQ(readColourSetting(rc, "missing:", nullptr), 0u);
  EXPECT_EQ(readSetting(rc, "text:"), "hello world");
  EXPECT_EQ(readSetting(rc, "empty:"), "");
  EXPECT_EQ(readSetting(rc, "missing:"), std::nullopt);
}

TEST_F(SettingsFileTest, MissingFilesAndDirectoriesReadAsEmpty) {
  EXPECT_EQ(readIntSetting(dir.file("nothing.rc"), "a:", 7), 7);
  EXPECT_EQ(readIntSetting(dir.path(), "a:", 7), 7);
  EXPECT_EQ(readIntSetting("", "a:", 7), 7);
  EXPECT_FALSE(sys::isExistingFile(dir.path()));
  EXPECT_FALSE(sys::isExistingFile(dir.file("nothing.rc")));
  dir.write("there.rc", "");
  EXPECT_TRUE(sys::isExistingFile(dir.file("there.rc")));
}

TEST_F(SettingsFileTest, WriteReplacesOneLineAndKeepsEveryOtherByte) {
  const std::string before =
      "# comment\r\nQuayport.port: 1\r\nodd\0line\nquayport.PORT: 2\nlast"s;
  dir.write("Quayport.rc", before);
  ASSERT_TRUE(writeSetting(rc, "Quayport.port:", "25226"));
  EXPECT_EQ(dir.read("Quayport.rc"),
            "# comment\r\nQuayport.port: 25226\r\nodd\0line\nquayport.PORT: "
            "2\nlast"s);
  EXPECT_EQ(readIntSetting(rc, "QUAYPORT.PORT:", 0), 25226);
  // The temporary file is gone: only the settings file is left.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"Quayport.rc"});
}

TEST_F(SettingsFileTest, WriteCreatesOrAppendsAndFailsCleanly) {
  ASSERT_TRUE(writeSetting(rc, "a:", "1"));
  ASSERT_TRUE(writeSetting(rc, "b:", "two words"));
  EXPECT_EQ(dir.read("Quayport.rc"), "a: 1\nb: two words\n");
  EXPECT_FALSE(writeSetting(dir.file("no/such/dir.rc"), "a:", "1"));
  EXPECT_FALSE(writeSetting(dir.path(), "a:", "1"));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"Quayport.rc"});
}

TEST_F(SettingsFileTest, RelativeNamesAreTakenAgainstTheWorkingDirectory) {
  std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.path());
  EXPECT_TRUE(writeSetting("relative.rc", "k:", "v"));
  EXPECT_EQ(readSetting("relative.rc", "k:"), "v");
  std::filesystem::current_path(previous);
  EXPECT_EQ(dir.read("relative.rc"), "k: v\n");
}

// The plugin's loop over "Quayport.bind:" values: it passes a counter from 0,
// adds 1 after every call on a host of the Other flavour, and stops at null.
std::vector<std::string> readEveryValueAsThePluginDoes(const std::string& file,
                                                       const char* version) {
  PositionRule rule = positionRuleFor(version);
  bool pluginSeesOther = rule == PositionRule::kOccurrence;
  std::vector<std::string> values;
  int32_t counter = 0;
  for (int calls = 0; calls < 100; ++calls) {
    auto value = readNextSetting(file, "Quayport.bind:", &counter, rule);
    if (pluginSeesOther) ++counter;
    if (!value) break;
    values.push_back(*value);
  }
  return values;
}

TEST_F(SettingsFileTest, EveryFlavourReadsEachValueExactlyOnce) {
  dir.write("Quayport.rc",
            "Quayport.bind: first\nQuayport.port: 1\nquayport.BIND:\n"
            "\n  Quayport.bind: third:3\r\nQuayport.bind: fourth");
  const std::vector<std::string> expected = {"first", "", "third:3", "fourth"};
  for (const char* version : {"bbLean 1.17.1", "0.0.5", "Blackbox 0.70"}) {
    EXPECT_EQ(readEveryValueAsThePluginDoes(rc, version), expected) << version;
  }
}

TEST_F(SettingsFileTest, LineIndexAndOccurrenceRulesMoveThePositionTheirWay) {
  dir.write("Quayport.rc", "x: 0\nk: a\nx: 2\nk: b\n");
  int32_t position = 0;
  EXPECT_EQ(readNextSetting(rc, "k:", &position, PositionRule::kLineIndex),
            "a");
  EXPECT_EQ(position, 2);
  EXPECT_EQ(readNextSetting(rc, "k:", &position, PositionRule::kLineIndex),
            "b");
  EXPECT_EQ(position, 4);
  EXPECT_EQ(readNextSetting(rc, "k:", &position, PositionRule::kLineIndex),
            std::nullopt);
  EXPECT_EQ(position, 4);  // left as it was on null

  position = 1;
  EXPECT_EQ(readNextSetting(rc, "k:", &position, PositionRule::kOccurrence),
            "b");
  EXPECT_EQ(position, 1);
  position = -5;  // counts as 0
  EXPECT_EQ(readNextSetting(rc, "k:", &position, PositionRule::kOccurrence),
            "a");
  for (PositionRule rule :
       {PositionRule::kLineIndex, PositionRule::kOccurrence}) {
    EXPECT_EQ(readNextSetting(rc, "k:", nullptr, rule), "a");
  }
}

}  // namespace
}  // namespace quayhost
