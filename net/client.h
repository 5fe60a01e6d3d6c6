// Accepted connections: bbClient, clientList, the receive path and the
// output path. A received text is handed back to the caller (the event
// window), which passes it through the authorization gate to dispatch.
//
// Lifetime: clientList holds shared ownership of its clients, and every frame
// that works on a client (a read, a dispatch, an open prompt, a fan-out step)
// holds a reference too, because modal prompts and bro@ms nest message
// handling and an inner call may drop the client. A client that leaves the
// list is unlinked at once (its socket closed, state kDropped) and freed when
// the last frame lets go; freeing such a record deletes none of its menus and
// closes nothing again. Only clients still in the list when the plugin ends
// are destroyed for real: their menus are deleted (commands/command_client.h)
// and their sockets closed.
#ifndef QUAYPORT_NET_CLIENT_H_
#define QUAYPORT_NET_CLIENT_H_

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "protocol/reply.h"

namespace quayport {
enum AuthState : int32_t {
  AuthPending = -1,
  AuthDenied = 0,
  AuthGranted = 1,
};

// Where a client is in its life.
enum class ClientLife {
  kListed,      // in clientList, socket open
  kDropped,     // left clientList, socket closed; menus stay with the host
  kDestroying,  // taken out at plugin end: menus deleted, socket closed
};

class bbClient;

// In the checked build a client knows how many references it has, so that a
// REQUIRES that a caller holds one can be checked (clientReferences); in the
// others it carries nothing for it.
#if defined(QUAYPORT_CHECKS)
using ClientCheckBase = std::enable_shared_from_this<bbClient>;
#else
struct ClientCheckBase {};
#endif

class bbClient : public ClientCheckBase {
 public:
  static constexpr size_t kNameSize = 1024;  // including the NUL
  static constexpr char kUnnamed[] = "Unidentified";
  // Output that the socket has not taken yet is queued up to this many bytes;
  // a client whose queue would pass it is dropped.
  static constexpr size_t kOutputQueueLimit = 1 << 20;

  // Starts AuthPending when requireAuth is set now, else AuthGranted. The
  // runtime makes clients (NetRuntime::makeClient), with what commands/ keeps
  // for each (commands/command_client.h); a bare bbClient is a test's.
  explicit bbClient(SOCKET clientSocket);
  // kDestroying: closes its socket (what a CommandClient holds at the host
  // went first). Any other state: nothing. Not virtual: a record is freed by
  // its shared owner, which keeps the type it was made with.
  ~bbClient();
  bbClient(const bbClient&) = delete;
  bbClient& operator=(const bbClient&) = delete;

  SOCKET socket;
  // Another value than the three may come from the settings file.
  AuthState authState;
  ClientLife life = ClientLife::kListed;
  bool receivedText = false;  // a text has been read from it
  // The holds on its reads open now (holdReads): its socket is not read
  // while there is one.
  uint8_t readHolds = 0;
  bool readWaiting = false;  // a read was put off while reads were held
  // Output is held in outputQueue instead of sent (HeldOutput).
  bool outputHeld = false;
  std::string outputQueue;  // bytes sent but not yet taken, in order

  // Whether its queue is over the soft output bound, and since when
  // (platform::tickCount(), net/output_bound.h). A flag of its own: every
  // tick, 0 among them, is a time the queue may have gone over.
  bool overSoft = false;
  // Beside overSoft, where it takes no room of its own: the process at the
  // other end (net/peer_owner.h), asked for when it first needs a prompt,
  // is known (peerProcess; 0 when the system does not say).
  bool peerProcessKnown = false;
  DWORD overSoftSince = 0;
  // While AuthPending (net/pending.h): when its grace time began (moved on by
  // the time its prompts were open), none until it is admitted as pending,
  // and its prompts open now (each pauses the grace time, PendingPause).
  std::optional<DWORD> pendingSince;
  int promptsOpen = 0;
  DWORD peerProcess = 0;

  bool readsHeld() const { return readHolds > 0; }

  // kUnnamed until setName.
  const char* name() const { return name_ ? name_.get() : kUnnamed; }
  // The first `length` characters of `text`, at most kNameSize - 1.
  // REQUIRES: `text` holds `length` characters (NULs end the name early).
  void setName(const char* text, size_t length);

