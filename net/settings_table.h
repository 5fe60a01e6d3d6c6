// The plugin's settings: every key of its settings file with the rule its
// value is read by and its default, in one table. plugin/load_settings reads
// the scalar settings through it; the bind lines and the stored answers are
// read by their own code under the keys named here. scripts/sample-rc reads
// the rows below as they are written to make the archive's sample
// Quayport.rc, and a unit test checks the sample and README's settings table
// against the table as compiled, so the three cannot drift: keep each row a
// `constexpr Setting kName{"key", SettingRule::kRule, default};`.
#ifndef QUAYPORT_NET_SETTINGS_TABLE_H_
#define QUAYPORT_NET_SETTINGS_TABLE_H_

#include <cstdint>

namespace quayport {

// How a value is read, and what a bad value comes to. The shell reads the
// value (ReadBool, ReadInt): a value it cannot read as a flag or a whole
// number gives the default back. Then:
enum class SettingRule {
  kFlag,     // true or false
  kPort,     // outside 1-65535: the default
  kCount,    // below 1: the default; no upper bound
  kSeconds,  // below 1: the default; above kMaxSeconds: kMaxSeconds
  // Below 0: the default; 0: never; above kMaxSeconds: kMaxSeconds.
  kSecondsOrNever,
  kKiB,       // below 1: the default; above kMaxKiB: kMaxKiB
  kEndpoint,  // one listener per non-empty value (net/listener.h)
  kAnswer,    // the key names a client: its stored answer (commands/auth)
};

struct Setting {
  const char* key;  // with its colon, as passed to the shell
  SettingRule rule;
  int32_t defaultValue;  // in the unit the file uses; flags 1 and 0
};

constexpr int32_t kMaxSeconds = 24 * 60 * 60;
constexpr int32_t kMaxKiB = 1 << 21;  // 2 GiB
constexpr int32_t kLowestPort = 1;
constexpr int32_t kHighestPort = 65535;

constexpr bool isPortNumber(int32_t value) {
  return value >= kLowestPort && value <= kHighestPort;
}

// The rows, in the order the sample file lists them. The key of
// listenOnStart is spelt with a small q, as the shell's plugins have always
// read it; keys match without regard to letter case.
constexpr Setting kPortSetting{"Quayport.port:", SettingRule::kPort, 25225};
constexpr Setting kLocalHostOnlySetting{
    "Quayport.localHostOnly:", SettingRule::kFlag, 1};
constexpr Setting kRequireAuthSetting{
    "Quayport.requireAuth:", SettingRule::kFlag, 1};
constexpr Setting kListenOnStartSetting{
    "quayport.listenOnStart:", SettingRule::kFlag, 1};
constexpr Setting kBindSetting{"Quayport.bind:", SettingRule::kEndpoint, 0};
constexpr Setting kAuthSetting{"Quayport.auth.NAME:", SettingRule::kAnswer, 0};
constexpr Setting kAllowOtherUsersSetting{
    "Quayport.allowOtherUsers:", SettingRule::kFlag, 0};
constexpr Setting kOutputLimitSetting{
    "Quayport.outputLimitKiB:", SettingRule::kKiB, 32768};
constexpr Setting kSoftOutputSetting{
    "Quayport.softOutputKiB:", SettingRule::kKiB, 256};
constexpr Setting kSoftOutputSecondsSetting{
    "Quayport.softOutputSeconds:", SettingRule::kSeconds, 30};
constexpr Setting kAuthorizeSecondsSetting{
    "Quayport.authorizeSeconds:", SettingRule::kSeconds, 30};
constexpr Setting kMaxPendingSetting{
    "Quayport.maxPending:", SettingRule::kCount, 256};
constexpr Setting kPromptsPerMinuteSetting{
    "Quayport.promptsPerMinute:", SettingRule::kCount, 10};
constexpr Setting kPromptSecondsSetting{
    "Quayport.promptSeconds:", SettingRule::kSecondsOrNever, 120};
constexpr Setting kMaxMenusSetting{"Quayport.maxMenus:", SettingRule::kCount,
                                   1024};
constexpr Setting kMaxMenuItemsSetting{
    "Quayport.maxMenuItems:", SettingRule::kCount, 16384};

// Every row above, once, in that order.
constexpr const Setting* kSettingsTable[] = {
    &kPortSetting,
    &kLocalHostOnlySetting,
    &kRequireAuthSetting,
    &kListenOnStartSetting,
    &kBindSetting,
    &kAuthSetting,
    &kAllowOtherUsersSetting,
    &kOutputLimitSetting,
    &kSoftOutputSetting,
    &kSoftOutputSecondsSetting,
    &kAuthorizeSecondsSetting,
    &kMaxPendingSetting,
    &kPromptsPerMinuteSetting,
    &kPromptSecondsSetting,
    &kMaxMenusSetting,
    &kMaxMenuItemsSetting,
};

// `value` as read from the file (the shell gave `defaultValue` back for a
// missing or unreadable one) by `setting`'s rule: the default for a value
// out of range, the bound for one past it. Flags come as 1 or 0.
// REQUIRES: setting's rule is neither kEndpoint nor kAnswer.
int32_t settingValue(const Setting& setting, int32_t value);

}  // namespace quayport

#endif  // QUAYPORT_NET_SETTINGS_TABLE_H_
