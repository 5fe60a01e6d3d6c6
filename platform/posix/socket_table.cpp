#include "platform/posix/socket_table.h"

#include <climits>
#include <memory>
#include <unordered_map>

#include "platform/posix/async_select.h"

namespace platform::posix {
namespace {

using Table = std::unordered_map<int, std::unique_ptr<SocketRecord>>;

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

SocketRecord* findSocket(SOCKET s) {
  if (s > static_cast<SOCKET>(INT_MAX)) return nullptr;
  auto found = table().find(static_cast<int>(s));
  return found == table().end() ? nullptr : found->second.get();
}

SocketRecord& addSocket(int fd) {
  auto record = std::make_unique<SocketRecord>();
  record->fd = fd;
  SocketRecord& added = *record;
  table()[fd] = std::move(record);
  return added;
}

void removeSocket(SocketRecord& record) {
  int fd = record.fd;
  stopNotifications(record);
  sys::closeDescriptor(fd);
  table().erase(fd);
}

bool boundElsewhere(const SocketRecord& self, sys::Ipv4Endpoint local) {
  if (local.port == 0) return false;
  for (const auto& entry : table()) {
    const SocketRecord& other = *entry.second;
    if (&other != &self && other.boundByBind &&
        overlaps(other.localAddress, local)) {
      return true;
    }
  }
  return false;
}

}  // namespace platform::posix
