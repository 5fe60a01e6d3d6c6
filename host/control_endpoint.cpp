/*
 * Turns window messages about non-blocking sockets into operator commands and carries the replies
 * back. Received bytes go into the connection's LineSplitter, runLines hands each finished line to
 * runner_, and the reply leaves through the outbox, at once or on a later FD_WRITE. runner_ may
 * pump messages, so onSocketMessage can be entered again, even for the same connection, while a
 * command runs. Handlers therefore hold their own ConnectionPtr and test `closed` again after such
 * calls.
 */
#include "host/control_endpoint.h"

namespace quayhost {
namespace {

constexpr int kReceiveChunk = 16 * 1024;
constexpr int kSendChunk = 1 << 20;
// A peer that reads nothing while asking for more is dropped here.
constexpr size_t kMaxOutboxBytes = 64u << 20;
// Bytes read after the peer closed, at most: what it sent before closing.
constexpr int kMaxDrainChunks = 256;
constexpr int kBacklog = 16;

std::string socketError(const char* what) {
  return std::string(what) + " failed (error " +
         std::to_string(WSAGetLastError()) + ")";
}

}  // namespace

struct ControlEndpoint::Connection {
  SOCKET socket = INVALID_SOCKET;
  LineSplitter lines;
  std::string outbox;
  bool closed = false;      // the socket is closed; nothing more is done
  bool inputEnded = false;  // the peer sent its last byte (it may still read)
  bool peerGone = false;    // replies cannot be delivered any more
  int running = 0;          // commands of this connection now running
};

bool ControlEndpoint::open(const ControlAddress& address, HWND window,
                           UINT message, std::string* error) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener_ == INVALID_SOCKET) {
    *error = socketError("socket");
    return false;
  }
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_port = htons(address.port);
  local.sin_addr.s_addr = htonl(address.address);
  bool ok =
      ::bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
  if (!ok) *error = socketError("bind");
  if (ok && ::listen(listener_, kBacklog) != 0) {
    ok = false;
    *error = socketError("listen");
  }
  // Accepted sockets inherit the window, message and event mask, which is why the mask names more
  // than the FD_ACCEPT that a listener needs. The call also makes the listener non-blocking.
  if (ok && ::WSAAsyncSelect(listener_, window, message,
                             FD_ACCEPT | FD_READ | FD_WRITE | FD_CLOSE) != 0) {
    ok = false;
    *error = socketError("WSAAsyncSelect");
  }
  // With port 0 the system picks a free port at bind; reading the address back lets port() report
  // the real one.
  int length = sizeof local;
  if (ok && ::getsockname(listener_, reinterpret_cast<sockaddr*>(&local),
                          &length) != 0) {
    ok = false;
    *error = socketError("getsockname");
  }
  if (!ok) {
    ::closesocket(listener_);
    listener_ = INVALID_SOCKET;
    return false;
  }
  port_ = ntohs(local.sin_port);
  return true;
}

void ControlEndpoint::onSocketMessage(WPARAM wParam, LPARAM lParam) {
  SOCKET socket = static_cast<SOCKET>(wParam);
  WORD event = WSAGETSELECTEVENT(lParam);
  if (socket == listener_ && listener_ != INVALID_SOCKET) {
    if (event & FD_ACCEPT) acceptConnection();
    return;
  }
  auto found = connections_.find(socket);
  if (found == connections_.end()) return;
  ConnectionPtr connection = found->second;  // may leave the map meanwhile
  if (event & FD_WRITE) flush(connection);
  // One recv for each FD_READ is enough: it re-enables the event, and Winsock posts another
  // message while data remains.
  if (event & FD_READ) {
    if (receive(connection) == Received::kEnd) {
      event |= FD_CLOSE;
    } else {
      runLines(connection);
    }
  }
  if ((event & FD_CLOSE) && !connection->closed && !connection->inputEnded) {
    // Commands sent before the close still run and are answered as long as
    // the peer reads (it may have closed only its sending side).
    for (int i = 0;
         i < kMaxDrainChunks && receive(connection) == Received::kData; ++i) {
    }
    connection->inputEnded = true;
    runLines(connection);
  }
}

