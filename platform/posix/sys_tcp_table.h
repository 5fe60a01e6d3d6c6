// The machine's IPv4 TCP connections with the account that owns each, for
// GetExtendedTcpTable. Reached through this header only, since the
// translation unit that asks the kernel includes the POSIX socket headers.
#ifndef QUAYPORT_PLATFORM_POSIX_SYS_TCP_TABLE_H_
#define QUAYPORT_PLATFORM_POSIX_SYS_TCP_TABLE_H_

#include <cstdint>
#include <vector>

namespace platform::posix::sys {

struct TcpConnection {
  uint32_t localAddress;  // network byte order
  uint16_t localPort;     // host byte order
  uint32_t remoteAddress;
  uint16_t remotePort;
  uint32_t uid;
  bool established;
  uint64_t inode;  // of the socket; 0 for one no descriptor holds
};

// Every IPv4 TCP connection but those in TIME_WAIT (which no process owns)
// and listeners: from the kernel's socket diagnostics, or /proc/net/tcp
// where those cannot be had. False when neither can be read.
bool listTcpConnections(std::vector<TcpConnection>* connections);

// The listening IPv4 TCP sockets (local end and inode), from the kernel's
// socket diagnostics. False when they cannot be read.
bool listTcpListeners(std::vector<TcpConnection>* listeners);

// As listTcpConnections, only the connections with one of `ports` (host
// byte order) at either end, filtered by the kernel: costs what those cost,
// not what the machine's every connection would.
bool listTcpConnectionsAt(const std::vector<uint16_t>& ports,
                          std::vector<TcpConnection>* connections);

// The connection from localAddress:localPort to remoteAddress:remotePort
// (addresses in network byte order, ports in host byte order), looked up
// in the kernel by its four endpoints in constant time, over a socket kept
// open for it (so it needs no descriptor near the limit). False when there
// is none. One thread at a time.
bool findTcpConnection(uint32_t localAddress, uint16_t localPort,
                       uint32_t remoteAddress, uint16_t remotePort,
                       TcpConnection* connection);

// The process that holds each socket inode of `inodes`, as pids in the same
// order (0 where none can be seen): found by reading the descriptors of
// every process this one may inspect until all are found, so it costs a walk
// over /proc (peer_processes.h runs it off the GUI thread). The processes of
// `first` are looked at first, then the others, those with the fewest
// descriptors first. Callable from any thread.
std::vector<uint32_t> processesHolding(const std::vector<uint64_t>& inodes,
                                       const std::vector<uint32_t>& first = {});

}  // namespace platform::posix::sys

#endif  // QUAYPORT_PLATFORM_POSIX_SYS_TCP_TABLE_H_
