// Settings files on disk in the shell's text format (host/settings_format.h).
//
// Reads never fail and never wait: a file that is missing, unreadable, not a
// regular file (a directory, FIFO or device) or larger than
// kMaxSettingsFileBytes reads as empty, at once. A write follows symbolic
// links and replaces the file they end at (the links stay links): it writes a
// temporary file beside that file, named NAME.tmp-PID-N, and renames it over
// the old one, so that a crash or a failed write never leaves a half-written
// file. Temporary files of the same file that a process no longer running
// left behind (it was killed during a write) are removed by the next write.
// Relative names are taken against the working directory.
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

// Why a write left a file as it was, for the operator: the file that was to
// be written (links followed) and the reason.
struct WriteFailure {
  std::string path;
  std::string reason;
};

// Replaces the content of `path` (links followed) in one step. False, with
// `failure` (may be null) filled, when it could not; the file is then as it
// was and no temporary file is left.
bool writeTextFileAtomically(const std::string& path, std::string_view content,
                             WriteFailure* failure = nullptr);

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

// Stores `value` under `key` (host/settings_format.h, replaceSetting). False,
// with `failure` (may be null) filled, when the file could not be written; it
// is then unchanged. A file that exists but cannot be read whole (too large,
// unreadable, not a regular file) is not rewritten.
bool writeSetting(const std::string& file, std::string_view key,
                  std::string_view value, WriteFailure* failure = nullptr);

}  // namespace quayhost

#endif  // QUAYPORT_HOST_SETTINGS_FILE_H_
