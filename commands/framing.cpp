#include "commands/framing.h"

#include <cstring>
#include <memory>
#include <optional>

#include "base/text.h"
#include "commands/dispatch.h"
#include "net/state.h"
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
// replies of the read go out together.
class FramedRead {
 public:
  explicit FramedRead(bbClient& client) : client_(client) {}
  ~FramedRead() {
    if (!holding_) return;
    output_.reset();
    releaseReads(client_);
  }
  FramedRead(const FramedRead&) = delete;
  FramedRead& operator=(const FramedRead&) = delete;

  void begin() {
    if (holding_ || client_.readsHeld) return;
    holding_ = true;
    holdReads(client_);
    output_.emplace(client_);
  }

 private:
  bbClient& client_;
  bool holding_ = false;
  std::optional<HeldOutput> output_;
};

bool stillListed(const ClientRef& client) {
  return client->life == ClientLife::kListed;
}

// Runs the framed texts of [*cursor, end) while the client stays listed and
// framed; *cursor ends where a Framing("READ") text ended, or at `end`.
void runFramedBytes(const ClientRef& client, const char** cursor,
                    const char* end) {
  if (!client->input) client->input = std::make_unique<TextStream>();
  while (stillListed(client) && client->framed) {
    const char* text = nullptr;
    TextStream::Piece piece = client->input->next(cursor, end, &text);
    if (piece == TextStream::Piece::kNone) return;
    if (piece == TextStream::Piece::kTooLong) {
      sendText(*client, kTooLongReply);
      continue;
    }
    if (const char* reply = framedReply(handleClientText(client, text))) {
      sendText(*client, reply);
    }
  }
}

// Handles one read: read framing's text, then, while the framing changes
// inside the read, the bytes after it in the framing now in force.
void runRead(const ClientRef& client, ReceivedBytes& received) {
  FramedRead framedRead(*client);
  const char* cursor = received.bytes;
  const char* end = received.bytes + received.count;
  bool first = true;
  while (stillListed(client)) {
    if (client->framed) {
      framedRead.begin();
      runFramedBytes(client, &cursor, end);
      if (client->framed || !stillListed(client)) return;
      // Back to read framing: the unfinished text is gone with the mode.
      client->input.reset();
    }
    // Read framing: the bytes up to the first NUL are one text. What is left
    // of a framed read after Framing("READ") counts as one read.
    if (!first && cursor == end) return;
    first = false;
    handleClientText(client, cursor);
    const char* nul = static_cast<const char*>(
        std::memchr(cursor, 0, static_cast<size_t>(end - cursor)));
    if (!nul || !client->framed) return;
    cursor = nul + 1;
  }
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
  client.framed = framed;
  return Outcome::kReplied;
}

void readClient(SOCKET socket) {
  ReceivedBytes received;
  if (ClientRef client = receiveText(socket, received)) {
    runRead(client, received);
  }
}

}  // namespace quayport
