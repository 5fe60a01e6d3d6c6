// The loopback control endpoint: any number of TCP connections, each a
// stream of operator lines answered in the operator language. Socket events
// arrive as messages to the main window, also inside the plugin's nested
// modal loops, so a command on one connection (an `answer`, say) can run
// while a command of the same or another connection waits in a message box.
// Lines of one connection start in the order they arrived; a command that
// waits is answered when it finishes, after the commands that ran meanwhile.
#ifndef QUAYPORT_HOST_CONTROL_ENDPOINT_H_
#define QUAYPORT_HOST_CONTROL_ENDPOINT_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "host/line_splitter.h"
#include "host/options.h"
#include "platform/platform.h"

namespace quayhost {

class ControlEndpoint {
 public:
  // Returns the whole reply to one line (empty: no reply).
  using LineRunner = std::function<std::string(std::string_view line)>;

  explicit ControlEndpoint(LineRunner runner) : runner_(std::move(runner)) {}
  ~ControlEndpoint() { close(); }
  ControlEndpoint(const ControlEndpoint&) = delete;
  ControlEndpoint& operator=(const ControlEndpoint&) = delete;

  // Listens on `address`; socket events go to `window` as `message`.
  // REQUIRES: WSAStartup has been called.
  bool open(const ControlAddress& address, HWND window, UINT message,
            std::string* error);
  uint16_t port() const { return port_; }
  // Handles one socket notification (wParam the socket, lParam the event).
  void onSocketMessage(WPARAM wParam, LPARAM lParam);
  // Closes every connection and the listening socket.
  void close();

 private:
  struct Connection;
  using ConnectionPtr = std::shared_ptr<Connection>;

  void acceptConnection();
  enum class Received { kData, kNothing, kEnd };
  Received receive(const ConnectionPtr& connection);
  void runLines(const ConnectionPtr& connection);
  void queueReply(const ConnectionPtr& connection, std::string_view reply);
  void flush(const ConnectionPtr& connection);
  // Closes once the peer has ended its input, no command of it runs and
  // every reply is out (or cannot be delivered).
  void closeIfDone(const ConnectionPtr& connection);
  void closeConnection(const ConnectionPtr& connection);

  LineRunner runner_;
  SOCKET listener_ = INVALID_SOCKET;
  uint16_t port_ = 0;
  std::map<SOCKET, ConnectionPtr> connections_;
};

}  // namespace quayhost

#endif  // QUAYPORT_HOST_CONTROL_ENDPOINT_H_
