// Processes, their users and the owners of TCP connections (see
// platform.h): the accounts come from /proc, the other end of each
// connection from the kernel's socket diagnostics
// (platform/posix/sys_tcp_table.h), its process from a walk off the GUI
// thread (platform/posix/peer_processes.h).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/peer_processes.h"
#include "platform/posix/socket_table.h"
#include "platform/posix/sys_net.h"
#include "platform/posix/sys_tcp_table.h"

namespace {

// Names the Unix account behind a process or a TCP connection in the shape of the Windows security
// calls. A caller takes an owner from GetExtendedTcpTable, passes it to OpenProcess, opens the
// token, reads its SID with GetTokenInformation and compares SIDs with EqualSid. Process and token
// handles are alike, a heap-allocated uid that CloseHandle frees. For the PID class the owner is a
// flagged uid, which OpenProcess unpacks without looking in /proc; for the module class it is a
// process id. The handle calls leave their error in this per-thread value and do not reset it on
// success, while GetExtendedTcpTable returns its error directly.
thread_local DWORD lastError = ERROR_SUCCESS;

// All bits set, as in Windows' pseudo handle. It points to no AccountHandle, so it must be
// compared for and never dereferenced or deleted.
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(~uintptr_t{0});

// What a process or token handle stands for: the account it runs as.
struct AccountHandle {
  uint32_t uid;
};

// A SID of the form S-1-22-1-UID, as Unix accounts are named in Windows
// networks.
struct AccountSid {
  BYTE revision = 1;
  BYTE subAuthorityCount = 2;
  BYTE authority[6] = {0, 0, 0, 0, 0, 22};
  DWORD subAuthority[2] = {1, 0};
};

BOOL fail(DWORD error) {
  lastError = error;
  return FALSE;
}

// Fails only for null. Any value but null and the pseudo handle is read as an AccountHandle, so it
// must come from OpenProcess or OpenProcessToken and not have been closed yet.
bool accountOf(HANDLE handle, uint32_t* uid) {
  if (handle == kCurrentProcess) {
    *uid = static_cast<uint32_t>(geteuid());
    return true;
  }
  if (handle == nullptr) return false;
  *uid = static_cast<AccountHandle*>(handle)->uid;
  return true;
}

}  // namespace

DWORD GetLastError() { return lastError; }

// No module is ever found, so code that probes for an optional function gets null here and the
// reason from GetLastError.
HMODULE GetModuleHandleA(LPCSTR) {
  lastError = ERROR_MOD_NOT_FOUND;
  return nullptr;
}

FARPROC GetProcAddress(HMODULE, LPCSTR) {
  lastError = ERROR_PROC_NOT_FOUND;
  return nullptr;
}

HANDLE GetCurrentProcess() { return kCurrentProcess; }

// The access rights and the inherit flag are ignored. The caller owns the result and must pass it
// to CloseHandle.
HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
  uint32_t uid = 0;
  if (processId & kOwnerAccountFlag) {
    uid = processId & ~kOwnerAccountFlag;
  } else {
    struct stat status;
    std::string path = "/proc/" + std::to_string(processId);
    // The owner of the /proc directory stands for the process's account. A process that has ended
    // has no directory and gives the same error as id 0.
    if (processId == 0 || stat(path.c_str(), &status) != 0) {
      lastError = ERROR_INVALID_PARAMETER;
      return nullptr;
    }
    uid = static_cast<uint32_t>(status.st_uid);
  }
  return new AccountHandle{uid};
}

BOOL OpenProcessToken(HANDLE process, DWORD, HANDLE* token) {
  uint32_t uid;
  if (!token || !accountOf(process, &uid)) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  *token = new AccountHandle{uid};
  return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass,
                         void* buffer, DWORD size, DWORD* returned) {
  uint32_t uid;
  // accountOf would accept the pseudo handle, but that names a process and not a token, so it is
  // refused here first.
  if (infoClass != TokenUser || !returned || token == kCurrentProcess ||
      !accountOf(token, &uid)) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  struct Layout {
    TOKEN_USER user;
    AccountSid sid;
  };
  *returned = sizeof(Layout);
  // The needed size is already stored, so a caller can ask with a null buffer, allocate that much
  // and call again.
  if (!buffer || size < sizeof(Layout)) return fail(ERROR_INSUFFICIENT_BUFFER);
  auto* layout = new (buffer) Layout{};
  layout->sid.subAuthority[1] = uid;
  // The SID lies in the caller's buffer right behind the TOKEN_USER, so this pointer is good only
  // while that buffer lives, and a byte copy of the buffer would still point into the first one.
  layout->user.User.Sid = &layout->sid;
  return TRUE;
}

// Compares a fixed 16 bytes (1 + 1 + 6 + 2 * 4) whatever subAuthorityCount says, so both SIDs must
// have the AccountSid layout. Uids 1000 and 1001 differ only in the last four.
BOOL EqualSid(PSID first, PSID second) {
  if (!first || !second) return FALSE;
  return std::memcmp(first, second, sizeof(AccountSid)) == 0;
}

BOOL CloseHandle(HANDLE handle) {
  if (handle == kCurrentProcess) return TRUE;
  if (handle == nullptr) return fail(ERROR_INVALID_PARAMETER);
  delete static_cast<AccountHandle*>(handle);
  return TRUE;
}

