// Walks a command line of long options ("--name VALUE" or "--name=VALUE"),
// short options without a value ("-h") and positional words ("-" alone is
// a positional word). "--" ends the options.
#ifndef QUAYPORT_TOOLS_CLIENT_ARGS_H_
#define QUAYPORT_TOOLS_CLIENT_ARGS_H_

#include <functional>
#include <string>

namespace quayclient {

class ArgReader {
 public:
  // REQUIRES: argv holds argc valid texts and outlives the reader.
  ArgReader(int argc, char** argv) : argc_(argc), argv_(argv) {}

  // Moves to the next word. Returns false at the end. Afterwards isOption()
  // tells whether it is an option, and name()/word() what it is.
  bool next();
  bool isOption() const { return isOption_; }
  const std::string& name() const { return name_; }  // without "--" or "-"
  bool isShort() const { return isShort_; }          // "-x", not "--x"
  // The option as it was written, without a value: "--name" or "-h".
  std::string spelled() const;
  const std::string& word() const { return word_; }  // positional word

  // The option's value: the text after "=" or the next word. False (and
  // *error set) when there is none.
  bool value(std::string* value, std::string* error);
  // The value as a number in [min, max].
  bool number(long min, long max, long* value, std::string* error);
  // Records an error when the option carried "=VALUE" it does not take.
  bool noValue(std::string* error) const;

 private:
  int argc_;
  char** argv_;
  int index_ = 0;
  bool optionsEnded_ = false;
  bool isOption_ = false;
  bool isShort_ = false;
  bool hasInlineValue_ = false;
  std::string name_;
  std::string inlineValue_;
  std::string word_;
};

// Reads every word of argv as an option, handing each to `take` (which reads
// its value from the reader). False with *error set at the first positional
// word or the first option that `take` refuses.
bool takeAllOptions(int argc, char** argv,
                    const std::function<bool(ArgReader&, std::string*)>& take,
                    std::string* error);

}  // namespace quayclient

#endif  // QUAYPORT_TOOLS_CLIENT_ARGS_H_
