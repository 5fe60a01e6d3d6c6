// quaybench --mode first: many short connections, each checked for a reply
// to every text it sends, the first one above all.
#ifndef QUAYPORT_TOOLS_QUAYBENCH_FIRST_REPLY_H_
#define QUAYPORT_TOOLS_QUAYBENCH_FIRST_REPLY_H_

#include "tools/quaybench/options.h"

namespace quaybench {

// Runs options.cycles cycles (connect, wait delayMs, send options.texts,
// "AUTHORIZE name" first when a name is given, read one reply to each, close)
// on options.connections threads at once, within timeLimitS. Prints the
// counts of cycles whose first reply, or a later one, never came, and the
// first few such cycles on stderr. Returns the exit status: 0 every reply
// came, 2 no connection could be made, 3 a reply never came.
// REQUIRES: options.texts holds texts of 1 to kHostReadBytes bytes (with
// oneWrite, one byte less: room for the NUL).
int runFirstReply(const Options& options);

}  // namespace quaybench

#endif  // QUAYPORT_TOOLS_QUAYBENCH_FIRST_REPLY_H_
