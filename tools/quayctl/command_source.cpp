#include "tools/quayctl/command_source.h"

#include "tools/quayctl/options.h"

namespace quayctl {
namespace {

bool isSkipped(const std::string& line) {
  size_t first = line.find_first_not_of(" \t");
  return first == std::string::npos || line[first] == '#';
}

}  // namespace

bool CommandSource::readLine(std::string* line, bool* tooLong) {
  line->clear();
  *tooLong = false;
  int c = std::fgetc(input_);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::fgetc(input_)) {
    if (line->size() <= kMaxCommandBytes) {
      *line += static_cast<char>(c);
    } else {
      *tooLong = true;
    }
  }
  if (!*tooLong && !line->empty() && line->back() == '\r') line->pop_back();
  ++lineNumber_;
  return true;
}

CommandSource::Next CommandSource::next(std::string* command,
                                        std::string* error) {
  for (;;) {
    if (inInput_) {
      bool tooLong = false;
      if (!readLine(command, &tooLong)) {
        inInput_ = false;
        continue;
      }
      if (!tooLong && isSkipped(*command)) continue;
      *error = tooLong ? "a COMMAND is at most " +
                             std::to_string(kMaxCommandBytes) + " bytes"
                       : commandProblem(*command);
      if (error->empty()) return Next::kCommand;
      *error = "line " + std::to_string(lineNumber_) +
               " of standard input: " + *error;
      return Next::kBadLine;
    }
    if (word_ >= words_.size()) return Next::kEnd;
    *command = words_[word_++];
    if (*command != "-") return Next::kCommand;
    inInput_ = true;
  }
}

}  // namespace quayctl
