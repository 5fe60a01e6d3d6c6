// Helpers for the tests of the plugin's bounds: many raw connections, the
// host side's view of them in /proc/net/tcp, the descriptor limit.
#ifndef QUAYPORT_TESTS_E2E_EXHAUSTION_SUPPORT_H_
#define QUAYPORT_TESTS_E2E_EXHAUSTION_SUPPORT_H_

#include <map>
#include <string>

namespace e2e {

// Raises this process's soft descriptor limit to at least `wanted` (up to
// the hard limit); returns the soft limit in force afterwards. Processes
// started later (the host) inherit it.
long raiseDescriptorLimit(long wanted);

// A connected, non-blocking loopback socket with a small receive buffer, so
// that output to it backs up soon; -1 on failure.
int stalledConnection(int port);

// Its local port, or 0.
int localPortOf(int fd);

// For every IPv4 TCP connection whose local port is `serverPort`: the peer's
// port and the connection's state as /proc/net/tcp gives it (1 established,
// 4 FIN_WAIT1 once the host closed it, ...).
std::map<int, int> serverSideStates(int serverPort);
constexpr int kTcpEstablished = 1;

}  // namespace e2e

#endif  // QUAYPORT_TESTS_E2E_EXHAUSTION_SUPPORT_H_
