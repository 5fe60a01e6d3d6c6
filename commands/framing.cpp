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

// Marks the client's read as being handled for the lifetime of the object.
class ReadInProgress {
 public:
  explicit ReadInProgress(bbClient& client)
      : client_(client), wasReading_(client.reading) {
    client.reading = true;
  }
  ~ReadInProgress() { client_.reading = wasReading_; }
  ReadInProgress(const ReadInProgress&) = delete;
  ReadInProgress& operator=(const ReadInProgress&) = delete;

 private:
  bbClient& client_;
  bool wasReading_;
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
  const char* cursor = received.bytes;
  const char* end = received.bytes + received.count;
  bool first = true;
  while (stillListed(client)) {
    if (client->framed) {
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
  if (ClientRef busy = findClient(socket)) {
    if (busy->framed && busy->reading) {
      busy->readWaiting = true;
      return;
    }
  }
  ReceivedBytes received;
  ClientRef client = receiveText(socket, received);
  if (!client) return;
  {
    ReadInProgress reading(*client);
    // Read framing sends each reply as it is made, as it always has.
    std::optional<HeldOutput> held;
    if (client->framed) held.emplace(*client);
    runRead(client, received);
  }
  if (client->readWaiting && !client->reading) {
    client->readWaiting = false;
    // No recv took the waiting read's bytes, so none re-enabled FD_READ:
    // the read is posted again, behind what the queue holds now.
    if (stillListed(client)) {
      PostMessageA(eventWindow, WM_SOCKETNOTIFY, client->socket,
                   WSAMAKESELECTREPLY(FD_READ, 0));
    }
  }
}

}  // namespace quayport
