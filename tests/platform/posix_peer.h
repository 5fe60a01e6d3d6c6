// The other end of the test connections, written against the POSIX socket
// calls directly, as another process on the machine would be. Plain types
// only: the tests that include platform/platform.h cannot see the POSIX
// socket headers.
#ifndef QUAYPORT_TESTS_PLATFORM_POSIX_PEER_H_
#define QUAYPORT_TESTS_PLATFORM_POSIX_PEER_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace peer {

// A blocking connection to 127.0.0.1:port, or -1. With a receive buffer
// size, the buffer is shrunk before connecting.
int connectTo(uint16_t port, int receiveBufferBytes = 0);

// A listening socket on 127.0.0.1 with an ephemeral port (no SO_REUSEADDR),
// or -1.
int listenOnLoopback(uint16_t* port);

void sendAll(int fd, const std::string& bytes);

// Reads until `count` bytes, the end of the stream, or timeoutMs of silence.
std::string receive(int fd, size_t count, int timeoutMs);

// True when the peer's side has ended the stream within timeoutMs.
bool seesEndOfStream(int fd, int timeoutMs);

// The local port of `fd`, in network byte order (0 when it has none).
uint16_t localPortOf(int fd);

void closeOrderly(int fd);
// Closes with a reset (SO_LINGER 0) instead of an orderly close.
void closeWithReset(int fd);

bool keepAliveEnabled(int fd);
bool noDelayEnabled(int fd);
bool descriptorOpen(int fd);

// The executable's path as the system names it.
std::string executablePath();

// A fresh directory under the system's temporary directory.
std::string makeTempDirectory();
bool makeSymlink(const std::string& target, const std::string& link);

// Closes descriptors 0, 1 and 2 for its lifetime and puts them back after.
class StandardDescriptorsClosed {
 public:
  StandardDescriptorsClosed();
  ~StandardDescriptorsClosed();
  StandardDescriptorsClosed(const StandardDescriptorsClosed&) = delete;
  StandardDescriptorsClosed& operator=(const StandardDescriptorsClosed&) =
      delete;

 private:
  int saved_[3];
};

}  // namespace peer

#endif  // QUAYPORT_TESTS_PLATFORM_POSIX_PEER_H_
