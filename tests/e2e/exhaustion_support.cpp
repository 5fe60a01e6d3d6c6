/*
 * Helpers for running a server short of resources: they raise the descriptor limit, open loopback
 * connections with a small receive buffer, and read the kernel's table of TCP states. The port
 * from localPortOf() is the key under which serverSideStates() lists the server's end of that
 * connection.
 */
#include "tests/e2e/exhaustion_support.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace e2e {

long raiseDescriptorLimit(long wanted) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < static_cast<rlim_t>(wanted)) {
    // An unprivileged process cannot go past the hard limit: with a hard limit of 4096, asking for
    // 8192 yields 4096. Callers must use the returned value.
    limit.rlim_cur = std::min(static_cast<rlim_t>(wanted), limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  return static_cast<long>(limit.rlim_cur);
}

int stalledConnection(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int size = 4096;
  // Set before connect() so that the small buffer already limits the window offered to the server.
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address))) {
    close(fd);
    return -1;
  }
  // Switched only now, so that connect() above still waits for its result.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

int localPortOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length)) {
    return 0;
  }
  return ntohs(address.sin_port);
}

std::map<int, int> serverSideStates(int serverPort) {
  std::map<int, int> states;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    size_t localColon = local.find(':');
    size_t remoteColon = remote.find(':');
    if (localColon == std::string::npos || remoteColon == std::string::npos) {
      continue;
    }
    // Ports are in hexadecimal: "0100007F:1F90" gives 8080.
    int localPort = std::stoi(local.substr(localColon + 1), nullptr, 16);
    if (localPort != serverPort) continue;
    int remotePort = std::stoi(remote.substr(remoteColon + 1), nullptr, 16);
    if (remotePort == 0) continue;  // the listener
    states[remotePort] = std::stoi(state, nullptr, 16);
  }
  return states;
}

}  // namespace e2e