 private:
  // Sized to the name; none while the client is unnamed, which most are.
  std::unique_ptr<char[]> name_;
};

using ClientRef = std::shared_ptr<bbClient>;

#if defined(QUAYPORT_CHECKS)
// The number of ClientRefs to `client`, clientList's included.
inline long clientReferences(const bbClient& client) {
  return client.weak_from_this().use_count();
}
// True when a frame other than clientList holds a reference to `client`.
inline bool frameHoldsClient(const bbClient& client) {
  long listed = client.life == ClientLife::kListed ? 1 : 0;
  return clientReferences(client) > listed;
}
#endif

// The runtime's clients in accept order (net/runtime.h).
// REQUIRES: a runtime exists.
std::list<ClientRef>& clientList();

// The client in clientList with this socket, or null. Constant time.
ClientRef findClient(SOCKET socket);

// Notification actions for WM_SOCKETNOTIFY.
// Accepts what is waiting on the listening socket, at most `limit`
// connections, each a new client at the end of clientList. A connection that
// finds the process out of descriptors is accepted and closed at once.
// `adopt` makes each accepted socket a client (adoptClient, the default).
// The whole batch is taken from the backlog first and only then checked
// (whose peer it is, one table fetch for all) and adopted.
void acceptClients(SOCKET listeningSocket, int limit,
                   void (*adopt)(SOCKET accepted) = nullptr);
// Makes an accepted socket a new client at the end of clientList.
void adoptClient(SOCKET accepted);
// FD_ACCEPT: what is waiting, until accept reports WSAEWOULDBLOCK. A burst
// larger than the backlog (net/listener.cpp) is refused in part (and retried
// by the clients seconds later) unless the queue is emptied as fast as they
// come.
// The bound only ends a loop that a steady flood would keep going; Winsock
// notifies again while more are waiting.
constexpr int kAcceptBatch = 1024;
inline void acceptClient(SOCKET listeningSocket) {
  acceptClients(listeningSocket, kAcceptBatch);
}
// FD_ACCEPT while socket work waits its turn (net/turns.h): empties the
// backlog now, so that no connection is refused, and hands each socket to
// `adopt`, which makes it a client (adoptClient) when the accept's turn
// comes, so that it sees only what a client accepted then would see.
inline void acceptClientLater(SOCKET listeningSocket,
                              void (*adopt)(SOCKET accepted)) {
  acceptClients(listeningSocket, kAcceptBatch, adopt);
}
// One read's bytes, with a NUL stored after them.
constexpr int kReceiveLimit = 1023;        // read framing: one read, one text
constexpr int kFramedReceiveLimit = 8192;  // framed: one read, many texts
struct ReceivedBytes {
  char bytes[kFramedReceiveLimit + 1];
  int count = 0;
};
// Receives one read into `received`: at most kReceiveLimit bytes in read
// framing (the text is the bytes up to the first NUL), kFramedReceiveLimit
// framed. Returns its client when the bytes are to be handled; null when the
// socket has no client (the bytes are drained), the read failed, or a read
// framing text marked the connection as HTTP (the connection is then closed,
// nothing of it runs). Framed reads are not checked for HTTP: a framed
// connection began with texts no browser sends. `framed` tells whether a
// client reads framed (commands/ keeps its framing).
ClientRef receiveText(SOCKET socket, ReceivedBytes& received,
                      bool (*framed)(const bbClient& client));
void clientClosed(SOCKET socket);

// While a client's own authorization prompt is open its socket is not read:
// a read notification for it only notes that bytes wait, and they stay in the
// socket. releaseReads then has them read and handled, in order, once the
// client is decided, so every text sent after "AUTHORIZE " is answered as the
// decision says, however long the desktop user took. Without the hold, a
// text read inside the prompt's modal loop would find the client undecided
// and be ignored, and a client waiting for its answer would wait for ever.
// Holds are counted: the reads are held from the first holdReads until the
// releaseReads of the last hold open.
// REQUIRES: fewer than 255 holds are open on the client.
void holdReads(bbClient& client);
// Ends one hold. When it was the last and a read was put off, an FD_READ for
// the socket is posted to eventWindow, behind what is queued now (the reply
// to "AUTHORIZE " is sent before it runs). Winsock posts no further FD_READ
// until recv is called.
// REQUIRES: a hold is open on the client.
void releaseReads(bbClient& client);
// Ends one hold and posts nothing, also at the last: for a caller that holds
// the reads again at once and so takes the hold over (the rest of a read,
// run in its turn). A read put off stays noted for the next releaseReads.
// REQUIRES: a hold is open on the client.
void handOverReads(bbClient& client);
// The socket takes data again: sends what is queued for its client.
void clientWritable(SOCKET socket);

// Closes the client's socket and removes it from clientList, deleting none of
// its menus: how a closed, killed or overflowing client leaves. No-op for a
// client that already left.
void dropClient(bbClient& client);

// Plugin end: destroys every client still in the list, in list order.
void destroyAllClients();

// The reply convention: the text and its NUL, never cut. What the socket does
// not take at once is queued behind earlier output and sent on FD_WRITE.
// Sending to a client that left the list does nothing.
//
// A send never nests message handling, but it may drop clients (dropClient):
// - `client` itself, when its queue would pass kOutputQueueLimit or it stayed
//   over the soft output bound too long;
// - any other client, when the queues together pass the total output bound
//   (the largest queue goes first, net/output_bound.h).
// A dropped client leaves clientList at once, so its record lives on only
// while some frame holds a reference to it.
// REQUIRES: the caller holds a ClientRef to `client` until the call returns
// (else a drop could free it under the call and its caller); a caller that
// sends to several clients walks references of its own, never clientList.
void sendText(bbClient& client, const char* text);
inline void sendText(bbClient& client, const std::string& text) {
  sendText(client, text.c_str());
}
// sendText for `count` bytes, NULs included, sent as they are; the same
// drops and the same REQUIRES.
void sendBytes(bbClient& client, const char* bytes, size_t count);

// While one lives, the client's output is queued (under the same limit) and
// not sent; when it ends, what is queued goes out together, in as few sends
// as the socket allows. A client dropped meanwhile is first sent what was
// queued before the drop, as if nothing had been held.
// REQUIRES: the caller holds a reference to the client for its lifetime.
class HeldOutput {
 public:
  explicit HeldOutput(bbClient& client);
  ~HeldOutput();
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

 private:
  bbClient& client_;
  bool wasHeld_;
};
inline void sendText(bbClient& client, const Reply& reply) {
  sendBytes(client, reply.text(), reply.length() + 1);
}

// Gives back the descriptors an accept batch holds in reserve (plugin end;
// a batch gives them back itself when it ends).
void closeAcceptReserve();

}  // namespace quayport

#endif  // QUAYPORT_NET_CLIENT_H_
