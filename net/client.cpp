#include "net/client.h"

#include <cstring>
#include <vector>

#include "base/int_count.h"
#include "base/require.h"
#include "net/client_table.h"
#include "net/output_bound.h"
#include "net/peer_owner.h"
#include "net/pending.h"
#include "net/runtime.h"
#include "net/socket_close.h"
#include "net/socket_events.h"
#include "net/state.h"
#include "protocol/http_guard.h"

namespace quayport {
namespace {

// The accept reserve (NetRuntime::acceptReserve) is held open only while a
// batch of connections is accepted, so that accept runs out of descriptors
// while the process still has these; the batch gives them back when it ends. At
// the limit one accepts a waiting connection to close it at once (without that
// the connection stays queued and the listener is notified again and again).
// Were they held between batches, a batch that took the last free descriptor
// and then found the backlog empty would leave the process with none. The
// plugin shares the shell's process, which must never be left without
// descriptors of its own: the shell opens files, the plugin reads its settings,
// and a sanitizer probes memory through a pipe (with no descriptor left it
// reports every object it cannot check as having no valid type). A shed
// connection holds one of them until its close message (no other is shed while
// a close is pending), which leaves three free at the limit: the batch's
// peer-owner lookup reads one file at a time, and a pipe takes two.
static_assert(kAcceptReserveSize == 4, "three free at the limit, as above");

// Takes as much of the reserve as there are descriptors for.
void openAcceptReserve() {
  for (SOCKET& reserved : netRuntime().acceptReserve) {
    if (reserved != INVALID_SOCKET) continue;
    reserved = ::socket(AF_INET, SOCK_STREAM, 0);
    if (reserved == INVALID_SOCKET) return;
  }
}

// Closes what the reserve holds. Returns how many it held.
size_t releaseAcceptReserve() {
  size_t released = 0;
  for (SOCKET& reserved : netRuntime().acceptReserve) {
    if (reserved == INVALID_SOCKET) continue;
    closesocket(reserved);
    reserved = INVALID_SOCKET;
    ++released;
  }
  return released;
}

void unlinkClient(bbClient& client) {
  const ClientTable::Entry* found =
      netRuntime().clientIndex.find(client.socket);
  if (found == nullptr || found->client.get() != &client) return;
  netRuntime().clientList.erase(found->position);
  netRuntime().clientIndex.erase(client.socket);
}

// Replies go out at once: with Nagle's algorithm a reply written while an
// earlier one is unacknowledged would wait for the peer's delayed ACK.
void sendWithoutDelay(SOCKET socket) {
  int on = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY,
             reinterpret_cast<const char*>(&on), sizeof on);
}

}  // namespace

void adoptClient(SOCKET accepted) {
  sendWithoutDelay(accepted);
  ClientRef client = netRuntime().makeClient(accepted);
  netRuntime().clientList.push_back(client);
  netRuntime().clientIndex.insert(accepted, client,
                                  std::prev(netRuntime().clientList.end()));
  if (client->authState == AuthPending && admitPending(client)) {
    awaitPeerProcess(client);
  }
}

namespace {

bool outOfDescriptors(int error) {
  return error == WSAEMFILE || error == WSAENOBUFS;
}

// At the descriptor limit: gives the reserve back to the process, and, unless
// a descriptor is about to come free or a pending client gives its own up,
// accepts one waiting connection into it and closes it at once.
void shedAtLimit(SOCKET listeningSocket) {
  bool reserved = releaseAcceptReserve() != 0;
  // Descriptors are about to come free: the connection waits for one
  // rather than being shed, and the listener notifies again after them.
  if (anyClosePending()) return;
  // The oldest connection that has not authorized gives its descriptor up,
  // so that one that comes to authorize (or is allowed) is answered.
  if (closeOldestPending()) return;
  if (!reserved) return;
  SOCKET shed = accept(listeningSocket, nullptr, nullptr);
  if (shed != INVALID_SOCKET) closeSocket(shed);
}

// Sends queued output while the socket takes it. Returns false when the
// socket failed for good (the close notification follows).
bool flushQueue(bbClient& client) {
  std::string& queue = client.outputQueue;
  size_t sent = 0;
  bool healthy = true;
  while (sent < queue.size()) {
    int taken = send(client.socket, queue.data() + sent,
                     intCount(queue.size() - sent), 0);
    if (taken > 0) {
      sent += static_cast<size_t>(taken);
      continue;
    }
    // WSAEWOULDBLOCK re-enables FD_WRITE, which resumes the flush.
    healthy = taken == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK;
    break;
  }
  size_t before = queue.size();
  if (healthy) {
    queue.erase(0, sent);
  } else {
    queue.clear();
  }
  noteQueueChange(client, before);
  return healthy;
}

}  // namespace

