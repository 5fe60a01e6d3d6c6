#include "net/peer_owner.h"

#include <cstddef>
#include <cstring>

#include "net/runtime.h"
#include "net/state.h"

namespace quayport {
namespace {

PeerOwnerState& peerOwnerState() { return netRuntime().peerOwners; }

enum class Owner { kSameUser, kOtherUser, kUnknown };

bool isLoopback(const sockaddr_in& address) {
  return (ntohl(address.sin_addr.s_addr) >> 24) == 127;
}

// The user (SID) of a process's token, as bytes; empty when it cannot be
// had.
std::vector<char> tokenUserOf(HANDLE process) {
  std::vector<char> user;
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return user;
  DWORD needed = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  if (needed > 0) {
    user.resize(needed);
    if (!GetTokenInformation(token, TokenUser, user.data(), needed, &needed)) {
      user.clear();
    }
  }
  CloseHandle(token);
  return user;
}

PSID sidOf(std::vector<char>& tokenUser) {
  return reinterpret_cast<TOKEN_USER*>(tokenUser.data())->User.Sid;
}

// This process's user, read at the first question.
std::vector<char>& ownUser() {
  if (!peerOwnerState().ownUserRead) {
    peerOwnerState().ownUser = tokenUserOf(GetCurrentProcess());
    peerOwnerState().ownUserRead = true;
  }
  return peerOwnerState().ownUser;
}

Owner ownerOf(DWORD pid) {
  std::vector<char>& own = ownUser();
  if (own.empty()) return Owner::kUnknown;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) {
    // A process of another user may not be opened at all; one that has
    // ended (or that the system does not name) tells nothing.
    return GetLastError() == ERROR_ACCESS_DENIED ? Owner::kOtherUser
                                                 : Owner::kUnknown;
  }
  std::vector<char> peer = tokenUserOf(process);
  CloseHandle(process);
  if (peer.empty()) return Owner::kOtherUser;
  return EqualSid(sidOf(own), sidOf(peer)) ? Owner::kSameUser
                                           : Owner::kOtherUser;
}

#ifdef _WIN32
constexpr int kFetchAttempts = 4;
// Room for connections made between asking for the size and the fetch: at
// least this many rows, and half as much again as the table needed. A busy
// machine's table grows by hundreds of rows while one is fetched; a fixed
// margin ran out of attempts, and the lookup then named no process.
constexpr DWORD kSpareRows = 64;

// The system's table of connections of class `tableClass` into `table`.
bool fetchTcpTable(TCP_TABLE_CLASS tableClass, size_t rowSize,
                   std::vector<char>* table) {
  DWORD size = static_cast<DWORD>(table->size());
  for (int attempt = 0; attempt < kFetchAttempts; ++attempt) {
    DWORD result = GetExtendedTcpTable(table->empty() ? nullptr : table->data(),
                                       &size, FALSE, AF_INET, tableClass, 0);
    if (result == NO_ERROR) return true;
    if (result != ERROR_INSUFFICIENT_BUFFER) break;
    size += size / 2 + static_cast<DWORD>(kSpareRows * rowSize);
    table->resize(size);
  }
  table->clear();
  return false;
}

#endif  // _WIN32

// The two ends of a connection; false when it is not on loopback.
bool loopbackEnds(SOCKET connection, sockaddr_in* peer, sockaddr_in* local) {
  int peerLength = sizeof(*peer);
  int localLength = sizeof(*local);
  return getpeername(connection, reinterpret_cast<sockaddr*>(peer),
                     &peerLength) == 0 &&
         getsockname(connection, reinterpret_cast<sockaddr*>(local),
                     &localLength) == 0 &&
         peer->sin_family == AF_INET && isLoopback(*peer);
}

#ifdef _WIN32
// The row of the table in `bytes` for the peer's end of the connection from
// `peer` to `local`, or null.
template <typename Table, typename Row>
const Row* peerRow(const std::vector<char>& bytes, const sockaddr_in& peer,
                   const sockaddr_in& local) {
  if (bytes.size() < sizeof(Table)) return nullptr;
  const auto* table = reinterpret_cast<const Table*>(bytes.data());
  size_t room = (bytes.size() - offsetof(Table, table)) / sizeof(Row);
  size_t rows = table->dwNumEntries < room ? table->dwNumEntries : room;
  for (size_t i = 0; i < rows; ++i) {
    const Row& row = table->table[i];
    // The peer's end: its local side is our peer, its remote side is us.
    if (row.dwLocalAddr == peer.sin_addr.s_addr &&
        (row.dwLocalPort & 0xffff) == peer.sin_port &&
        row.dwRemoteAddr == local.sin_addr.s_addr &&
        (row.dwRemotePort & 0xffff) == local.sin_port) {
      return &row;
    }
  }
  return nullptr;
}

#endif  // _WIN32

}  // namespace

