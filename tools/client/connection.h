// A blocking TCP client connection for Quayport's text protocol.
//
// Quayport answers every command with one NUL-terminated text, and one
// network read on its side is one command. A reply may reach us split over
// several reads or joined with the next one, so replies are cut out of a
// byte buffer at each NUL. Portable: the sockets are reached through
// tools/client/system.h. Used by quayctl (Linux and Windows), quaybench and
// the end-to-end tests.
#ifndef QUAYPORT_TOOLS_CLIENT_CONNECTION_H_
#define QUAYPORT_TOOLS_CLIENT_CONNECTION_H_

#include <memory>
#include <string>
#include <string_view>

#include "tools/client/system.h"

namespace quayclient {

// What one wait for incoming bytes ended with.
enum class ReadStatus {
  kText,     // a complete text arrived
  kTimeout,  // nothing complete within the time given
  kClosed,   // the peer closed the connection (or reset it)
  kError,    // a socket error other than a close
};

class Connection {
 public:
  // Connects to `host` (a dotted IPv4 address or "localhost") at `port`,
  // waiting at most `timeoutMs`. Returns null and sets *error on failure.
  static std::unique_ptr<Connection> open(const std::string& host, int port,
                                          int timeoutMs, std::string* error);

  // Takes ownership of a connected socket.
  explicit Connection(sys::Socket socket);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Writes every byte of `bytes`. Returns false when the connection failed.
  bool send(std::string_view bytes);

  // Waits up to `timeoutMs` for one text ended by `terminator`. On kText,
  // *text holds its bytes INCLUDING the terminator. Bytes after it stay
  // buffered for the next call.
  ReadStatus readText(int timeoutMs, std::string* text, char terminator = '\0');

  // Waits `quietMs`; true when no byte arrived meanwhile and none was
  // buffered. Whatever arrived is appended to *arrived (may be null) and
  // consumed. A close counts as "not quiet" only when bytes came with it.
  bool waitQuiet(int quietMs, std::string* arrived);

  // Waits up to `timeoutMs` for the peer to close; buffers what arrives.
  bool waitClosed(int timeoutMs);

  bool closed() const { return closed_; }
  sys::Socket fd() const { return fd_; }
  const std::string& buffered() const { return buffer_; }

 private:
  // One poll+read of at most `timeoutMs`; false on timeout or close/error.
  bool fill(int timeoutMs);

  sys::Socket fd_;
  bool closed_ = false;
  bool failed_ = false;
  std::string buffer_;
};

// True for 127.0.0.0/8, "localhost" and "::1".
bool isLoopbackHost(const std::string& host);

// Parses a decimal number in [min, max]; false on anything else.
bool parseInt(const char* text, long min, long max, long* value);

}  // namespace quayclient

#endif  // QUAYPORT_TOOLS_CLIENT_CONNECTION_H_
