/*
 * Keeps parsed settings files in a process-wide map, keyed by the path as the caller spelled it.
 * Each lookup takes a fresh stamp and returns the kept index when the stamps agree; otherwise the
 * file is read and split outside the lock, so two threads may do the same work at once. Indexes
 * are shared and constant, so a caller can go on using one after its entry is dropped.
 */
#include "host/settings_cache.h"

#include <mutex>

#include "host/settings_file.h"
#include "host/settings_format.h"
#include "host/system.h"

namespace quayhost {
namespace {

// A few files: the shell's own and the ones clients read.
constexpr size_t kMaxCachedFiles = 8;

struct CachedFile {
  sys::FileStamp stamp;
  std::shared_ptr<const SettingsIndex> index;
};

std::mutex cacheMutex;
std::unordered_map<std::string, CachedFile> cache;

// Storing and finding both pass through here, so "Foo.Bar:" and "foo.bar" meet. Only A to Z are
// folded; other bytes stay.
std::string lowerKey(std::string_view key) {
  std::string lower(bareSettingKey(key));
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

const std::vector<std::pair<size_t, std::string>>* SettingsIndex::find(
    std::string_view key) const {
  auto found = values.find(lowerKey(key));
  return found == values.end() ? nullptr : &found->second;
}

SettingsIndex indexSettings(std::string_view content) {
  SettingsIndex index;
  forEachSetting(
      content, [&](size_t line, std::string_view key, std::string_view value) {
        index.values[lowerKey(key)].emplace_back(line, std::string(value));
      });
  return index;
}

std::shared_ptr<const SettingsIndex> settingsIndexOf(const std::string& path) {
  sys::FileStamp stamp;
  bool present = sys::fileStamp(path, &stamp);
  {
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto found = cache.find(path);
    if (present && found != cache.end() && found->second.stamp == stamp) {
      return found->second.index;
    }
    if (found != cache.end()) cache.erase(found);
  }
  std::string content;
  if (!present || !readTextFile(path, &content)) content.clear();
  auto index = std::make_shared<const SettingsIndex>(indexSettings(content));
  // Kept only when the file did not change while it was read.
  sys::FileStamp after;
  if (present && sys::fileStamp(path, &after) && after == stamp) {
    std::lock_guard<std::mutex> lock(cacheMutex);
    // Empties the whole map rather than choosing an entry; the cost is only reading those files
    // again.
    if (cache.size() >= kMaxCachedFiles) cache.clear();
    cache[path] = CachedFile{stamp, index};
  }
  return index;
}

void forgetSettings(const std::string& path) {
  std::lock_guard<std::mutex> lock(cacheMutex);
  cache.erase(path);
}

}  // namespace quayhost
