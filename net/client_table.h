// The clients by socket: a flat open-addressing table (linear probing), so
// that a notification finds its client in one or two probes of one array,
// with no hash node, list node or extra indirection on the way.
#ifndef QUAYPORT_NET_CLIENT_TABLE_H_
#define QUAYPORT_NET_CLIENT_TABLE_H_

#include <cstddef>
#include <list>
#include <memory>
#include <vector>

#include "platform/platform.h"

namespace quayport {

class bbClient;

class ClientTable {
 public:
  using Position = std::list<std::shared_ptr<bbClient>>::iterator;
  // The socket of a free slot: no socket handle is 0 (platform/platform.h).
  static constexpr SOCKET kFreeSlot = 0;

  struct Entry {
    SOCKET socket = kFreeSlot;
    std::shared_ptr<bbClient> client;
    Position position;  // the client's place in clientList
  };

  // The entry of `socket`, or null.
  const Entry* find(SOCKET socket) const;
  // REQUIRES: socket != kFreeSlot and not in the table.
  void insert(SOCKET socket, std::shared_ptr<bbClient> client,
              Position position);
  // Removes the entry of `socket` when there is one.
  void erase(SOCKET socket);
  size_t size() const { return used_; }

 private:
  size_t home(SOCKET socket) const;
  size_t next(size_t index) const { return (index + 1) & (slots_.size() - 1); }
  void grow();

  // A power of two in size, at most three quarters full: runs stay short
  // (about two probes to find a socket at that load) and 10,000 clients fit
  // in 16,384 slots. The entry's own reference keeps a record that is found
  // valid whatever the list did.
  std::vector<Entry> slots_;
  size_t used_ = 0;
};

}  // namespace quayport

#endif  // QUAYPORT_NET_CLIENT_TABLE_H_
