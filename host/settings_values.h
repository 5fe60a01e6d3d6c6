// The value texts of the shell's settings files: booleans, whole numbers and
// colours, and how each flavour of shell moves the ReadValue position.
#ifndef QUAYPORT_HOST_SETTINGS_VALUES_H_
#define QUAYPORT_HOST_SETTINGS_VALUES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace quayhost {

// "true" or "false" in any letter case.
bool parseBoolText(std::string_view text, bool* value);
// An optional sign and decimal digits only, within the range of int.
bool parseIntText(std::string_view text, int* value);
// "#rrggbb" or "rrggbb" (hex digits in any case, blanks around ignored) as a
// COLORREF, 0x00bbggrr.
bool parseColourText(std::string_view text, COLORREF* value);
// "#rrggbb" in lower case; the top byte of `value` is ignored.
std::string formatColour(COLORREF value);

// How a shell moves the position of ReadValue. The flavour comes from the
// version text by the plugin's rule: "bblean" (any case) first gives Lean,
// else "0." first gives ZeroDot, else Other.
enum class PositionRule {
  kLineIndex,   // Lean, ZeroDot: search from line *position, then set it to
                // the index after the line found
  kOccurrence,  // Other: *position is the occurrence wanted; left unchanged
};
PositionRule positionRuleFor(std::string_view versionText);

}  // namespace quayhost

#endif  // QUAYPORT_HOST_SETTINGS_VALUES_H_
