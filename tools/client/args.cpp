/*
 * Steps through argv one word at a time. next() classifies the current word and stores its name or
 * text; the code handling an option then calls value(), number() or noValue() to settle what it
 * may carry. value() can itself advance index_, so a second call for the same option could consume
 * another word. takeAllOptions() drives this loop and stops at the first failure.
 */
#include "tools/client/args.h"

#include "tools/client/connection.h"

namespace quayclient {

bool ArgReader::next() {
  if (++index_ >= argc_) return false;
  std::string text = argv_[index_];
  hasInlineValue_ = false;
  // Only the first "--" is swallowed; a second one comes out as a positional word.
  if (!optionsEnded_ && text == "--") {
    optionsEnded_ = true;
    return next();
  }
  isShort_ =
      !optionsEnded_ && text.size() > 1 && text[0] == '-' && text[1] != '-';
  isOption_ = isShort_ || (!optionsEnded_ && text.size() > 2 &&
                           text.compare(0, 2, "--") == 0);
  if (!isOption_) {
    word_ = text;
    return true;
  }
  if (isShort_) {
    name_ = text.substr(1);
    return true;
  }
  // In "--port=80" equals is 6, so the name is the 4 characters from offset 2. "--port=" carries
  // an empty value, which still counts as one.
  size_t equals = text.find('=');
  name_ = text.substr(
      2, equals == std::string::npos ? std::string::npos : equals - 2);
  if (equals != std::string::npos) {
    hasInlineValue_ = true;
    inlineValue_ = text.substr(equals + 1);
  }
  return true;
}

std::string ArgReader::spelled() const {
  return (isShort_ ? "-" : "--") + name_;
}

bool ArgReader::value(std::string* value, std::string* error) {
  if (hasInlineValue_) {
    *value = inlineValue_;
    return true;
  }
  // The next word is taken whatever it looks like: "--reply --help" makes "--help" the value.
  if (index_ + 1 >= argc_) {
    *error = spelled() + " needs a value";
    return false;
  }
  *value = argv_[++index_];
  return true;
}

bool ArgReader::number(long min, long max, long* value, std::string* error) {
  std::string text;
  // The parameter hides the method of the same name, hence this->.
  if (!this->value(&text, error)) return false;
  if (!parseInt(text.c_str(), min, max, value)) {
    *error = spelled() + ": '" + text + "' is not a number from " +
             std::to_string(min) + " to " + std::to_string(max);
    return false;
  }
  return true;
}

bool ArgReader::noValue(std::string* error) const {
  if (!hasInlineValue_) return true;
  *error = spelled() + " takes no value";
  return false;
}

bool takeAllOptions(int argc, char** argv,
                    const std::function<bool(ArgReader&, std::string*)>& take,
                    std::string* error) {
  ArgReader args(argc, argv);
  while (args.next()) {
    if (!args.isOption()) {
      *error = "unexpected argument '" + args.word() + "'";
      return false;
    }
    if (!take(args, error)) return false;
  }
  return true;
}

}  // namespace quayclient
