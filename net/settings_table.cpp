/*
 * Brings a number from the settings file into its rule's range, by the row's default or the rule's
 * cap.
 */
#include "net/settings_table.h"

#include "base/require.h"

namespace quayport {

int32_t settingValue(const Setting& setting, int32_t value) {
  const int32_t fallback = setting.defaultValue;
  switch (setting.rule) {
    case SettingRule::kFlag:
      return value != 0 ? 1 : 0;
    case SettingRule::kPort:
      return isPortNumber(value) ? value : fallback;
    case SettingRule::kCount:
      return value >= 1 ? value : fallback;
    case SettingRule::kSeconds:
      if (value < 1) return fallback;
      // With the cap of 86400, 100000 becomes 86400, while 0 has already become the default.
      return value > kMaxSeconds ? kMaxSeconds : value;
    case SettingRule::kSecondsOrNever:
      // Unlike kSeconds, 0 passes through unchanged.
      if (value < 0) return fallback;
      return value > kMaxSeconds ? kMaxSeconds : value;
    case SettingRule::kKiB:
      if (value < 1) return fallback;
      return value > kMaxKiB ? kMaxKiB : value;
    case SettingRule::kEndpoint:
    case SettingRule::kAnswer:
      break;
  }
  // Reached by the two rules that have no scalar value.
  QUAYPORT_REQUIRE(false);
  return fallback;
}

}  // namespace quayport
