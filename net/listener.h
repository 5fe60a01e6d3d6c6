// A listening endpoint.
//
// A listener that is being opened can show the modal bind-failure message,
// during which the GUI thread dispatches further messages; whoever opens one
// keeps it alive meanwhile (plugin/listeners.h: ListenerWalk).
#ifndef QUAYPORT_NET_LISTENER_H_
#define QUAYPORT_NET_LISTENER_H_

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace quayport {

class bbListener {
 public:
  static constexpr size_t kTextSize = 100;  // 99 characters and the NUL

  // Parses `endpointText` (host:port, :port, host, host:) and listens at once
  // when `listenNow` is set. Without a port, the `port` setting is used.
  bbListener(const char* endpointText, bool listenNow);
  // Closes the socket when the listener holds one.
  ~bbListener();
  bbListener(const bbListener&) = delete;
  bbListener& operator=(const bbListener&) = delete;

  // Opens (on, not listening) or closes (off, listening); else nothing.
  // An opening that fails shows the bind-failure message: one that could not
  // bind keeps its unbound socket and counts as listening; one that got no
  // socket at all stays closed.
  // REQUIRES: the listener stays alive until this returns (opening may show
  // a modal message that nests message handling).
  void setListening(bool on);
  void toggle() { setListening(socket == kNoSocket); }

  // True when the socket is bound and listens (an opening that failed
  // leaves an unbound socket that counts as listening, but is not this).
  bool listensBound() const { return socket != kNoSocket && bound_; }
  // True when `other` was made from the same host and port.
  bool sameEndpoint(const bbListener& other) const;
  // Takes over `other`'s listening socket, its backlog included, which
  // `other` then no longer holds: a reconfigure that kept the endpoint
  // resets no connection and refuses none.
  // REQUIRES: this holds no socket; other.listensBound().
  void takeSocketOf(bbListener& other);

  // The socket value of a listener that holds none (is not listening); any
  // other value counts as listening, also an unbound socket.
  static constexpr SOCKET kNoSocket = 0;
  SOCKET socket = kNoSocket;
  char endpoint[kTextSize];
  int32_t listenPort = 0;
  char host[kTextSize];

 private:
  void open();
  // Fills `address` for host and port; false when the endpoint cannot be
  // used (a text too long for its field, or a host that does not resolve).
  bool buildAddress(sockaddr_in& address) const;

  bool textTooLong_ = false;
  bool bound_ = false;
};

}  // namespace quayport

#endif  // QUAYPORT_NET_LISTENER_H_