void ControlEndpoint::acceptConnection() {
  SOCKET socket = ::accept(listener_, nullptr, nullptr);
  if (socket == INVALID_SOCKET) return;
  auto connection = std::make_shared<Connection>();
  connection->socket = socket;
  connections_[socket] = std::move(connection);
}

ControlEndpoint::Received ControlEndpoint::receive(
    const ConnectionPtr& connection) {
  if (connection->closed) return Received::kEnd;
  char buffer[kReceiveChunk];
  int got = ::recv(connection->socket, buffer, sizeof buffer, 0);
  if (got > 0) {
    connection->lines.append(std::string_view(buffer, got));
    return Received::kData;
  }
  // A result of 0 is the peer's orderly end, and an error such as WSAECONNRESET counts as an end
  // too; WSAEWOULDBLOCK just means that no data is there yet.
  return got < 0 && WSAGetLastError() == WSAEWOULDBLOCK ? Received::kNothing
                                                        : Received::kEnd;
}

void ControlEndpoint::runLines(const ConnectionPtr& connection) {
  // Local, because a nested runLines on the same connection may take the next line while this
  // one's command waits. next() removes a line before it runs, so none runs twice.
  std::string line;
  while (!connection->closed) {
    LineSplitter::Next next = connection->lines.next(&line);
    if (next == LineSplitter::Next::kNone) break;
    if (next == LineSplitter::Next::kTooLong) {
      queueReply(connection, "error: line too long (over " +
                                 std::to_string(kMaxOperatorLineBytes) +
                                 " bytes)\n");
      continue;
    }
    // Keeps closeIfDone in a nested call from closing the connection while this command still owes
    // its reply.
    ++connection->running;
    std::string reply = runner_(line);
    --connection->running;
    queueReply(connection, reply);
  }
  // Needed when no reply was queued, since flush, which also ends in closeIfDone, then did not
  // run.
  closeIfDone(connection);
}

void ControlEndpoint::closeIfDone(const ConnectionPtr& connection) {
  if (!connection->closed && connection->inputEnded &&
      connection->running == 0 &&
      (connection->outbox.empty() || connection->peerGone)) {
    closeConnection(connection);
  }
}

void ControlEndpoint::queueReply(const ConnectionPtr& connection,
                                 std::string_view reply) {
  if (connection->closed || connection->peerGone || reply.empty()) return;
  connection->outbox.append(reply);
  // Tested before sending, so the new reply counts in full: a single reply above 64 MiB closes the
  // connection even when the peer is reading.
  if (connection->outbox.size() > kMaxOutboxBytes) {
    closeConnection(connection);
    return;
  }
  flush(connection);
}

void ControlEndpoint::flush(const ConnectionPtr& connection) {
  std::string& outbox = connection->outbox;
  while (!outbox.empty() && !connection->closed && !connection->peerGone) {
    // send takes an int length, hence the pieces: 2.5 MiB goes out as 1, 1 and 0.5 MiB if each is
    // taken whole.
    int chunk = outbox.size() < static_cast<size_t>(kSendChunk)
                    ? static_cast<int>(outbox.size())
                    : kSendChunk;
    int sent = ::send(connection->socket, outbox.data(), chunk, 0);
    if (sent > 0) {
      outbox.erase(0, static_cast<size_t>(sent));
    } else if (sent < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
      return;  // FD_WRITE follows when the peer has read
    } else {
      // Sending has failed for good, yet the connection stays until its input ends; until then
      // queueReply drops its replies.
      connection->peerGone = true;
      outbox.clear();
    }
  }
  closeIfDone(connection);
}

void ControlEndpoint::closeConnection(const ConnectionPtr& connection) {
  if (connection->closed) return;
  connection->closed = true;
  // Erased before closesocket, since the system may give the same handle value to a later
  // connection. The erase destroys the map's pointer, so `connection` must be a caller's own copy,
  // as in close().
  connections_.erase(connection->socket);
  ::closesocket(connection->socket);
}

void ControlEndpoint::close() {
  while (!connections_.empty()) {
    ConnectionPtr connection = connections_.begin()->second;
    closeConnection(connection);
  }
  if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
  listener_ = INVALID_SOCKET;
}

}  // namespace quayhost
