// Another client's round trip while one connection pipelines as fast as it
// can: whether a server that keeps reading a busy client still sees the
// others.
#ifndef QUAYPORT_TOOLS_QUAYBENCH_PIPELINED_H_
#define QUAYPORT_TOOLS_QUAYBENCH_PIPELINED_H_

#include <string>
#include <vector>

#include "tools/quaybench/sockets.h"

namespace quaybench {

struct PipelinedResult {
  std::vector<double> roundTripMs;  // the other client's, one per probe
  double pipelinedPerSecond = 0;    // texts answered to the busy client
  std::string error;                // empty when the measure ran
};

// One connection asks for framed mode and then writes `command` texts
// without pause, many to a write, while another reads every answer; meanwhile
// a second connection sends `command` in read framing, waits for its reply
// and pauses 10 ms, for `durationMs`. A probe unanswered in `timeoutMs`
// counts as taking that long.
PipelinedResult roundTripBesidePipeline(const Target& target,
                                        const std::string& command,
                                        int durationMs, int timeoutMs);

}  // namespace quaybench

#endif  // QUAYPORT_TOOLS_QUAYBENCH_PIPELINED_H_
