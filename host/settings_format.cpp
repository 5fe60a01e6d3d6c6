/*
 * Works on the text of a settings file held in memory, one "key: value" per line, and touches no
 * disk. The lookups and replaceSetting walk the lines with forEachLine and compare keys without
 * regard to case through valueIfKeyMatches. Keys given by callers are first reduced by
 * bareSettingKey, so that they have the form splitSettingLine produces. Results are copies and do
 * not depend on the content's lifetime.
 */
#include "host/settings_format.h"

#include "host/ascii.h"

namespace quayhost {
namespace {

// The value of `line` (without its LF) when its key is `key` (a bare key).
std::optional<std::string> valueIfKeyMatches(std::string_view line,
                                             std::string_view key) {
  std::string_view lineKey, value;
  if (!splitSettingLine(line, &lineKey, &value) ||
      !equalsIgnoreCase(lineKey, key)) {
    return std::nullopt;
  }
  return std::string(value);
}

// Calls visit(index, lineStart, lineEnd) for every line; `lineEnd` is the
// index of its LF or the content's end. Stops when visit returns true.
template <typename Visit>
void forEachLine(std::string_view content, Visit visit) {
  size_t start = 0;
  for (size_t index = 0; start < content.size(); ++index) {
    size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    if (visit(index, start, end)) return;
    start = end + 1;
  }
}

// A line break inside a key or value would start another line in the file, and its rest could read
// as a setting of its own.
std::string withoutLineBreaks(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

}  // namespace

// The first colon separates, so a value may contain colons. Blanks before that colon remain part
// of the key: "foo : 1" has the key "foo " and does not match "foo". The outputs are views into
// `line`.
bool splitSettingLine(std::string_view line, std::string_view* key,
                      std::string_view* value) {
  size_t start = 0;
  while (start < line.size() && isBlank(line[start])) ++start;
  size_t colon = line.find(':', start);
  if (colon == std::string_view::npos) return false;
  *key = line.substr(start, colon - start);
  size_t begin = colon + 1;
  size_t end = line.size();
  while (begin < end && isBlank(line[begin])) ++begin;
  // The CR of a CRLF file is still on the line, as lines are cut at LF only, and must not become
  // part of the value.
  while (end > begin && (isBlank(line[end - 1]) || line[end - 1] == '\r')) {
    --end;
  }
  *value = line.substr(begin, end - begin);
  return true;
}

std::string_view bareSettingKey(std::string_view key) {
  while (!key.empty() && isBlank(key.front())) key.remove_prefix(1);
  // Removes one colon only. "foo::" becomes "foo:", which matches nothing, since a line's key ends
  // before its first colon.
  if (!key.empty() && key.back() == ':') key.remove_suffix(1);
  return key;
}

std::optional<std::string> findSettingValue(std::string_view content,
                                            std::string_view key,
                                            size_t fromLine,
                                            size_t* foundLine) {
  std::string_view bareKey = bareSettingKey(key);
  std::optional<std::string> result;
  forEachLine(content, [&](size_t index, size_t start, size_t end) {
    if (index < fromLine) return false;
    result = valueIfKeyMatches(content.substr(start, end - start), bareKey);
    if (result && foundLine) *foundLine = index;
    return result.has_value();
  });
  return result;
}

std::optional<std::string> findSettingOccurrence(std::string_view content,
                                                 std::string_view key,
                                                 size_t occurrence) {
  std::string_view bareKey = bareSettingKey(key);
  std::optional<std::string> result;
  size_t seen = 0;
  forEachLine(content, [&](size_t, size_t start, size_t end) {
    auto value = valueIfKeyMatches(content.substr(start, end - start), bareKey);
    if (!value || seen++ != occurrence) return false;
    result = std::move(value);
    return true;
  });
  return result;
}

std::string formatSettingLine(std::string_view key, std::string_view value) {
  std::string line = withoutLineBreaks(bareSettingKey(key));
  line += ':';
  if (!value.empty()) {
    line += ' ';
    line += withoutLineBreaks(value);
  }
  return line;
}

// Changes the first match only, the one that lookups from the top return, and leaves later
// duplicates alone. The new line takes the caller's spelling of the key and drops the old
// indentation.
std::string replaceSetting(std::string_view content, std::string_view key,
                           std::string_view value) {
  std::string_view bareKey = bareSettingKey(key);
  std::string line = formatSettingLine(key, value);
  std::string result;
  bool replaced = false;
  forEachLine(content, [&](size_t, size_t start, size_t end) {
    std::string_view old = content.substr(start, end - start);
    if (!valueIfKeyMatches(old, bareKey)) return false;
    bool hadCr = !old.empty() && old.back() == '\r';
    result.reserve(content.size() + line.size());
    result.append(content.substr(0, start));
    result.append(line);
    if (hadCr) result += '\r';
    // Starts at the old line's LF, if it has one, so together with the CR restored above the line
    // ending stays as it was.
    result.append(content.substr(end));
    replaced = true;
    return true;
  });
  if (replaced) return result;

  // The first line decides the ending for an added setting; content without any LF gets a plain
  // LF.
  size_t firstLf = content.find('\n');
  bool crlf = firstLf != std::string_view::npos && firstLf > 0 &&
              content[firstLf - 1] == '\r';
  const char* lineEnd = crlf ? "\r\n" : "\n";
  result.assign(content);
  // An unfinished last line is ended first, or the new setting would become part of its value: "a:
  // 1" plus b = 2 gives "a: 1\nb: 2\n".
  if (!result.empty() && result.back() != '\n') result += lineEnd;
  result += line;
  result += lineEnd;
  return result;
}

}  // namespace quayhost
