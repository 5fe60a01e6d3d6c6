// The measures of a load: closed-loop rounds over a common window, the first
// reply of a new connection, a burst of closes, and a fan-out's arrival.
#ifndef QUAYPORT_TOOLS_QUAYBENCH_LOAD_H_
#define QUAYPORT_TOOLS_QUAYBENCH_LOAD_H_

#include <functional>
#include <string>
#include <vector>

#include "tools/quaybench/sockets.h"
#include "tools/quaybench/window.h"

namespace quaybench {

struct RoundPlan {
  int threads = 8;  // client threads sharing the connections
  Clock::duration warmup = std::chrono::milliseconds(300);
  Clock::duration window = std::chrono::milliseconds(1500);
  // Nonzero: each connection sends exactly this many requests and the round
  // ends when all are answered (the window then only bounds the time).
  long requestsPerConnection = 0;
  Clock::duration drainLimit = std::chrono::seconds(5);
  // Texts in one request (framed connections: many NUL-ended texts in one
  // write); the request is answered when as many texts have come back, and
  // each counts as one reply.
  long textsPerRequest = 1;
};

struct RoundResult {
  CommonWindow window;   // the same for every thread of the round
  long counted = 0;      // replies (texts) inside the common window
  long total = 0;        // every reply of the round
  double perSecond = 0;  // counted / window length
  long lost = 0;         // connections that closed or went unanswered
};

// REQUIRES: fds is not empty.
// Runs one closed-loop round: every connection keeps one `request` in flight
// (the next goes when its reply arrived) from a common start until the
// window closes, then waits for the last replies. The connections must have
// nothing in flight when called and have nothing in flight afterwards
// (those that did not answer in the drain limit count as lost).
RoundResult runRound(const std::vector<int>& fds, const std::string& request,
                     const RoundPlan& plan);

// Connects a new connection to `target`, sends `request`, and returns the
// milliseconds until its reply (-1 when none came within `timeoutMs`).
double firstReplyMs(const Target& target, const std::string& request,
                    long sequence, int timeoutMs);

// Half-closes every connection at once (the server sees each one end) and
// returns the seconds until the server has closed the last of them, seen as
// the end of stream on our side; -1 when not all ended in `timeoutMs`.
// Closes the descriptors and empties *fds.
double closeBurstSeconds(std::vector<int>* fds, int timeoutMs);

// Arms `threads` receivers over `fds`, calls trigger(), and returns the
// milliseconds from just before the trigger until every connection has
// received one text; -1 on timeout.
double fanOutMs(const std::vector<int>& fds, int threads,
                const std::function<bool()>& trigger, int timeoutMs);

}  // namespace quaybench

#endif  // QUAYPORT_TOOLS_QUAYBENCH_LOAD_H_
