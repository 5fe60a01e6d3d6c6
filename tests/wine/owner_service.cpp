// quaywine-owners: tells the TCP table stand-in under wine
// (tests/wine/tcp_table_standin.cpp) who owns the other end of each loopback
// connection of the wine processes. Wine's own table names no owning
// process (every row carries pid 0); the kernel names each socket's account
// and, through a walk over the processes' descriptors, its process.
//
// usage: quaywine-owners WINESERVER-PID PORT-FILE
// Listens on 127.0.0.1 (a free port, written to PORT-FILE) and answers each
// connection once, then closes it: "uid U" (the wineserver's account), one
// line "LOCAL-ADDRESS LOCAL-PORT REMOTE-ADDRESS REMOTE-PORT ESTABLISHED UID
// PID" for the peer's end of each connection the wineserver holds
// (addresses in network byte order, ports in host byte order, decimal), and
// "end". Only the connections to a port that a wine process listens on are
// told: the plugin asks about its clients only. A test fixture of the wine
// suite; ends with the wineserver.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/posix/sys_tcp_table.h"

namespace {

using platform::posix::sys::TcpConnection;
using Ends = std::tuple<uint32_t, uint16_t, uint32_t, uint16_t>;

// The socket inodes of process `pid`.
std::set<uint64_t> socketsOf(pid_t pid) {
  std::set<uint64_t> inodes;
  std::string directory = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = opendir(directory.c_str());
  if (!listing) return inodes;
  while (dirent* entry = readdir(listing)) {
    std::string link = directory + "/" + entry->d_name;
    char target[64];
    ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    target[length] = 0;
    unsigned long long inode = 0;
    if (std::sscanf(target, "socket:[%llu]", &inode) == 1) inodes.insert(inode);
  }
  closedir(listing);
  return inodes;
}

bool isLoopback(uint32_t networkOrder) {
  return (ntohl(networkOrder) >> 24) == 127;
}

std::string answer(pid_t wineserver) {
  struct stat status {};
  std::string path = "/proc/" + std::to_string(wineserver);
  if (stat(path.c_str(), &status) != 0) return "end\n";
  std::string text = "uid " + std::to_string(status.st_uid) + "\n";
  std::set<uint64_t> held = socketsOf(wineserver);
  // Only the connections to the ports the wine processes listen on: the
  // kernel filters them, so an answer costs what the suite's connections
  // cost, not what a busy machine's every connection would.
  std::vector<TcpConnection> listeners;
  platform::posix::sys::listTcpListeners(&listeners);
  std::vector<uint16_t> ports;
  for (const TcpConnection& l : listeners) {
    if (held.count(l.inode) != 0) ports.push_back(l.localPort);
  }
  std::vector<TcpConnection> connections;
  platform::posix::sys::listTcpConnectionsAt(ports, &connections);
  std::map<Ends, const TcpConnection*> byEnds;
  for (const TcpConnection& c : connections) {
    byEnds[Ends{c.localAddress, c.localPort, c.remoteAddress, c.remotePort}] =
        &c;
  }
  std::vector<const TcpConnection*> peers;
  for (const TcpConnection& c : connections) {
    if (held.count(c.inode) == 0 || !isLoopback(c.remoteAddress)) continue;
    auto peer = byEnds.find(
        Ends{c.remoteAddress, c.remotePort, c.localAddress, c.localPort});
    if (peer != byEnds.end()) peers.push_back(peer->second);
  }
  std::vector<uint64_t> inodes;
  for (const TcpConnection* peer : peers) inodes.push_back(peer->inode);
  std::vector<uint32_t> pids = platform::posix::sys::processesHolding(inodes);
  for (size_t i = 0; i < peers.size(); ++i) {
    const TcpConnection& p = *peers[i];
    text += std::to_string(p.localAddress) + " " + std::to_string(p.localPort) +
            " " + std::to_string(p.remoteAddress) + " " +
            std::to_string(p.remotePort) + " " + (p.established ? "1 " : "0 ") +
            std::to_string(p.uid) + " " + std::to_string(pids[i]) + "\n";
  }
  return text + "end\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quaywine-owners WINESERVER-PID PORT-FILE\n");
    return 2;
  }
  pid_t wineserver = static_cast<pid_t>(std::atol(argv[1]));
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 ||
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
          0 ||
      listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) !=
          0) {
    std::perror("quaywine-owners");
    return 1;
  }
  std::string portFile = argv[2];
  std::string partial = portFile + ".part";
  std::FILE* out = std::fopen(partial.c_str(), "w");
  if (!out) return 1;
  std::fprintf(out, "%u\n", ntohs(address.sin_port));
  std::fclose(out);
  std::rename(partial.c_str(), portFile.c_str());
  for (;;) {
    int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    if (kill(wineserver, 0) != 0) return 0;
    std::string text = answer(wineserver);
    for (size_t sent = 0; sent < text.size();) {
      ssize_t count = send(connection, text.data() + sent, text.size() - sent,
                           MSG_NOSIGNAL);
      if (count <= 0) break;
      sent += static_cast<size_t>(count);
    }
    close(connection);
  }
}
