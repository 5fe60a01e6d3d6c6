// The commands of one quayctl run, in order: the COMMAND words, each "-"
// standing for the lines of standard input. Lines are read one at a time as
// they are needed, so that each is sent as soon as it is read (a script may
// write the next line after it saw the reply to the last).
#ifndef QUAYPORT_TOOLS_QUAYCTL_COMMAND_SOURCE_H_
#define QUAYPORT_TOOLS_QUAYCTL_COMMAND_SOURCE_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace quayctl {

class CommandSource {
 public:
  enum class Next {
    kCommand,  // *command holds the next command
    kEnd,      // no more
    kBadLine,  // a line of standard input cannot be sent: *error says why
  };

  // REQUIRES: `input` stays open while next() is called.
  CommandSource(std::vector<std::string> words, std::FILE* input)
      : words_(std::move(words)), input_(input) {}

  // The next command. A line of standard input loses a CR before its LF;
  // blank lines and lines whose first character other than a blank is "#"
  // are skipped.
  Next next(std::string* command, std::string* error);

  // True when next() will not wait for standard input.
  bool ready() const {
    return !inInput_ && word_ < words_.size() && words_[word_] != "-";
  }

 private:
  // False at the end of input. A line past kMaxCommandBytes keeps only its
  // first bytes (read on to its LF), so that any line is bounded in memory.
  bool readLine(std::string* line, bool* tooLong);

  std::vector<std::string> words_;
  std::FILE* input_;
  size_t word_ = 0;
  bool inInput_ = false;  // reading the lines of a "-"
  long lineNumber_ = 0;
};

}  // namespace quayctl

#endif  // QUAYPORT_TOOLS_QUAYCTL_COMMAND_SOURCE_H_
