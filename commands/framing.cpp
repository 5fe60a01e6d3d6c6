#include "commands/framing.h"

#include <cstring>
#include <memory>
#include <optional>

#include "base/text.h"
#include "commands/command_client.h"
#include "commands/dispatch.h"
#include "net/state.h"
#include "net/turns.h"
#include "protocol/args.h"

namespace quayport {

namespace {

constexpr char kDoneReply[] = "OK";
constexpr char kUnknownReply[] = "ERROR: unknown command";
constexpr char kBadArgumentsReply[] = "ERROR: bad arguments";
constexpr char kTooLongReply[] = "ERROR: too long";

// The reply a framed text is owed beyond what its command sent, or null.
const char* framedReply(Outcome outcome) {
  switch (outcome) {
    case Outcome::kDone:
      return kDoneReply;
    case Outcome::kBadArguments:
      return kBadArgumentsReply;
    case Outcome::kUnknown:
      return kUnknownReply;
    case Outcome::kReplied:
    case Outcome::kIgnored:
      break;
  }
  return nullptr;
}

// From the moment a read is framed to its end: the client's socket is not
// read (a nested read of it waits and is posted again at the end, so its
// texts run one at a time, in order), and its output is held so that the
// replies of the read go out together. A read whose turn ran out keeps the
// hold (keepReadsHeld) until its rest has run.
class FramedRead {
 public:
  explicit FramedRead(bbClient& client) : client_(client) {}
  ~FramedRead() {
    if (!holding_) return;
    output_.reset();
    if (!keepReads_) releaseReads(client_);
  }
  FramedRead(const FramedRead&) = delete;
  FramedRead& operator=(const FramedRead&) = delete;

  void begin() {
    if (holding_ || client_.readsHeld()) return;
    holding_ = true;
    holdReads(client_);
    output_.emplace(client_);
  }
  void keepReadsHeld() { keepReads_ = true; }

 private:
  bbClient& client_;
  bool holding_ = false;
  bool keepReads_ = false;
  std::optional<HeldOutput> output_;
};

bool readsFramed(const bbClient& client) { return commandsOf(client).framed; }

bool stillListed(const ClientRef& client) {
  return client->life == ClientLife::kListed;
}

// Runs the framed texts of [*cursor, end) while the client stays listed and
// framed; *cursor ends where a Framing("READ") text ended, or at `end`.
// Each text is one unit of work under the turn budget: true when the turn
// ran out first (*cursor is where the rest begins). A text whose work left a
// fan-out waiting (its own bro@m, say) stops the read too, with its reply
// in *owed: the reply goes out when the read's turn comes again, after the
// fan-out, as the client would have seen it without slices.
bool runFramedBytes(const ClientRef& client, const char** cursor,
                    const char* end, const char** owed) {
  if (!commandsOf(*client).input)
    commandsOf(*client).input = std::make_unique<TextStream>();
  while (stillListed(client) && commandsOf(*client).framed) {
    const char* text = nullptr;
    TextStream::Piece piece =
        commandsOf(*client).input->next(cursor, end, &text);
    if (piece == TextStream::Piece::kNone) return false;
    const char* reply = piece == TextStream::Piece::kTooLong
                            ? kTooLongReply
                            : framedReply(handleClientText(client, text));
    if (reply && resumableWorkWaits() && stillListed(client)) {
      *owed = reply;
      return true;
    }
    if (reply) sendText(*client, reply);
    if (*cursor != end && stillListed(client) && shouldYield()) return true;
  }
  return false;
}

// Keeps the rest of a read whose turn ran out, and queues its turn behind
// the work that waits; the reads stay held until then.
void keepRest(const ClientRef& client, const char* cursor, const char* end,
              const char* owed, bool closeWaiting) {
  commandsOf(*client).readRest = std::make_unique<ReadRest>();
  commandsOf(*client).readRest->bytes.assign(cursor,
                                             static_cast<size_t>(end - cursor));
  commandsOf(*client).readRest->reply = owed;
  commandsOf(*client).readRest->closeWaiting = closeWaiting;
  queueSocketWork(client->socket, kContinueRead);
}

// Handles one read: read framing's text, then, while the framing changes
// inside the read, the bytes after it in the framing now in force. A framed
// part whose turn runs out leaves the rest in commandsOf(*client).readRest.
void runRead(const ClientRef& client, ReceivedBytes& received,
             bool closeWaiting) {
  FramedRead framedRead(*client);
  const char* cursor = received.bytes;
  const char* end = received.bytes + received.count;
  bool first = true;
  while (stillListed(client)) {
    if (commandsOf(*client).framed) {
      framedRead.begin();
      const char* owed = nullptr;
      if (runFramedBytes(client, &cursor, end, &owed)) {
        framedRead.keepReadsHeld();
        keepRest(client, cursor, end, owed, closeWaiting);
        return;
      }
      if (commandsOf(*client).framed || !stillListed(client)) return;
      // Back to read framing: the unfinished text is gone with the mode.
      commandsOf(*client).input.reset();
    }
    // Read framing: the bytes up to the first NUL are one text. What is left
    // of a framed read after Framing("READ") counts as one read.
    if (!first && cursor == end) return;
    first = false;
    handleClientText(client, cursor);
    const char* nul = static_cast<const char*>(
        std::memchr(cursor, 0, static_cast<size_t>(end - cursor)));
    if (!nul || !commandsOf(*client).framed) return;
    cursor = nul + 1;
  }
}

// The peer's close that came while the rest waited follows the rest, behind
// the read its bytes still waiting in the socket post.
void postClose(SOCKET socket) {
  if (eventWindow() == nullptr) return;
  PostMessageA(eventWindow(), WM_SOCKETNOTIFY, static_cast<WPARAM>(socket),
               WSAMAKESELECTREPLY(FD_CLOSE, 0));
}

}  // namespace

Outcome framingCommand(const char* text, bbClient& client) {
  bbString name(true);
  if (!parseArguments(text, {&name})) return Outcome::kBadArguments;
  bool framed;
  if (equalsIgnoreCase(name.text, "NUL")) {
    framed = true;
  } else if (equalsIgnoreCase(name.text, "READ")) {
    framed = false;
  } else {
    return Outcome::kBadArguments;
  }
  sendText(client, framed ? "\"NUL\"" : "\"READ\"");
  commandsOf(client).framed = framed;
  return Outcome::kReplied;
}

void readClient(SOCKET socket) {
  ReceivedBytes received;
  if (ClientRef client = receiveText(socket, received, readsFramed)) {
    runRead(client, received, false);
  }
}

void continueRead(SOCKET socket) {
  ClientRef client = findClient(socket);
  if (!client || !commandsOf(*client).readRest) return;
  std::unique_ptr<ReadRest> rest = std::move(commandsOf(*client).readRest);
  // The read that runs the rest takes the hold over.
  if (client->readsHeld()) handOverReads(*client);
  if (rest->reply && stillListed(client)) sendText(*client, rest->reply);
  ReceivedBytes received;
  std::memcpy(received.bytes, rest->bytes.data(), rest->bytes.size());
  received.count = static_cast<int>(rest->bytes.size());
  received.bytes[received.count] = 0;
  runRead(client, received, rest->closeWaiting);
  if (rest->closeWaiting && !commandsOf(*client).readRest) postClose(socket);
}

bool closeAfterRest(SOCKET socket) {
  ClientRef client = findClient(socket);
  if (!client || !commandsOf(*client).readRest) return false;
  commandsOf(*client).readRest->closeWaiting = true;
  return true;
}

}  // namespace quayport
