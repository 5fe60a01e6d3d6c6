// A listening endpoint.
//
// A listener that is being opened can show the modal bind-failure message,
// during which the GUI thread dispatches further messages; whoever opens one
// keeps it alive meanwhile (plugin/listeners.h: ListenerWalk).
#ifndef QUAYPORT_NET_LISTENER_H_
#define QUAYPORT_NET_LISTENER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace quayport {

// Why an opening failed.
enum class BindFailure {
  kNone,
  kNoSocket,    // socket() failed
  kTooLong,     // the endpoint text did not fit its fields
  kNoSuchHost,  // the host part does not resolve
  kBind,        // bind() failed
};

// The bind-failure message: the fixed first line the shell's users know,
// then, after CR LF (as the authorization prompt breaks its lines), a line
// that names the endpoint and the reason.
std::string bindFailureText(const char* endpointText, const char* reason);
// The reason's words for `failure`, and for kNoSocket and kBind the Winsock
// `error` (WSAGetLastError); the plugin's own words on every system, with
// the error's number for one it has no words for.
std::string bindFailureReason(BindFailure failure, int error);

class bbListener {
 public:
  static constexpr size_t kTextSize = 100;  // 99 characters and the NUL

  // Parses `endpointText` (host:port, :port, host, host:) and listens at once
  // when `listenNow` is set. Without a port, or with one outside 1-65535 (a
  // text that is no number reads as 0), the `port` setting is used.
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
  // The endpoint as it is bound, for messages: "host:port", an empty host
  // as ":port (all interfaces)", a text too long for its fields cut and
  // followed by "...".
  std::string endpointName() const;

  SOCKET socket = kNoSocket;
  char endpoint[kTextSize];
  int32_t listenPort = 0;
  char host[kTextSize];

 private:
  void open();
  // Fills `address` for host and port; kNone, or why the endpoint cannot be
  // used (a text too long for its field, or a host that does not resolve).
  BindFailure buildAddress(sockaddr_in& address) const;

  bool textTooLong_ = false;
  bool bound_ = false;
};

}  // namespace quayport

#endif  // QUAYPORT_NET_LISTENER_H_
