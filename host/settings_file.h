// Settings files on disk in the shell's text format (host/settings_format.h).
//
// Reads never fail: a file that is missing, unreadable, a directory or larger
// than kMaxSettingsFileBytes reads as empty. Writes go to a temporary file in
// the same directory, which is then renamed over the old one, so a crash never
// leaves a half-written file. Relative names are taken against the working
// directory.
#ifndef QUAYPORT_HOST_SETTINGS_FILE_H_
#define QUAYPORT_HOST_SETTINGS_FILE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/settings_values.h"

namespace quayhost {

inline constexpr size_t kMaxSettingsFileBytes = 64u << 20;

// The whole file; false when it cannot be read (or is too large).
bool readTextFile(const std::string& path, std::string* content);
// REQUIRES: the directory of `path` exists and is writable.
bool writeTextFileAtomically(const std::string& path, std::string_view content);

// The first value of `key` in `file`.
std::optional<std::string> readSetting(const std::string& file,
                                       std::string_view key);
bool readBoolSetting(const std::string& file, std::string_view key,
                     bool defaultValue);
int readIntSetting(const std::string& file, std::string_view key,
                   int defaultValue);
// The value as a colour; else `defaultText` (may be null) as a colour; else 0.
COLORREF readColourSetting(const std::string& file, std::string_view key,
                           const char* defaultText);
// The next value of `key` as a shell following `rule` yields it, moving
// `*position` by that rule. A null `position` gives the first value; a
// negative one counts as 0.
std::optional<std::string> readNextSetting(const std::string& file,
                                           std::string_view key,
                                           int32_t* position,
                                           PositionRule rule);

// Stores `value` under `key` (host/settings_format.h, replaceSetting). False
// when the file could not be written; it is then unchanged. A file too large
// to read is not rewritten.
bool writeSetting(const std::string& file, std::string_view key,
                  std::string_view value);

}  // namespace quayhost

#endif  // QUAYPORT_HOST_SETTINGS_FILE_H_
