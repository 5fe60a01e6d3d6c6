// One authorization prompt, from the moment it may open to its close: the
// key it asks about, the peer process it is counted against, its box and the
// box's deadline (commands/prompt_clock.h), the pause of its client's grace
// time (net/pending.h) and the hold on its client's reads (holdReads). All of
// them begin when it opens and end when it closes; what the plugin counts of
// its prompts lives in PromptState (commands/prompt_state.h).
#ifndef QUAYPORT_COMMANDS_PROMPT_H_
#define QUAYPORT_COMMANDS_PROMPT_H_

#include <optional>
#include <string>

#include "commands/prompt_clock.h"
#include "net/client.h"
#include "net/pending.h"

namespace quayport {

// At most this many authorization prompts are open at once (each nests a
// modal loop on the GUI thread's stack), at most kMaxPromptsPerProcess of
// them for one peer process, so that one process cannot take every place,
// and at most one per key. A peer process is also shown no more than
// limits.promptsPerWindow prompts within limits.promptWindowMillis.
constexpr int kMaxOpenPrompts = 8;
constexpr int kMaxPromptsPerProcess = 4;

class AuthPrompt {
 public:
  // The limits that cost nothing to ask: all prompts together, and `key`.
  static bool mayOpenFor(const std::string& key);
  // The share of the peer process `peer`.
  static bool peerMayOpen(DWORD peer);

  // Opens the prompt of `client` about `key`, counted against the peer
  // process `peer` (shown now): takes the key and a place of the peer's,
  // stops the client's grace time and holds its reads.
  // REQUIRES: mayOpenFor(key) and peerMayOpen(peer); the client outlives
  // the prompt (the caller holds a reference to it).
  AuthPrompt(bbClient& client, std::string key, DWORD peer);
  // REQUIRES: closed.
  ~AuthPrompt();
  AuthPrompt(const AuthPrompt&) = delete;
  AuthPrompt& operator=(const AuthPrompt&) = delete;

  // Shows the question `text` in the prompt's box, a modal loop, and returns
  // what its MessageBoxA gave: IDYES, IDNO, 0 (no box could be shown) or
  // kPromptExpired (unanswered for limits.promptMillis).
  // REQUIRES: open and not asked before.
  int ask(const std::string& text);

  // Gives the key and the place back, lets the grace time run on and releases
  // the reads: a read put off meanwhile is posted, to run after what the caller
  // sends now. REQUIRES: open.
  void close();

 private:
  bbClient& client_;
  std::string key_;
  DWORD peer_;
  PendingPause pause_;
  std::optional<PromptBox> box_;  // none until asked
  bool open_ = true;
};

}  // namespace quayport

#endif  // QUAYPORT_COMMANDS_PROMPT_H_
