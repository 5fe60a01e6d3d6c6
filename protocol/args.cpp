/*
 * Reads typed values by moving one position through a command text. parseArguments starts it after
 * the first "(", and each parse stores its value and hands back where the next one starts, or null
 * to stop.
 */
#include "protocol/args.h"

#include <cstring>

#include "base/text.h"

namespace quayport {

const char* bbArg::finish(const char* from) const {
  if (last) return std::strchr(from, ')');
  const char* comma = std::strchr(from, ',');
  return comma ? comma + 1 : nullptr;
}

const char* bbString::parse(const char* position) {
  char quote = '"';
  const char* open = std::strchr(position, quote);
  // Single quotes count only when no double quote follows anywhere in the remaining text.
  if (!open) {
    quote = '\'';
    open = std::strchr(position, quote);
    if (!open) return nullptr;
  }
  const char* close = std::strchr(open + 1, quote);
  if (!close) return nullptr;
  // A received text holds at most 1023 characters, so this always fits; the
  // bound keeps a longer caller-made text from overflowing all the same.
  size_t length = static_cast<size_t>(close - open - 1);
  if (length > kCapacity - 1) length = kCapacity - 1;
  std::memcpy(text, open + 1, length);
  text[length] = 0;
  // Searching from the closing quote keeps commas and parentheses inside the value from ending the
  // argument: after "a,b", 5 the next search starts behind the second comma.
  return finish(close);
}

const char* bbInt::parse(const char* position) {
  number = parseDecimal(position);
  return finish(position);
}

const char* bbBool::parse(const char* position) {
  flag = parseDecimal(position) != 0;
  return finish(position);
}

bool parseArguments(const char* text, std::initializer_list<bbArg*> list) {
  const char* position = std::strchr(text, '(');
  if (!position) return false;
  ++position;
  for (bbArg* argument : list) {
    position = argument->parse(position);
    if (!position) return false;
  }
  return true;
}

}  // namespace quayport
