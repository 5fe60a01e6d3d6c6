// Plain-typed wrappers over the POSIX socket calls.
//
// The translation units that define the Winsock names cannot include the
// POSIX socket headers (the names clash), so they reach the system through
// this header only. Addresses and ports are in host byte order. A call that
// fails returns -1 or false and stores errno in *osError.
#ifndef QUAYPORT_PLATFORM_POSIX_SYS_NET_H_
#define QUAYPORT_PLATFORM_POSIX_SYS_NET_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::posix::sys {

struct Ipv4Endpoint {
  uint32_t address;
  uint16_t port;
};

// A new TCP socket: non-blocking, close-on-exec, and never descriptor 0, 1
// or 2, so that a socket handle is never 0 and never stands in for standard
// input, output or error.
int openStream(int* osError);

// Sets SO_REUSEADDR, then binds: a port held only by connections or
// TIME_WAIT can be bound again, one that a socket listens on cannot.
bool bindReusable(int fd, Ipv4Endpoint local, int* osError);
bool startListening(int fd, int backlog, int* osError);

// Takes a connection from the backlog without waiting. The new descriptor
// is set up as openStream's are. Returns it, or -1.
int acceptConnection(int fd, Ipv4Endpoint* peer, int* osError);

// Connects and waits for the outcome although the descriptor is
// non-blocking.
bool connectAndWait(int fd, Ipv4Endpoint remote, int* osError);

bool localEndpoint(int fd, Ipv4Endpoint* local, int* osError);
bool peerEndpoint(int fd, Ipv4Endpoint* peer, int* osError);
enum class SocketFlag { kKeepAlive, kNoDelay };
bool setFlag(int fd, SocketFlag flag, bool on, int* osError);

// Neither call blocks, and sending never raises SIGPIPE. They return the
// byte count, or -1.
long receiveNow(int fd, char* buffer, size_t length, int* osError);
long sendNow(int fd, const char* buffer, size_t length, int* osError);

// What a read would find now, without consuming anything.
enum class Pending { kData, kEndOfStream, kNothing, kError };
Pending peekPending(int fd, int* osError);

void closeDescriptor(int fd);

// Resolves a host name or dotted address to its IPv4 addresses (host byte
// order, in the resolver's order, without repeats) and its canonical name.
// False when the name has no IPv4 address.
bool resolveIpv4(const char* name, std::string* canonicalName,
                 std::vector<uint32_t>* addresses);

// This machine's host name, or "" when it cannot be read.
std::string localHostName();

}  // namespace platform::posix::sys

#endif  // QUAYPORT_PLATFORM_POSIX_SYS_NET_H_
