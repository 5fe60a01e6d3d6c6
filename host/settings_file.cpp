#include "host/settings_file.h"

#include <atomic>
#include <fstream>

#include "host/settings_format.h"
#include "host/system.h"

namespace quayhost {
namespace {

std::string fileContent(const std::string& path) {
  std::string content;
  if (!readTextFile(path, &content)) content.clear();
  return content;
}

std::string temporaryNameFor(const std::string& path) {
  static std::atomic<unsigned long> counter{0};
  return path + ".tmp-" + std::to_string(sys::processId()) + "-" +
         std::to_string(++counter);
}

}  // namespace

bool readTextFile(const std::string& path, std::string* content) {
  if (!sys::isExistingFile(path)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0 ||
      static_cast<unsigned long long>(size) > kMaxSettingsFileBytes) {
    return false;
  }
  in.seekg(0, std::ios::beg);
  content->assign(static_cast<size_t>(size), '\0');
  in.read(content->data(), size);
  content->resize(static_cast<size_t>(in.gcount()));
  return !in.bad();
}

bool writeTextFileAtomically(const std::string& path,
                             std::string_view content) {
  std::string temporary = temporaryNameFor(path);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    if (!out) {
      out.close();
      sys::removeFile(temporary);
      return false;
    }
  }
  if (!sys::replaceFile(temporary, path)) {
    sys::removeFile(temporary);
    return false;
  }
  return true;
}

std::optional<std::string> readSetting(const std::string& file,
                                       std::string_view key) {
  return findSettingValue(fileContent(file), key);
}

bool readBoolSetting(const std::string& file, std::string_view key,
                     bool defaultValue) {
  bool value = defaultValue;
  auto text = readSetting(file, key);
  return text && parseBoolText(*text, &value) ? value : defaultValue;
}

int readIntSetting(const std::string& file, std::string_view key,
                   int defaultValue) {
  int value = defaultValue;
  auto text = readSetting(file, key);
  return text && parseIntText(*text, &value) ? value : defaultValue;
}

COLORREF readColourSetting(const std::string& file, std::string_view key,
                           const char* defaultText) {
  COLORREF colour = 0;
  auto text = readSetting(file, key);
  if (text && parseColourText(*text, &colour)) return colour;
  if (defaultText && parseColourText(defaultText, &colour)) return colour;
  return 0;
}

std::optional<std::string> readNextSetting(const std::string& file,
                                           std::string_view key,
                                           int32_t* position,
                                           PositionRule rule) {
  size_t start = position && *position > 0 ? static_cast<size_t>(*position) : 0;
  std::string content = fileContent(file);
  if (rule == PositionRule::kOccurrence) {
    return findSettingOccurrence(content, key, start);
  }
  size_t line = 0;
  auto value = findSettingValue(content, key, start, &line);
  if (value && position) *position = static_cast<int32_t>(line + 1);
  return value;
}

bool writeSetting(const std::string& file, std::string_view key,
                  std::string_view value) {
  std::string content;
  if (sys::isExistingFile(file) && !readTextFile(file, &content)) return false;
  return writeTextFileAtomically(file, replaceSetting(content, key, value));
}

}  // namespace quayhost
