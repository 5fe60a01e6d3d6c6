// A loopback port that was free a moment ago, for tests whose plugin must
// listen somewhere of their own: a bind line's port 0 is no port (it falls
// back to the port setting), so the system is asked here instead.
#ifndef QUAYPORT_TESTS_UNIT_FREE_PORT_H_
#define QUAYPORT_TESTS_UNIT_FREE_PORT_H_

#include <string>

#include "platform/platform.h"

namespace quayport {

inline int freeLoopbackPort() {
  WSADATA data;
  WSAStartup(MAKEWORD(1, 1), &data);
  SOCKET probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(address);
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) !=
          0 ||
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    closesocket(probe);
    return 0;
  }
  closesocket(probe);
  return ntohs(address.sin_port);
}

// "127.0.0.1:PORT" for a bind line, with such a port.
inline std::string freeLoopbackEndpoint() {
  return "127.0.0.1:" + std::to_string(freeLoopbackPort());
}

}  // namespace quayport

#endif  // QUAYPORT_TESTS_UNIT_FREE_PORT_H_