std::list<ClientRef>& clientList() { return netRuntime().clientList; }

bbClient::bbClient(SOCKET clientSocket)
    : socket(clientSocket),
      authState(settings().requireAuth ? AuthPending : AuthGranted) {}

bbClient::~bbClient() {
  if (life == ClientLife::kDestroying) closeSocket(socket);
}

void bbClient::setName(const char* text, size_t length) {
  if (length > kNameSize - 1) length = kNameSize - 1;
  auto stored = std::make_unique<char[]>(length + 1);
  std::memcpy(stored.get(), text, length);
  stored[length] = 0;
  name_ = std::move(stored);
}

ClientRef findClient(SOCKET socket) {
  const ClientTable::Entry* found = netRuntime().clientIndex.find(socket);
  return found == nullptr ? nullptr : found->client;
}

namespace {

// Takes up to `limit` connections from the backlog into `taken`, and nothing
// else: the backlog is emptied as fast as accept goes, before any of them is
// looked at.
void takeFromBacklog(SOCKET listeningSocket, int limit,
                     std::vector<SOCKET>* taken) {
  for (int i = 0; i < limit; ++i) {
    SOCKET accepted = accept(listeningSocket, nullptr, nullptr);
    if (accepted != INVALID_SOCKET) {
      taken->push_back(accepted);
      continue;
    }
    int error = WSAGetLastError();
    // An FD_ACCEPT for a connection an earlier batch already took finds
    // nothing. Under wine such a listener is never notified again, and every
    // later connection waits in its backlog unanswered; selecting its events
    // again re-enables FD_ACCEPT, which Winsock and the Linux layer post at
    // once while a connection waits.
    if (error == WSAEWOULDBLOCK && i == 0) selectSocketEvents(listeningSocket);
    if (outOfDescriptors(error)) shedAtLimit(listeningSocket);
    return;
  }
}

}  // namespace

void acceptClients(SOCKET listeningSocket, int limit,
                   void (*adopt)(SOCKET accepted)) {
  if (adopt == nullptr) adopt = adoptClient;
  std::vector<SOCKET> taken;
  openAcceptReserve();
  takeFromBacklog(listeningSocket, limit, &taken);
  releaseAcceptReserve();
  // One fetch of the system's table answers for the whole batch: every
  // connection in it was accepted before the table was asked for.
  PeerOwners owners;
  for (SOCKET accepted : taken) {
    // Nothing of another user's process, nor of a peer whose owner cannot
    // be named, runs: it never becomes a client.
    if (!limits().allowOtherUsers && !owners.mayBecomeClient(accepted)) {
      closeSocket(accepted);
      continue;
    }
    adopt(accepted);
  }
}

ClientRef receiveText(SOCKET socket, ReceivedBytes& received,
                      bool (*framed)(const bbClient& client)) {
  char* buffer = received.bytes;
  ClientRef client = findClient(socket);
  if (!client) {
    recv(socket, buffer, kReceiveLimit, 0);
    return nullptr;
  }
  if (client->readsHeld()) {
    client->readWaiting = true;
    return nullptr;
  }
  bool readsFramed = framed(*client);
  int limit = readsFramed ? kFramedReceiveLimit : kReceiveLimit;
  int count = recv(client->socket, buffer, limit, 0);
  // A failed read carries no bytes of this read: nothing to handle.
  if (count < 0) return nullptr;
  buffer[count] = 0;
  received.count = count;
  bool firstText = !client->receivedText;
  client->receivedText = true;
  if (!readsFramed && looksLikeHttp(buffer, firstText)) {
    dropClient(*client);
    return nullptr;
  }
  return client;
}

