#include "platform/posix/socket_table.h"

#include <memory>
#include <vector>

#include "platform/posix/async_select.h"
#include "platform/posix/peer_processes.h"

namespace platform::posix {
namespace {

// Indexed by descriptor: the kernel hands out the lowest free number, so the
// table stays as long as the most sockets open at once, and every socket
// call finds its record without hashing. Records stay where they are when
// the table grows.
using Table = std::vector<std::unique_ptr<SocketRecord>>;

// Kept for the life of the process; descriptors still open at exit are
// closed by the system.
Table& table() {
  static Table* const sockets = new Table;
  return *sockets;
}

bool overlaps(sys::Ipv4Endpoint a, sys::Ipv4Endpoint b) {
  if (a.port != b.port) return false;
  return a.address == b.address || a.address == 0 || b.address == 0;
}

}  // namespace

std::vector<std::unique_ptr<SocketRecord>>& socketRecords() { return table(); }

SocketRecord* findSocket(SOCKET s) {
  if (s >= table().size()) return nullptr;
  return table()[s].get();
}

SocketRecord& addSocket(int fd) {
  Table& sockets = table();
  size_t index = static_cast<size_t>(fd);
  if (index >= sockets.size()) sockets.resize(index + 1);
  sockets[index] = std::make_unique<SocketRecord>();
  sockets[index]->fd = fd;
  return *sockets[index];
}

void removeSocket(SocketRecord& record) {
  int fd = record.fd;
  forgetNamedProcess(record.peerInode);
  stopNotifications(record);
  sys::closeDescriptor(fd);
  table()[static_cast<size_t>(fd)].reset();
}

bool boundElsewhere(const SocketRecord& self, sys::Ipv4Endpoint local) {
  if (local.port == 0) return false;
  for (const auto& entry : table()) {
    if (entry && entry.get() != &self && entry->boundByBind &&
        overlaps(entry->localAddress, local)) {
      return true;
    }
  }
  return false;
}

}  // namespace platform::posix
