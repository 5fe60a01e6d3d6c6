// The settings files' contents as the read functions use them: each file is
// read and split into its keys once, and kept while its stamp
// (sys::FileStamp) stays the same, so that a reconfigure that asks for every
// value of a key in turn reads the file once instead of once per value.
// Writes of this process forget the file they wrote. Safe from any thread.
#ifndef QUAYPORT_HOST_SETTINGS_CACHE_H_
#define QUAYPORT_HOST_SETTINGS_CACHE_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quayhost {

// One file's values: for each key (bare, in small letters) its lines and
// values, in file order.
struct SettingsIndex {
  std::unordered_map<std::string, std::vector<std::pair<size_t, std::string>>>
      values;
  // The values of `key` (any spelling), or null.
  const std::vector<std::pair<size_t, std::string>>* find(
      std::string_view key) const;
};

// The index of `path` as it is now (empty for a file that cannot be read).
std::shared_ptr<const SettingsIndex> settingsIndexOf(const std::string& path);

// Forgets what was read of `path` (after a write to it).
void forgetSettings(const std::string& path);

// The index of a file's content, as settingsIndexOf builds it.
SettingsIndex indexSettings(std::string_view content);

}  // namespace quayhost

#endif  // QUAYPORT_HOST_SETTINGS_CACHE_H_
