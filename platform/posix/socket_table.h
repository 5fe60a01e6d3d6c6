// The sockets this layer created or accepted, by descriptor.
//
// GUI thread only. A record lives from socket() or accept() to closesocket().
#ifndef QUAYPORT_PLATFORM_POSIX_SOCKET_TABLE_H_
#define QUAYPORT_PLATFORM_POSIX_SOCKET_TABLE_H_

#include <cstdint>
#include <deque>

#include "platform/platform.h"
#include "platform/posix/sys_net.h"

namespace platform::posix {

// Kept small: the layer holds one for every socket, so at 10,000 clients
// each byte here is 10 KB.
struct SocketRecord {
  int fd = -1;  // -1: a free place in the table
  UINT message = 0;

  // WSAAsyncSelect registration; no notifications while window is null.
  HWND window = nullptr;
  long events = 0;

  sys::Ipv4Endpoint localAddress{0, 0};

  bool bound : 1;        // has a local address (bind, accept, connect)
  bool boundByBind : 1;  // holds `localAddress` against other binds
  bool listening : 1;
  bool connected : 1;
  bool exclusiveAddress : 1;  // SO_EXCLUSIVEADDRUSE set before bind

  // One notification of each kind until the matching call re-enables it.
  bool acceptPosted : 1;  // until accept
  bool readPosted : 1;    // until recv
  bool writeArmed : 1;    // FD_WRITE due at the next writable moment
  bool streamEnded : 1;   // FD_CLOSE posted (or due without FD_CLOSE
                          // selected): nothing more will be posted

  bool watched : 1;     // registered with the poller (sys_poll.h)
  bool endingSeen : 1;  // the poller reported the peer's close, a hang-up
                        // or an error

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

  SocketRecord()
      : bound(false),
        boundByBind(false),
        listening(false),
        connected(false),
        exclusiveAddress(false),
        acceptPosted(false),
        readPosted(false),
        writeArmed(false),
        streamEnded(false),
        watched(false),
        endingSeen(false) {}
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

// The records by descriptor, free places included (for forEachSocket). A
// deque: records stay where they are when it grows at the end.
std::deque<SocketRecord>& socketRecords();

template <typename Visit>
void forEachSocket(Visit visit) {
  for (SocketRecord& record : socketRecords()) {
    if (record.fd >= 0) visit(record);
  }
}

}  // namespace platform::posix

#endif  // QUAYPORT_PLATFORM_POSIX_SOCKET_TABLE_H_
