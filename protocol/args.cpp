#include "protocol/args.h"

#include <cstring>

namespace {

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

}  // namespace

int32_t parseDecimal(const char* text) {
  while (isWhiteSpace(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = (*text++ == '-');
  int64_t magnitude = 0;
  const int64_t kLimit = int64_t{INT32_MAX} + 1;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + (*text - '0');
    if (magnitude > kLimit) magnitude = kLimit;
  }
  if (negative) return static_cast<int32_t>(-magnitude);
  return static_cast<int32_t>(magnitude > INT32_MAX ? INT32_MAX : magnitude);
}

const char* bbArg::finish(const char* from) const {
  if (last) return std::strchr(from, ')');
  const char* comma = std::strchr(from, ',');
  return comma ? comma + 1 : nullptr;
}

const char* bbString::parse(const char* position) {
  char quote = '"';
  const char* open = std::strchr(position, quote);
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
  return finish(close);
}

const char* bbInt::parse(const char* position) {
  number = parseDecimal(position);
  return finish(position);
}

const char* bbLong::parse(const char* position) {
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
