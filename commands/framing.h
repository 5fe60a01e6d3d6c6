// How a connection's bytes become texts, and the read action that runs them.
//
// Read framing, the default, is one read one text: the bytes of a read up to
// their first NUL are one text, the rest of the read is dropped, and a text
// that answers nothing sends nothing. A client past the gate that sends
// Framing("NUL") is answered "NUL" and from the next byte on is framed: every
// NUL ends a text wherever the reads split the stream, the texts run in order
// one at a time, and each gets exactly one reply: its command's own, or "OK",
// "ERROR: unknown command", "ERROR: bad arguments", "ERROR: too long" (a text
// of more than TextStream::kTextLimit bytes, skipped up to its NUL).
// Framing("READ") is answered "READ" and returns to read framing.
#ifndef QUAYPORT_COMMANDS_FRAMING_H_
#define QUAYPORT_COMMANDS_FRAMING_H_

#include "commands/outcome.h"
#include "net/client.h"

namespace quayport {

// Framing( with one string argument, "NUL" or "READ" (letter case
// ignored): answers the name in double quotes, in the framing in force,
// then switches. Another name, or no argument, is kBadArguments.
Outcome framingCommand(const char* text, bbClient& client);

// Not a Winsock event: the socket work (net/turns.h) that runs the rest of
// a framed read whose turn ran out (continueRead).
constexpr long kContinueRead = 0x2000;

// FD_READ on a client socket: receives one read and runs its texts through
// the gate. While a framed read is handled the client's reads are held
// (holdReads): a read notification that a handler's nested message
// handling delivers for it waits, and is posted again when the read is
// done. The replies of one framed read go out together. Each framed text is
// one unit of work under the turn budget: a read whose turn runs out keeps
// the rest of its bytes, reads no more of the client, and queues
// kContinueRead for the socket behind the work that waits.
void readClient(SOCKET socket);

// kContinueRead: runs the rest of the client's read (first the reply its
// last text still owes), which may stop and queue itself again.
void continueRead(SOCKET socket);

// FD_CLOSE on a client socket. True when the client has the rest of a read
// waiting: the close is then handled after the rest (and after the bytes
// still in the socket), and the caller does nothing now.
bool closeAfterRest(SOCKET socket);

}  // namespace quayport

#endif  // QUAYPORT_COMMANDS_FRAMING_H_
