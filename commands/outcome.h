// What running one text came to. Read framing sends nothing for it; framed
// mode (commands/framing.h) turns every outcome but kReplied into the one
// reply the text is owed.
#ifndef QUAYPORT_COMMANDS_OUTCOME_H_
#define QUAYPORT_COMMANDS_OUTCOME_H_

#include <cstdint>

namespace quayport {

enum class Outcome : uint8_t {
  kReplied,       // the command sent its own reply (an error text included)
  kDone,          // it did its work and answers nothing on success
  kBadArguments,  // its arguments did not parse, or named nothing accepted
  kUnknown,       // the text begins with no command name
  kIgnored,       // the gate let nothing run (an undecided client's text)
};

}  // namespace quayport

#endif  // QUAYPORT_COMMANDS_OUTCOME_H_
