/*
 * Turns the texts of settings values into booleans, ints and colours, writes colours back, and
 * picks the ReadValue rule from a version text. Each parser returns false on text it cannot take
 * and writes `*value` only just before returning true, so a caller's default survives a failure.
 */
#include "host/settings_values.h"

#include <climits>

#include "host/ascii.h"

namespace quayhost {
namespace {

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool parseBoolText(std::string_view text, bool* value) {
  if (equalsIgnoreCase(text, "true")) {
    *value = true;
    return true;
  }
  if (equalsIgnoreCase(text, "false")) {
    *value = false;
    return true;
  }
  return false;
}

bool parseIntText(std::string_view text, int* value) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  long long magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    // Tested at each digit, so a long run of digits ends here before the long long can overflow.
    // One past INT_MAX is let through for the negative end: "-2147483648" passes, while
    // "2147483648" stops at the test after the loop.
    if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
  }
  long long signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT_MAX) return false;
  *value = static_cast<int>(signedValue);
  return true;
}

bool parseColourText(std::string_view text, COLORREF* value) {
  text = trimBlanks(text);
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return false;
  uint32_t rgb = 0;
  for (char c : text) {
    int digit = hexDigitValue(c);
    if (digit < 0) return false;
    rgb = rgb * 16 + static_cast<uint32_t>(digit);
  }
  // COLORREF keeps red in the low byte, so the order turns round: "#ff8000" is read as 0xff8000
  // and stored as 0x000080ff.
  uint32_t red = (rgb >> 16) & 0xff;
  uint32_t green = (rgb >> 8) & 0xff;
  uint32_t blue = rgb & 0xff;
  *value = red | (green << 8) | (blue << 16);
  return true;
}

std::string formatColour(COLORREF value) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string text = "#";
  for (int shift : {0, 8, 16}) {  // red, green, blue
    unsigned byte = (value >> shift) & 0xff;
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0x0f];
  }
  return text;
}

PositionRule positionRuleFor(std::string_view versionText) {
  if (startsWithIgnoreCase(versionText, "bblean")) {
    return PositionRule::kLineIndex;
  }
  // substr clamps its length, so an empty or one-letter text matches nothing here.
  if (versionText.substr(0, 2) == "0.") return PositionRule::kLineIndex;
  return PositionRule::kOccurrence;
}

}  // namespace quayhost
