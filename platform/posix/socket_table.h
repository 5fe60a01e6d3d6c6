// The sockets this layer created or accepted, by descriptor.
//
// GUI thread only. A record lives from socket() or accept() to closesocket().
#ifndef QUAYPORT_PLATFORM_POSIX_SOCKET_TABLE_H_
#define QUAYPORT_PLATFORM_POSIX_SOCKET_TABLE_H_

#include <memory>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/sys_net.h"

namespace platform::posix {

struct SocketRecord {
  int fd = -1;

  // WSAAsyncSelect registration; no notifications while window is null.
  HWND window = nullptr;
  UINT message = 0;
  long events = 0;

  bool bound = false;        // has a local address (bind, accept, connect)
  bool boundByBind = false;  // holds `localAddress` against other binds
  sys::Ipv4Endpoint localAddress{0, 0};
  bool listening = false;
  bool connected = false;
  bool exclusiveAddress = false;  // SO_EXCLUSIVEADDRUSE set before bind

  // One notification of each kind until the matching call re-enables it.
  bool acceptPosted = false;  // until accept
  bool readPosted = false;    // until recv
  bool writeArmed = false;    // FD_WRITE due at the next writable moment
  bool streamEnded = false;   // FD_CLOSE posted (or due without FD_CLOSE
                              // selected): nothing more will be posted

  unsigned interest = 0;  // what the poller watches now (sys_poll.h)

  // The other end of the connection as the kernel names it (its account
  // and socket inode), looked up once: at accept, or the first time a TCP
  // table is asked for. The process holding that inode is found off the GUI
  // thread (peer_processes.h).
  bool peerLookedUp = false;
  bool peerFound = false;
  uint32_t peerUid = 0;
  uint64_t peerInode = 0;
  bool peerEstablished = false;
  sys::Ipv4Endpoint peerEnd{0, 0};
  sys::Ipv4Endpoint ownEnd{0, 0};
};

// The record of socket `s`, or null when this layer does not own such a
// socket (never 0, 1 or 2, nor INVALID_SOCKET).
SocketRecord* findSocket(SOCKET s);

// Starts a record for a descriptor just opened or accepted. The reference
// stays valid until removeSocket.
SocketRecord& addSocket(int fd);

// Looks the other end of a connection just accepted up in the kernel (its
// account, in constant time) and begins finding its process, before the
// caller sees the socket.
void lookUpPeerAtAccept(SocketRecord& accepted);

// Stops watching the socket, closes its descriptor and forgets the record.
// Notifications already queued for it stay queued.
void removeSocket(SocketRecord& record);

// Calls visit(record) for every socket, in descriptor order.
template <typename Visit>
void forEachSocket(Visit visit);

// True when another socket of this process holds `local` by bind: same port,
// and the same address or a wildcard on either side.
bool boundElsewhere(const SocketRecord& self, sys::Ipv4Endpoint local);

// The records by descriptor (for forEachSocket).
std::vector<std::unique_ptr<SocketRecord>>& socketRecords();

template <typename Visit>
void forEachSocket(Visit visit) {
  for (auto& entry : socketRecords()) {
    if (entry) visit(*entry);
  }
}

}  // namespace platform::posix

#endif  // QUAYPORT_PLATFORM_POSIX_SOCKET_TABLE_H_
