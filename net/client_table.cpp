#include "net/client_table.h"

#include <cstdint>
#include <utility>

namespace quayport {

size_t ClientTable::home(SOCKET socket) const {
  // Fibonacci hashing: socket numbers come in runs (descriptors, or Windows
  // handles that step by 4); the multiply spreads them over the table.
  uint64_t mixed = static_cast<uint64_t>(socket) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(mixed >> 32) & (slots_.size() - 1);
}

const ClientTable::Entry* ClientTable::find(SOCKET socket) const {
  if (slots_.empty() || socket == kFreeSlot) return nullptr;
  for (size_t i = home(socket);; i = next(i)) {
    const Entry& entry = slots_[i];
    if (entry.socket == socket) return &entry;
    if (entry.socket == kFreeSlot) return nullptr;
  }
}

void ClientTable::insert(SOCKET socket, std::shared_ptr<bbClient> client,
                         Position position) {
  if (4 * (used_ + 1) > 3 * slots_.size()) grow();
  size_t i = home(socket);
  while (slots_[i].socket != kFreeSlot) i = next(i);
  slots_[i] = Entry{socket, std::move(client), position};
  ++used_;
}

void ClientTable::erase(SOCKET socket) {
  if (slots_.empty() || socket == kFreeSlot) return;
  size_t hole = home(socket);
  while (slots_[hole].socket != socket) {
    if (slots_[hole].socket == kFreeSlot) return;
    hole = next(hole);
  }
  slots_[hole] = Entry();
  --used_;
  // Moves back the entries after the hole that could not sit in their home
  // slot because of it, so that every probe run stays unbroken.
  for (size_t i = next(hole); slots_[i].socket != kFreeSlot; i = next(i)) {
    size_t wanted = home(slots_[i].socket);
    bool reachable = hole <= i ? (wanted <= hole || wanted > i)
                               : (wanted <= hole && wanted > i);
    if (!reachable) continue;
    slots_[hole] = std::move(slots_[i]);
    slots_[i] = Entry();
    hole = i;
  }
}

void ClientTable::grow() {
  std::vector<Entry> old(slots_.empty() ? 64 : 2 * slots_.size());
  old.swap(slots_);
  used_ = 0;
  for (Entry& entry : old) {
    if (entry.socket != kFreeSlot) {
      insert(entry.socket, std::move(entry.client), entry.position);
    }
  }
}

}  // namespace quayport