void clientClosed(SOCKET socket) {
  ClientRef client = findClient(socket);
  if (client) {
    dropClient(*client);
  } else {
    closeSocket(socket);
  }
}

void holdReads(bbClient& client) {
  QUAYPORT_REQUIRE(client.readHolds < UINT8_MAX);
  ++client.readHolds;
}

void releaseReads(bbClient& client) {
  handOverReads(client);
  if (client.readsHeld()) return;
  if (!client.readWaiting || client.life != ClientLife::kListed) return;
  client.readWaiting = false;
  if (eventWindow() != nullptr) {
    PostMessageA(eventWindow(), WM_SOCKETNOTIFY,
                 static_cast<WPARAM>(client.socket),
                 WSAMAKESELECTREPLY(FD_READ, 0));
  }
}

void handOverReads(bbClient& client) {
  QUAYPORT_REQUIRE(client.readsHeld());
  --client.readHolds;
}

void clientWritable(SOCKET socket) {
  ClientRef client = findClient(socket);
  if (client && !client->outputQueue.empty()) flushQueue(*client);
}

void dropClient(bbClient& client) {
  if (client.life != ClientLife::kListed) return;
  // Held output was made before the drop and would have been sent by now.
  if (client.outputHeld && !client.outputQueue.empty()) flushQueue(client);
  client.life = ClientLife::kDropped;
  size_t queued = client.outputQueue.size();
  client.outputQueue.clear();
  client.outputQueue.shrink_to_fit();
  noteQueueChange(client, queued);
  closeSocket(client.socket);
  unlinkClient(client);
}

void destroyAllClients() {
  // Each record's destructor deletes its menus and closes its socket, in list
  // order, unless a frame still holds it (then it does so when released).
  forgetQueuedOutput();
  forgetPending();
  while (!netRuntime().clientList.empty()) {
    ClientRef first = netRuntime().clientList.front();
    netRuntime().clientList.pop_front();
    netRuntime().clientIndex.erase(first->socket);
    first->life = ClientLife::kDestroying;
  }
}

void sendText(bbClient& client, const char* text) {
  sendBytes(client, text, std::strlen(text) + 1);
}

void sendBytes(bbClient& client, const char* bytes, size_t count) {
  if (client.life != ClientLife::kListed) return;
  QUAYPORT_REQUIRE(frameHoldsClient(client));
  std::string& queue = client.outputQueue;
  bool partial = false;
  if (queue.empty() && !client.outputHeld) {
    int taken = send(client.socket, bytes, intCount(count), 0);
    if (taken >= 0 && static_cast<size_t>(taken) == count) return;
    // A socket that failed for good is about to report its close.
    if (taken == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) return;
    if (taken > 0) {
      partial = true;
      bytes += taken;
      count -= static_cast<size_t>(taken);
    }
  }
  if (queue.size() + count > bbClient::kOutputQueueLimit) {
    dropClient(client);
    return;
  }
  size_t before = queue.size();
  queue.append(bytes, count);
  noteQueueChange(client, before);
  if (!enforceOutputBounds(client)) return;
  // A partial send does not re-enable FD_WRITE; sending the rest either
  // takes more or fails with WSAEWOULDBLOCK, which does.
  if (partial) flushQueue(client);
}

HeldOutput::HeldOutput(bbClient& client)
    : client_(client), wasHeld_(client.outputHeld) {
  client.outputHeld = true;
}

HeldOutput::~HeldOutput() {
  client_.outputHeld = wasHeld_;
  if (wasHeld_ || client_.life != ClientLife::kListed) return;
  if (!client_.outputQueue.empty()) flushQueue(client_);
}

void closeAcceptReserve() { releaseAcceptReserve(); }

}  // namespace quayport
