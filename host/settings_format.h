// The shell's settings text format, one `key: value` a line.
//
// A line's key is the text before its first colon, leading blanks (spaces
// and tabs) of the line skipped; keys match without regard to letter case.
// A requested key may carry its trailing colon or not ("Quayport.port:" and
// "Quayport.port" name the same key), and its leading blanks are skipped as
// a line's are, so that reads and writes agree on which line a key names. The
// value is the rest of the line after the colon, without leading blanks and
// without trailing blanks or CR. Lines end at LF; a last line without LF
// counts. A line without a colon has no key.
//
// These functions work on file contents held in memory and never fail on odd
// input (NUL bytes, CRLF, very long lines): they only look for LF and colons.
#ifndef QUAYPORT_HOST_SETTINGS_FORMAT_H_
#define QUAYPORT_HOST_SETTINGS_FORMAT_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quayhost {

// Calls visit(line, key, value) for every line that has a key, in file order
// (`line` counts from 0; `key` as the line spells it, without its colon).
template <typename Visit>
void forEachSetting(std::string_view content, Visit visit);

// The key as lines are matched against it: leading blanks and one trailing
// colon removed.
std::string_view bareSettingKey(std::string_view key);

// The value of the first line at or after line `fromLine` (counting from 0)
// whose key is `key`; `*foundLine` (may be null) gets that line's index.
std::optional<std::string> findSettingValue(std::string_view content,
                                            std::string_view key,
                                            size_t fromLine = 0,
                                            size_t* foundLine = nullptr);

// The value of occurrence `occurrence` (counting from 0) of `key`.
std::optional<std::string> findSettingOccurrence(std::string_view content,
                                                 std::string_view key,
                                                 size_t occurrence);

// The line that stores `value` under `key`, without its line end: the key as
// given with one colon at its end, a blank, the value. Line breaks in key or
// value are written as blanks, so that one write is always one line.
std::string formatSettingLine(std::string_view key, std::string_view value);

// `content` with the first line whose key is `key` replaced by the line for
// `value` (that line keeps its CR, if it had one), or with that line appended
// (after an LF if the content does not end with one; with CRLF when the first
// line of the content ends in CRLF). Every other byte is kept as it was.
std::string replaceSetting(std::string_view content, std::string_view key,
                           std::string_view value);

// Splits one line (without its LF) into key and value; false when it has no
// key.
bool splitSettingLine(std::string_view line, std::string_view* key,
                      std::string_view* value);

template <typename Visit>
void forEachSetting(std::string_view content, Visit visit) {
  size_t start = 0;
  for (size_t index = 0; start < content.size(); ++index) {
    size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string_view key, value;
    if (splitSettingLine(content.substr(start, end - start), &key, &value)) {
      visit(index, key, value);
    }
    start = end + 1;
  }
}

}  // namespace quayhost

#endif  // QUAYPORT_HOST_SETTINGS_FORMAT_H_
