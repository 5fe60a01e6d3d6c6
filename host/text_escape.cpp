/*
 * Writes bytes as quoted, printable ASCII literals and reads them back. quoteText escapes one byte
 * at a time; unquoteText walks the literal with one index, which decodeEscape moves past each
 * escape, and stops at the first bare quote, which must be the last byte. On failure `*text` may
 * hold what was decoded so far.
 */
#include "host/text_escape.h"

#include "host/ascii.h"

namespace quayhost {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Decodes the escape that starts at literal[*at] (the backslash) and moves
// *at past it.
bool decodeEscape(std::string_view literal, size_t* at, char* byte,
                  std::string* error) {
  size_t i = *at + 1;
  // The last byte is left for the closing quote, so in "a\" the final quote is not taken as
  // escaped: the backslash is at 2, i is 3, and 3 >= 4 - 1 ends in the error.
  if (i >= literal.size() - 1) {
    *error = "backslash at the end of the text";
    return false;
  }
  switch (literal[i]) {
    case '\\':
      *byte = '\\';
      break;
    case '"':
      *byte = '"';
      break;
    case 'r':
      *byte = '\r';
      break;
    case 'n':
      *byte = '\n';
      break;
    case 't':
      *byte = '\t';
      break;
    case 'x': {
      // Both digits must lie inside the literal before either is read; a closing quote met in
      // place of a digit gives -1.
      int high = i + 2 < literal.size() ? hexDigitValue(literal[i + 1]) : -1;
      int low = i + 2 < literal.size() ? hexDigitValue(literal[i + 2]) : -1;
      if (high < 0 || low < 0) {
        *error = "\\x needs two hex digits";
        return false;
      }
      *byte = static_cast<char>(high * 16 + low);
      i += 2;
      break;
    }
    default:
      *error = std::string("unknown escape \\") + literal[i];
      return false;
  }
  *at = i + 1;
  return true;
}

}  // namespace

std::string quoteText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    // Unsigned, because a plain char may be negative: 0xe9 must compare above 0x7e and give the
    // digits e and 9.
    unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte > 0x7e) {
          out += "\\x";
          out += kHexDigits[byte >> 4];
          out += kHexDigits[byte & 0x0f];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string quoteText(const char* text) {
  return text ? quoteText(std::string_view(text)) : std::string("null");
}

bool unquoteText(std::string_view literal, std::string* text,
                 std::string* error) {
  if (literal.size() < 2 || literal.front() != '"') {
    *error = "a quoted text must begin with a double quote";
    return false;
  }
  text->clear();
  size_t at = 1;
  while (at < literal.size()) {
    char c = literal[at];
    if (c == '"') {
      if (at + 1 != literal.size()) {
        *error = "text after the closing double quote";
        return false;
      }
      return true;
    }
    if (c == '\\') {
      if (!decodeEscape(literal, &at, &c, error)) return false;
    } else {
      ++at;
    }
    // Tested after decoding, so a raw NUL and \x00 are both refused.
    if (c == '\0') {
      *error = "a text cannot hold a NUL byte";
      return false;
    }
    *text += c;
  }
  *error = "missing closing double quote";
  return false;
}

}  // namespace quayhost