bool PeerOwners::findOwner(SOCKET accepted, const sockaddr_in& peer,
                           DWORD* pid) {
#ifdef _WIN32
  sockaddr_in local{};
  int localLength = sizeof(local);
  if (getsockname(accepted, reinterpret_cast<sockaddr*>(&local),
                  &localLength) != 0) {
    return false;
  }
  // Fetched once: the batch's connections were all accepted before it.
  if (!fetched_) {
    fetched_ = true;
    fetchTcpTable(TCP_TABLE_OWNER_PID_CONNECTIONS, sizeof(MIB_TCPROW_OWNER_PID),
                  &table_);
  }
  const auto* row = peerRow<MIB_TCPTABLE_OWNER_PID, MIB_TCPROW_OWNER_PID>(
      table_, peer, local);
  if (!row) return false;
  *pid = row->dwOwningPid;
  return true;
#else
  // The layer looked the connection up by its two ends at the accept.
  (void)peer;
  MIB_TCPROW_OWNER_PID row{};
  if (!platform::peerAccountRow(accepted, &row)) return false;
  *pid = row.dwOwningPid;
  return true;
#endif
}

bool PeerOwners::mayBecomeClient(SOCKET accepted) {
  sockaddr_in peer{};
  int peerLength = sizeof(peer);
  // A connection whose other end cannot be told (reset before the accept)
  // is gone, or could be anyone's.
  if (getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &peerLength) !=
          0 ||
      peer.sin_family != AF_INET) {
    return false;
  }
  // A peer on another interface is another machine's, whose processes no
  // table names; whether it may connect at all is the endpoint's setting.
  if (!isLoopback(peer)) return true;
  DWORD pid = 0;
  // No row (the peer's end has gone), no owner (pid 0 is no process), or
  // no local end to find the row by: the owner cannot be named, so the
  // peer is refused. Nothing remembers this: the next connection is asked
  // about in the same way.
  if (!findOwner(accepted, peer, &pid) || pid == 0) return false;
  return ownerOf(pid) == Owner::kSameUser;
}

DWORD peerProcessOf(SOCKET connection) {
  sockaddr_in peer{};
  sockaddr_in local{};
  if (!loopbackEnds(connection, &peer, &local)) return 0;
#ifdef _WIN32
  std::vector<char> table;
  if (!fetchTcpTable(TCP_TABLE_OWNER_MODULE_CONNECTIONS,
                     sizeof(MIB_TCPROW_OWNER_MODULE), &table)) {
    return 0;
  }
  const auto* row = peerRow<MIB_TCPTABLE_OWNER_MODULE, MIB_TCPROW_OWNER_MODULE>(
      table, peer, local);
  return row ? row->dwOwningPid : 0;
#else
  return platform::peerProcessId(connection);
#endif
}

void awaitPeerProcess(const ClientRef& client) {
#ifdef _WIN32
  (void)client;
#else
  PeerOwnerState& state = peerOwnerState();
  // Asked for before the question below: a walk that ends after the
  // question posts its message all the same.
  if (!state.layerPosts && eventWindow() != nullptr) {
    platform::postWhenPeersNamed(eventWindow(), kPeerNamedMessage);
    state.layerPosts = true;
  }
  if (!state.layerPosts || !platform::peerProcessPending(client->socket)) {
    return;
  }
  holdReads(*client);
  state.waiting.push_back({client, platform::tickCount()});
#endif
}

void peerProcessesNamed() {
  std::vector<PeerOwnerState::Waiting>& waiting = peerOwnerState().waiting;
  if (waiting.empty()) return;
  DWORD now = platform::tickCount();
  std::vector<ClientRef> ready;
  for (auto entry = waiting.begin(); entry != waiting.end();) {
    const bbClient& client = *entry->client;
    bool done = client.life != ClientLife::kListed ||
                now - entry->since >= kPeerNamingWaitMillis;
#ifndef _WIN32
    done = done || !platform::peerProcessPending(client.socket);
#endif
    if (!done) {
      ++entry;
      continue;
    }
    ready.push_back(entry->client);
    entry = waiting.erase(entry);
  }
  // Taken out of the list first: what releaseReads posts is handled later.
  for (const ClientRef& client : ready) releaseReads(*client);
}

void forgetPeerOwners() {
#ifndef _WIN32
  if (peerOwnerState().layerPosts) platform::postWhenPeersNamed(nullptr, 0);
#endif
  peerOwnerState().layerPosts = false;
  peerOwnerState().waiting.clear();
}

}  // namespace quayport
