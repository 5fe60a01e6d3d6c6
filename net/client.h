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
// are destroyed for real: their menus are deleted and their sockets closed.
#ifndef QUAYPORT_NET_CLIENT_H_
#define QUAYPORT_NET_CLIENT_H_

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/host_api.h"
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

class bbClient {
 public:
  static constexpr size_t kNameSize = 1024;  // including the NUL
  static constexpr char kUnnamed[] = "Unidentified";
  // Output that the socket has not taken yet is queued up to this many bytes;
  // a client whose queue would pass it is dropped.
  static constexpr size_t kOutputQueueLimit = 1 << 20;

  // Starts AuthPending when requireAuth is set now, else AuthGranted.
  explicit bbClient(SOCKET clientSocket);
  // kDestroying: deletes its host menus, smallest id first, and closes its
  // socket. Any other state: nothing.
  ~bbClient();
  bbClient(const bbClient&) = delete;
  bbClient& operator=(const bbClient&) = delete;

  std::map<int32_t, Menu*> menus;
  // Items (submenu entries included) the client added to each of its menus,
  // by menu id, and their sum; held within limits.maxMenuItems.
  std::map<int32_t, int32_t> menuItemCounts;
  int32_t menuItemTotal = 0;
  std::vector<int32_t> subscriptions;
  SOCKET socket;
  // Another value than the three may come from the settings file.
  AuthState authState;
  ClientLife life = ClientLife::kListed;
  bool receivedText = false;  // a text has been read from it
  std::string outputQueue;    // bytes sent but not yet taken, in order
  // GetTickCount when its queue went over the soft output bound; 0 while it
  // is not (net/output_bound.h).
  DWORD overSoftSince = 0;
  // Picked to be dropped at the end of a fan-out: nothing more is sent to it.
  bool condemned = false;
  // While AuthPending (net/pending.h): when its grace time began (moved on by
  // the time its prompts were open), its prompts open now, and when the first
  // of them opened.
  DWORD pendingSince = 0;
  int promptsOpen = 0;
  DWORD pausedAt = 0;
  // The process at the other end (net/peer_owner.h), asked for when it
  // first needs a prompt; 0 when the system does not say.
  DWORD peerProcess = 0;
  bool peerProcessKnown = false;

  // kUnnamed until setName.
  const char* name() const { return name_ ? name_.get() : kUnnamed; }
  // The first `length` characters of `text`, at most kNameSize - 1.
  // REQUIRES: `text` holds `length` characters (NULs end the name early).
  void setName(const char* text, size_t length);

 private:
  // Sized to the name; none while the client is unnamed, which most are.
  std::unique_ptr<char[]> name_;
};

typedef std::shared_ptr<bbClient> ClientRef;

// In accept order.
extern std::list<ClientRef> clientList;

// The client in clientList with this socket, or null. Constant time.
ClientRef findClient(SOCKET socket);

// Notification actions for WM_SOCKETNOTIFY.
// Accepts what is waiting on the listening socket, at most `limit`
// connections, each a new client at the end of clientList. A connection that
// finds the process out of descriptors is accepted and closed at once.
void acceptClients(SOCKET listeningSocket, int limit);
// FD_ACCEPT: what is waiting, until accept reports WSAEWOULDBLOCK. With a
// backlog of 10 a burst of connections is refused (and retried by the
// clients seconds later) unless the queue is emptied as fast as they come.
// The bound only ends a loop that a steady flood would keep going; Winsock
// notifies again while more are waiting.
constexpr int kAcceptBatch = 1024;
inline void acceptClient(SOCKET listeningSocket) {
  acceptClients(listeningSocket, kAcceptBatch);
}
// Receives one text (at most kReceiveLimit bytes and a NUL) into `buffer`.
// Returns its client when the text is to be handled; null when the socket
// has no client (the bytes are drained), the read failed, or the text marked
// the connection as HTTP (the connection is then closed, nothing of it runs).
constexpr int kReceiveLimit = 1023;
ClientRef receiveText(SOCKET socket, char (&buffer)[kReceiveLimit + 1]);
void clientClosed(SOCKET socket);
// The socket takes data again: sends what is queued for its client.
void clientWritable(SOCKET socket);

// Closes the client's socket and removes it from clientList, deleting none of
// its menus: how a closed, killed or overflowing client leaves. No-op for a
// client that already left.
void dropClient(bbClient& client);

// Plugin end: destroys every client still in the list, in list order.
void destroyAllClients();

// The reply convention: the text and its NUL, never cut. What the socket does
// not take at once is queued behind earlier output and sent on FD_WRITE; a
// client whose queue would pass kOutputQueueLimit is dropped, and queueing
// keeps the bounds of net/output_bound.h, which may drop this client or
// others. Sending to a client that left the list does nothing.
void sendText(bbClient& client, const char* text);
inline void sendText(bbClient& client, const std::string& text) {
  sendText(client, text.c_str());
}
void sendBytes(bbClient& client, const char* bytes, size_t count);
inline void sendText(bbClient& client, const Reply& reply) {
  sendBytes(client, reply.text(), reply.length() + 1);
}

// The reserve descriptor that lets accept shed a connection when the process
// has no descriptors left. Opened at start, closed at plugin end.
void openAcceptReserve();
void closeAcceptReserve();

}  // namespace quayport

#endif  // QUAYPORT_NET_CLIENT_H_