namespace {

// Copies `rows` into the caller's table of `Table` rows.
template <typename Table, typename Row>
DWORD fillTable(const std::vector<Row>& rows, void* table, DWORD* size) {
  // Counts from the first row's offset, so an empty table needs just the header. With a 4-byte
  // header and 24-byte rows, 3 rows need 4 + 72 = 76 bytes.
  DWORD needed =
      static_cast<DWORD>(offsetof(Table, table) + rows.size() * sizeof(Row));
  if (!table || *size < needed) {
    *size = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  auto* out = static_cast<Table*>(table);
  out->dwNumEntries = static_cast<DWORD>(rows.size());
  if (!rows.empty()) {
    std::memcpy(out->table, rows.data(), rows.size() * sizeof(Row));
  }
  *size = needed;
  return NO_ERROR;
}

// The other end of `record`'s connection, looked up once.
void lookUpPeer(platform::posix::SocketRecord& record) {
  namespace sys = platform::posix::sys;
  if (record.peerLookedUp) return;
  record.peerLookedUp = true;
  sys::Ipv4Endpoint local{0, 0};
  sys::Ipv4Endpoint peer{0, 0};
  int osError = 0;
  if (!record.connected || record.listening ||
      !sys::localEndpoint(record.fd, &local, &osError) ||
      !sys::peerEndpoint(record.fd, &peer, &osError)) {
    return;
  }
  sys::TcpConnection found{};
  // The peer's end: its local side is our peer, its remote side is us.
  if (!sys::findTcpConnection(htonl(peer.address), peer.port,
                              htonl(local.address), local.port, &found)) {
    return;
  }
  record.peerFound = true;
  record.peerUid = found.uid;
  record.peerInode = found.inode;
  record.peerEstablished = found.established;
  record.peerEnd = peer;
  record.ownEnd = local;
}

// How long the GUI thread waits, at most, for a walk begun at accept that
// has not ended (a prompt is about to open): a peer not named by then counts
// as unnamed (0), with the others the system does not name.
constexpr std::chrono::milliseconds kNamingPatience{250};

// The PID class names each peer's account, the MODULE class its process.
enum class Owners { kAccount, kProcess };

// The row of the other end of `record`'s connection, without its owner;
// false when it has none.
template <typename Row>
bool peerRow(platform::posix::SocketRecord& record, Row* row) {
  lookUpPeer(record);
  if (!record.peerFound) return false;
  *row = Row{};
  row->dwState = record.peerEstablished ? MIB_TCP_STATE_ESTAB : 0;
  row->dwLocalAddr = htonl(record.peerEnd.address);
  row->dwLocalPort = htons(record.peerEnd.port);
  row->dwRemoteAddr = htonl(record.ownEnd.address);
  row->dwRemotePort = htons(record.ownEnd.port);
  return true;
}

DWORD accountOwner(const platform::posix::SocketRecord& record) {
  return kOwnerAccountFlag | (record.peerUid & ~kOwnerAccountFlag);
}

// The other ends of this process's connections, which the layer looks up in
// constant time each (at accept), instead of every connection of the
// machine.
template <typename Row>
std::vector<Row> peerRows(Owners owners) {
  std::vector<Row> rows;
  auto deadline = std::chrono::steady_clock::now() + kNamingPatience;
  platform::posix::forEachSocket([&](platform::posix::SocketRecord& record) {
    Row row{};
    if (!peerRow(record, &row)) return;
    if (owners == Owners::kAccount) {
      row.dwOwningPid = accountOwner(record);
    } else {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() < 0) left = std::chrono::milliseconds(0);
      row.dwOwningPid = platform::posix::namedProcess(record.peerInode, left);
    }
    rows.push_back(row);
  });
  return rows;
}

}  // namespace

namespace platform::posix {

void lookUpPeerAtAccept(SocketRecord& accepted) {
  lookUpPeer(accepted);
  beginNamingProcess(accepted.peerInode);
}

}  // namespace platform::posix

namespace platform {

bool peerAccountRow(SOCKET connection, MIB_TCPROW_OWNER_PID* row) {
  posix::SocketRecord* record = posix::findSocket(connection);
  if (record == nullptr || !peerRow(*record, row)) return false;
  row->dwOwningPid = accountOwner(*record);
  return true;
}

DWORD peerProcessId(SOCKET connection) {
  posix::SocketRecord* record = posix::findSocket(connection);
  MIB_TCPROW_OWNER_MODULE row{};
  if (record == nullptr || !peerRow(*record, &row)) return 0;
  return posix::namedProcess(record->peerInode, std::chrono::milliseconds(0));
}

bool peerProcessPending(SOCKET connection) {
  posix::SocketRecord* record = posix::findSocket(connection);
  return record != nullptr && posix::namingProcess(record->peerInode);
}

void postWhenPeersNamed(HWND window, UINT message) {
  posix::postWhenNamed(window, message);
}

}  // namespace platform

DWORD GetExtendedTcpTable(void* table, DWORD* size, BOOL, ULONG family,
                          TCP_TABLE_CLASS tableClass, ULONG) {
  if (!size || family != AF_INET) return ERROR_INVALID_PARAMETER;
  if (tableClass == TCP_TABLE_OWNER_PID_CONNECTIONS) {
    return fillTable<MIB_TCPTABLE_OWNER_PID>(
        peerRows<MIB_TCPROW_OWNER_PID>(Owners::kAccount), table, size);
  }
  if (tableClass == TCP_TABLE_OWNER_MODULE_CONNECTIONS) {
    return fillTable<MIB_TCPTABLE_OWNER_MODULE>(
        peerRows<MIB_TCPROW_OWNER_MODULE>(Owners::kProcess), table, size);
  }
  return ERROR_INVALID_PARAMETER;
}
