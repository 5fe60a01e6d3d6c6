// gethostbyname and the byte-order helpers.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/sys_net.h"
#include "platform/posix/winsock_internal.h"

namespace {

// The storage behind the hostent that gethostbyname returns; it stays valid
// until the thread's next call.
struct HostEntryStorage {
  std::string name;
  std::vector<in_addr> addresses;
  // Points into `addresses` and ends with a null pointer, so it must be rebuilt whenever that
  // vector changes.
  std::vector<char*> addressPointers;
  char* aliases[1] = {nullptr};
  hostent entry{};
};

// One per thread, so a lookup on one thread does not overwrite a result another is still reading.
thread_local HostEntryStorage hostStorage;

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

}  // namespace

hostent* gethostbyname(const char* name) {
  if (!platform::posix::winsockStarted()) {
    platform::posix::setLastError(WSANOTINITIALISED);
    return nullptr;
  }
  // As on Windows, no name (or an empty one) means this machine.
  std::string query =
      (name && name[0]) ? name : platform::posix::sys::localHostName();
  std::string canonical;
  std::vector<uint32_t> addresses;
  if (query.empty() || !platform::posix::sys::resolveIpv4(
                           query.c_str(), &canonical, &addresses)) {
    platform::posix::setLastError(WSAHOST_NOT_FOUND);
    return nullptr;
  }
  // Touched only after the lookup succeeded; a failed call leaves the thread's previous result
  // intact.
  HostEntryStorage& storage = hostStorage;
  storage.name = canonical;
  storage.addresses.clear();
  for (uint32_t address : addresses) {
    storage.addresses.push_back(in_addr{htonl(address)});
  }
  storage.addressPointers.clear();
  // Pointers are taken in a second pass because push_back can move the elements while the vector
  // still grows.
  for (in_addr& address : storage.addresses) {
    storage.addressPointers.push_back(reinterpret_cast<char*>(&address));
  }
  storage.addressPointers.push_back(nullptr);
  storage.entry.h_name = &storage.name[0];
  storage.entry.h_aliases = storage.aliases;
  storage.entry.h_addrtype = AF_INET;
  storage.entry.h_length = sizeof(in_addr);
  storage.entry.h_addr_list = storage.addressPointers.data();
  return &storage.entry;
}

u_short htons(u_short value) {
  // Swapping twice restores the value, which lets ntohs reuse this. On a little-endian machine
  // 0x6289 (25225) becomes 0x8962.
  return kLittleEndian ? __builtin_bswap16(value) : value;
}

u_short ntohs(u_short value) { return htons(value); }

uint32_t htonl(uint32_t value) {
  return kLittleEndian ? __builtin_bswap32(value) : value;
}

uint32_t ntohl(uint32_t value) { return htonl(value); }
