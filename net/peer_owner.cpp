#include "net/peer_owner.h"

#include <cstddef>
#include <cstring>

namespace quayport {
namespace {

enum class Owner { kSameUser, kOtherUser, kUnknown };

constexpr int kFetchAttempts = 4;
// Room for connections made between asking for the size and the fetch.
constexpr DWORD kSpareRows = 64;

// False once the table named no owner for a live connection: a system that
// does not keep owners (wine's table names none, and takes a long time to
// say so) is not asked again.
bool systemNamesOwners = true;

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

// This process's user: it does not change while the plugin runs.
std::vector<char>& ownUser() {
  static std::vector<char> user = tokenUserOf(GetCurrentProcess());
  return user;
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

}  // namespace

bool PeerOwners::fetchTable() {
  fetched_ = true;
  DWORD size = static_cast<DWORD>(table_.size());
  for (int attempt = 0; attempt < kFetchAttempts; ++attempt) {
    DWORD result =
        GetExtendedTcpTable(table_.empty() ? nullptr : table_.data(), &size,
                            FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    if (result == NO_ERROR) return true;
    if (result != ERROR_INSUFFICIENT_BUFFER) break;
    size += kSpareRows * sizeof(MIB_TCPROW_OWNER_PID);
    table_.resize(size);
  }
  table_.clear();
  return false;
}

bool PeerOwners::findOwner(const sockaddr_in& peer, const sockaddr_in& local,
                           DWORD* pid, bool* established) const {
  if (table_.size() < sizeof(MIB_TCPTABLE_OWNER_PID)) return false;
  const auto* table =
      reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table_.data());
  size_t room = (table_.size() - offsetof(MIB_TCPTABLE_OWNER_PID, table)) /
                sizeof(MIB_TCPROW_OWNER_PID);
  size_t rows = table->dwNumEntries < room ? table->dwNumEntries : room;
  for (size_t i = 0; i < rows; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table->table[i];
    // The peer's end: its local side is our peer, its remote side is us.
    if (row.dwLocalAddr == peer.sin_addr.s_addr &&
        (row.dwLocalPort & 0xffff) == peer.sin_port &&
        row.dwRemoteAddr == local.sin_addr.s_addr &&
        (row.dwRemotePort & 0xffff) == local.sin_port) {
      *pid = row.dwOwningPid;
      *established = row.dwState == MIB_TCP_STATE_ESTAB;
      return true;
    }
  }
  return false;
}

bool PeerOwners::ownedByOtherUser(SOCKET accepted) {
  if (!systemNamesOwners) return false;
  sockaddr_in peer{};
  sockaddr_in local{};
  int peerLength = sizeof(peer);
  int localLength = sizeof(local);
  if (getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &peerLength) ||
      getsockname(accepted, reinterpret_cast<sockaddr*>(&local),
                  &localLength) ||
      peer.sin_family != AF_INET || !isLoopback(peer)) {
    return false;
  }
  DWORD pid = 0;
  bool established = false;
  bool found = fetched_ && findOwner(peer, local, &pid, &established);
  // A connection newer than the table: fetch it again, once per accept.
  if (!found)
    found = fetchTable() && findOwner(peer, local, &pid, &established);
  if (!found) return false;
  if (pid == 0) {
    // No process is pid 0: a live connection without an owner means the
    // system names none (an ended one may simply have lost it).
    if (established) systemNamesOwners = false;
    return false;
  }
  return ownerOf(pid) == Owner::kOtherUser;
}

}  // namespace quayport
