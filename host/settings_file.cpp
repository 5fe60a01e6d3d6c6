/*
 * Reads and changes settings files by path. Reads go through the shared index of settingsIndexOf,
 * then parse the text found or fall back to the caller's default. Writes hold one mutex while they
 * resolve links, prepare the full new content, put it in a temporary file and rename that over the
 * target. Afterwards they drop the cached index under both the given and the resolved name.
 */
#include "host/settings_file.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "host/ascii.h"
#include "host/settings_cache.h"
#include "host/settings_format.h"
#include "host/system.h"

namespace quayhost {
namespace {

// temporaryNameFor writes this pattern and temporaryOwner parses it, so the two must change
// together.
constexpr char kTemporaryInfix[] = ".tmp-";

// Writes of this process take turns, so that none of its own temporary files
// is in flight while another write looks for stale ones, and one write's read
// and replace are not split by another's.
std::mutex writeMutex;

// In process 812 the first name for "a.rc" is "a.rc.tmp-812-1". It lies in the target's own
// directory, which keeps the rename within one directory, and the counter keeps names within the
// process apart.
std::string temporaryNameFor(const std::string& path) {
  static std::atomic<unsigned long> counter{0};
  return path + kTemporaryInfix + std::to_string(sys::processId()) + "-" +
         std::to_string(++counter);
}

bool sameFileName(std::string_view a, std::string_view b) {
  return sys::kFileNamesIgnoreCase ? equalsIgnoreCase(a, b) : a == b;
}

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// The process id in `entry` when it names a temporary file of `fileName`
// (NAME.tmp-PID-N, as temporaryNameFor makes them).
std::optional<unsigned long> temporaryOwner(std::string_view entry,
                                            std::string_view fileName) {
  // For the file "a.rc" the prefix "a.rc.tmp-" has 9 characters, so the entry "a.rc.tmp-812-3"
  // leaves "812-3" and yields 812. A rest such as "-3" or "812-" fails allDigits, and that file is
  // left alone.
  std::string prefix = std::string(fileName) + kTemporaryInfix;
  if (entry.size() <= prefix.size() ||
      !sameFileName(entry.substr(0, prefix.size()), prefix)) {
    return std::nullopt;
  }
  std::string_view rest = entry.substr(prefix.size());
  size_t dash = rest.find('-');
  if (dash == std::string_view::npos || dash > 10 ||
      !allDigits(rest.substr(0, dash)) || !allDigits(rest.substr(dash + 1))) {
    return std::nullopt;
  }
  return std::stoul(std::string(rest.substr(0, dash)));
}

// Removes the temporary files of `target` whose writer no longer runs: one
// killed during a write leaves its file behind. The owner is known by the
// process id in the name; a file of a process that still runs may be a write
// in flight and is left alone. This process's own are stale too, since its
// writes take turns (writeMutex).
void removeStaleTemporaries(const std::string& target) {
  // Ends in a slash or is empty, so its length is where the file name starts and an entry can be
  // appended directly.
  std::string directory = sys::directoryOf(target);
  std::string fileName = target.substr(directory.size());
  for (const std::string& entry : sys::directoryEntries(directory)) {
    auto owner = temporaryOwner(entry, fileName);
    if (owner && (*owner == sys::processId() || !sys::isProcessAlive(*owner))) {
      sys::removeFile(directory + entry);
    }
  }
}

// Returns false in every case, so that callers can report and leave in one statement. The path is
// made absolute for the operator, or kept as given when the working directory cannot be found.
bool failed(WriteFailure* failure, const std::string& path,
            std::string reason) {
  if (failure) {
    std::string absolute = sys::absolutePath(path);
    failure->path = absolute.empty() ? path : absolute;
    failure->reason = std::move(reason);
  }
  return false;
}

// REQUIRES: writeMutex is held; `target` is no symbolic link.
bool replaceContent(const std::string& target, std::string_view content,
                    WriteFailure* failure) {
  // Has to come before the new temporary file exists: files with this process's id count as stale,
  // so a later call would delete the one just written.
  removeStaleTemporaries(target);
  std::string temporary = temporaryNameFor(target);
  std::string reason;
  // The target also serves as the model for the permissions, so a replaced file keeps its mode.
  if (!sys::writeNewFile(temporary, content, target, &reason)) {
    return failed(failure, target, reason);
  }
  if (!sys::replaceFile(temporary, target, &reason)) {
    // Needed only here, since writeNewFile removes its own file when it fails.
    sys::removeFile(temporary);
    return failed(failure, target, reason);
  }
  return true;
}

}  // namespace

bool readTextFile(const std::string& path, std::string* content) {
  return sys::readRegularFile(path, kMaxSettingsFileBytes, content, nullptr) ==
         sys::ReadStatus::kRead;
}

bool writeTextFileAtomically(const std::string& path, std::string_view content,
                             WriteFailure* failure) {
  std::lock_guard<std::mutex> lock(writeMutex);
  std::string reason;
  std::string target = sys::resolveLinks(path, &reason);
  if (target.empty()) return failed(failure, path, reason);
  bool written = replaceContent(target, content, failure);
  // The cache knows paths by spelling, so the link and the file it ends at are separate entries.
  // Both are dropped even after a failed write, which costs no more than another read.
  forgetSettings(path);
  forgetSettings(target);
  return written;
}

std::optional<std::string> readSetting(const std::string& file,
                                       std::string_view key) {
  auto index = settingsIndexOf(file);
  const auto* values = index->find(key);
  if (!values || values->empty()) return std::nullopt;
  // The index keeps file order, so with duplicate keys the topmost line wins.
  return values->front().second;
}

bool readBoolSetting(const std::string& file, std::string_view key,
                     bool defaultValue) {
  bool value = defaultValue;
  auto text = readSetting(file, key);
  // Names the default again instead of returning `value`, so nothing that a failed parse may have
  // left there gets out.
  return text && parseBoolText(*text, &value) ? value : defaultValue;
}

int readIntSetting(const std::string& file, std::string_view key,
                   int defaultValue) {
  int value = defaultValue;
  auto text = readSetting(file, key);
  return text && parseIntText(*text, &value) ? value : defaultValue;
}

// A result of 0 may be a stored black as well as the last resort; the caller cannot tell them
// apart.
COLORREF readColourSetting(const std::string& file, std::string_view key,
                           const char* defaultText) {
  COLORREF colour = 0;
  auto text = readSetting(file, key);
  if (text && parseColourText(*text, &colour)) return colour;
  if (defaultText && parseColourText(defaultText, &colour)) return colour;
  return 0;
}

// By occurrence, `*position` is an index into the key's values and is not moved here. Otherwise it
// is the first line to consider and moves past the line found. It stays unchanged when nothing is
// found.
std::optional<std::string> readNextSetting(const std::string& file,
                                           std::string_view key,
                                           int32_t* position,
                                           PositionRule rule) {
  size_t start = position && *position > 0 ? static_cast<size_t>(*position) : 0;
  auto index = settingsIndexOf(file);
  const auto* values = index->find(key);
  if (!values) return std::nullopt;
  if (rule == PositionRule::kOccurrence) {
    if (start >= values->size()) return std::nullopt;
    return (*values)[start].second;
  }
  auto found = std::lower_bound(values->begin(), values->end(), start,
                                [](const std::pair<size_t, std::string>& value,
                                   size_t line) { return value.first < line; });
  if (found == values->end()) return std::nullopt;
  if (position) *position = static_cast<int32_t>(found->first + 1);
  return found->second;
}

bool writeSetting(const std::string& file, std::string_view key,
                  std::string_view value, WriteFailure* failure) {
  // Held from the read to the rename, so that two threads storing different keys do not undo each
  // other's change.
  std::lock_guard<std::mutex> lock(writeMutex);
  std::string reason;
  std::string target = sys::resolveLinks(file, &reason);
  if (target.empty()) return failed(failure, file, reason);
  std::string content;
  switch (
      sys::readRegularFile(target, kMaxSettingsFileBytes, &content, &reason)) {
    case sys::ReadStatus::kRead:
    // An absent file leaves `content` empty, so the write creates the file with this one setting.
    // The other cases refuse, because a rewrite without the full old content would lose the
    // remaining settings.
    case sys::ReadStatus::kAbsent:
      break;
    case sys::ReadStatus::kNotRegular:
      return failed(failure, target, "not a regular file");
    case sys::ReadStatus::kTooLarge:
      return failed(failure, target,
                    "larger than " +
                        std::to_string(kMaxSettingsFileBytes >> 20) + " MiB");
    case sys::ReadStatus::kFailed:
      return failed(failure, target, "cannot read it: " + reason);
  }
  bool written =
      replaceContent(target, replaceSetting(content, key, value), failure);
  forgetSettings(file);
  forgetSettings(target);
  return written;
}

}  // namespace quayhost
