// The settings table against what is made from it and written about it:
// the archive's sample Quayport.rc (scripts/sample-rc, made at build time)
// and README's settings table. Either drifting from the table the plugin is
// compiled with fails here.
#include "net/settings_table.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace quayport {
namespace {

std::vector<std::string> linesOf(const char* path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool isExample(const Setting& setting) {
  return setting.rule == SettingRule::kEndpoint ||
         setting.rule == SettingRule::kAnswer;
}

std::string defaultText(const Setting& setting) {
  if (setting.rule == SettingRule::kFlag) {
    return setting.defaultValue ? "true" : "false";
  }
  return std::to_string(setting.defaultValue);
}

// Every row once, in the table's order: a setting line "key default", or
// for the keys that name no one value a commented example "#key ...".
TEST(SettingsTableTest, SampleFileListsEverySettingWithItsDefault) {
  std::vector<std::string> settingLines;
  for (const std::string& line : linesOf(QUAY_SAMPLE_RC)) {
    if (line.rfind("#Quayport.", 0) == 0 || line.rfind("Quayport.", 0) == 0 ||
        line.rfind("quayport.", 0) == 0) {
      settingLines.push_back(line);
    }
  }
  ASSERT_EQ(settingLines.size(), std::size(kSettingsTable));
  for (size_t i = 0; i < settingLines.size(); ++i) {
    const Setting& setting = *kSettingsTable[i];
    std::string key = setting.key;
    if (isExample(setting)) {
      EXPECT_EQ(settingLines[i].rfind("#" + key + " ", 0), 0u)
          << settingLines[i];
    } else {
      EXPECT_EQ(settingLines[i], key + " " + defaultText(setting));
    }
  }
}

// README's table has a row for every key (letter case ignored) with the
// same default, and no row for a key the plugin does not read.
TEST(SettingsTableTest, ReadmeTableAgrees) {
  std::map<std::string, std::string> readme;  // lowered key -> default
  for (const std::string& line : linesOf(QUAY_README)) {
    if (line.rfind("| `Quayport.", 0) != 0) continue;
    size_t keyEnd = line.find('`', 3);
    size_t defaultStart = line.find('|', keyEnd) + 1;
    size_t defaultEnd = line.find('|', defaultStart);
    std::string value = line.substr(defaultStart, defaultEnd - defaultStart);
    value = value.substr(value.find_first_not_of(' '));
    value = value.substr(0, value.find_last_not_of(' ') + 1);
    readme[lowered(line.substr(3, keyEnd - 3))] = value;
  }
  EXPECT_EQ(readme.size(), std::size(kSettingsTable));
  for (const Setting* setting : kSettingsTable) {
    auto row = readme.find(lowered(setting->key));
    ASSERT_NE(row, readme.end()) << setting->key;
    EXPECT_EQ(row->second, isExample(*setting)
                               ? std::string("(none)")
                               : "`" + defaultText(*setting) + "`")
        << setting->key;
  }
}

// What each rule makes of a value; the loader's table test
// (load_settings_test.cpp) checks the same through the settings file.
TEST(SettingsTableTest, RulesBoundEveryValue) {
  struct Case {
    const Setting& setting;
    int32_t read;
    int32_t kept;
  } cases[] = {
      {kPortSetting, 1, 1},
      {kPortSetting, 65535, 65535},
      {kPortSetting, 0, 25225},
      {kPortSetting, 65536, 25225},
      {kPortSetting, INT32_MIN, 25225},
      {kRequireAuthSetting, 7, 1},
      {kRequireAuthSetting, 0, 0},
      {kMaxPendingSetting, 0, 256},
      {kMaxPendingSetting, INT32_MAX, INT32_MAX},
      {kAuthorizeSecondsSetting, 0, 30},
      {kAuthorizeSecondsSetting, kMaxSeconds + 1, kMaxSeconds},
      {kPromptSecondsSetting, -1, 120},
      {kPromptSecondsSetting, 0, 0},
      {kPromptSecondsSetting, INT32_MAX, kMaxSeconds},
      {kOutputLimitSetting, -1, 32768},
      {kOutputLimitSetting, INT32_MAX, kMaxKiB},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(settingValue(c.setting, c.read), c.kept)
        << c.setting.key << " " << c.read;
  }
}

}  // namespace
}  // namespace quayport
