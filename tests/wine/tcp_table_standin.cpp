// A stand-in for iphlpapi.dll in the wine suite (tests/wine/README.md):
// wine's TCP table names no owning process, so this GetExtendedTcpTable asks
// the Linux service quaywine-owners (tests/wine/owner_service.cpp, its port
// in QUAYPORT_OWNER_SERVICE) who owns the other end of each loopback
// connection of the wine processes, and answers with:
//  - TCP_TABLE_OWNER_PID_CONNECTIONS: this process's pid where the other end
//    runs as the wineserver's account (so OpenProcess and its token name this
//    account, as Windows would for a process of the same user), and 0 where
//    it runs as another account (a process the plugin cannot name);
//  - TCP_TABLE_OWNER_MODULE_CONNECTIONS: the Linux pid of the process that
//    holds the other end (only told apart by the plugin, never opened).
// Copied into the test prefix's system32 by scripts/e2e-wine and loaded by
// the hosts only, through WINEDLLOVERRIDES=iphlpapi=n,b.
// wsock32 imports ten more functions of iphlpapi for WsControl, which no
// program of the suite calls: they answer ERROR_NOT_SUPPORTED.
//
// Winsock 2 before <windows.h>, and the TCP table's types after both.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct OwnedEnd {
  DWORD localAddress;  // network byte order
  DWORD localPort;     // host byte order
  DWORD remoteAddress;
  DWORD remotePort;
  bool established;
  unsigned long uid;
  unsigned long pid;
};

// The service's answer, or false when it cannot be had.
bool askService(unsigned long* ownUid, std::vector<OwnedEnd>* ends) {
  char port[16] = {0};
  if (GetEnvironmentVariableA("QUAYPORT_OWNER_SERVICE", port, sizeof port) ==
      0) {
    return false;
  }
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string text;
  if (s != INVALID_SOCKET &&
      connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    char buffer[4096];
    for (int count; (count = recv(s, buffer, sizeof buffer, 0)) > 0;) {
      text.append(buffer, static_cast<size_t>(count));
    }
  }
  if (s != INVALID_SOCKET) closesocket(s);
  WSACleanup();
  size_t line = 0;
  bool ended = false;
  while (line < text.size()) {
    size_t next = text.find('\n', line);
    if (next == std::string::npos) break;
    std::string one = text.substr(line, next - line);
    line = next + 1;
    OwnedEnd end{};
    int established = 0;
    if (one == "end") {
      ended = true;
    } else if (std::sscanf(one.c_str(), "uid %lu", ownUid) == 1) {
    } else if (std::sscanf(one.c_str(), "%lu %lu %lu %lu %d %lu %lu",
                           &end.localAddress, &end.localPort,
                           &end.remoteAddress, &end.remotePort, &established,
                           &end.uid, &end.pid) == 7) {
      end.established = established != 0;
      ends->push_back(end);
    }
  }
  return ended;
}

template <typename Row>
Row rowOf(const OwnedEnd& end, DWORD pid) {
  Row row{};
  row.dwState = end.established ? MIB_TCP_STATE_ESTAB : MIB_TCP_STATE_CLOSED;
  row.dwLocalAddr = end.localAddress;
  row.dwLocalPort = htons(static_cast<u_short>(end.localPort));
  row.dwRemoteAddr = end.remoteAddress;
  row.dwRemotePort = htons(static_cast<u_short>(end.remotePort));
  row.dwOwningPid = pid;
  return row;
}

template <typename Table, typename Row>
DWORD fill(const std::vector<Row>& rows, void* table, DWORD* size) {
  DWORD needed = static_cast<DWORD>(
      offsetof(Table, table) + (rows.empty() ? 1 : rows.size()) * sizeof(Row));
  if (!table || *size < needed) {
    *size = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  auto* out = static_cast<Table*>(table);
  out->dwNumEntries = static_cast<DWORD>(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) out->table[i] = rows[i];
  return NO_ERROR;
}

}  // namespace

extern "C" {

DWORD WINAPI GetExtendedTcpTable(PVOID table, PDWORD size, BOOL, ULONG family,
                                 TCP_TABLE_CLASS tableClass, ULONG) {
  if (!size) return ERROR_INVALID_PARAMETER;
  bool byProcess = tableClass == TCP_TABLE_OWNER_MODULE_CONNECTIONS;
  if (family != AF_INET ||
      (!byProcess && tableClass != TCP_TABLE_OWNER_PID_CONNECTIONS)) {
    return ERROR_NOT_SUPPORTED;
  }
  unsigned long ownUid = ~0ul;
  std::vector<OwnedEnd> ends;
  if (!askService(&ownUid, &ends)) return ERROR_NOT_SUPPORTED;
  if (byProcess) {
    std::vector<MIB_TCPROW_OWNER_MODULE> rows;
    for (const OwnedEnd& end : ends) {
      rows.push_back(rowOf<MIB_TCPROW_OWNER_MODULE>(end, end.pid));
    }
    return fill<MIB_TCPTABLE_OWNER_MODULE>(rows, table, size);
  }
  std::vector<MIB_TCPROW_OWNER_PID> rows;
  for (const OwnedEnd& end : ends) {
    DWORD pid = end.uid == ownUid ? GetCurrentProcessId() : 0;
    rows.push_back(rowOf<MIB_TCPROW_OWNER_PID>(end, pid));
  }
  return fill<MIB_TCPTABLE_OWNER_PID>(rows, table, size);
}

DWORD WINAPI GetIfEntry(PMIB_IFROW) { return ERROR_NOT_SUPPORTED; }
DWORD WINAPI GetIfTable(PMIB_IFTABLE, PULONG, WINBOOL) {
  return ERROR_NOT_SUPPORTED;
}
DWORD WINAPI GetIpAddrTable(PMIB_IPADDRTABLE, PULONG, WINBOOL) {
  return ERROR_NOT_SUPPORTED;
}
DWORD WINAPI GetIpForwardTable(PMIB_IPFORWARDTABLE, PULONG, WINBOOL) {
  return ERROR_NOT_SUPPORTED;
}
ULONG WINAPI GetIpNetTable(PMIB_IPNETTABLE, PULONG, WINBOOL) {
  return ERROR_NOT_SUPPORTED;
}
ULONG WINAPI GetIpStatistics(PMIB_IPSTATS) { return ERROR_NOT_SUPPORTED; }
DWORD WINAPI GetNumberOfInterfaces(PDWORD) { return ERROR_NOT_SUPPORTED; }
ULONG WINAPI GetTcpStatistics(PMIB_TCPSTATS) { return ERROR_NOT_SUPPORTED; }
ULONG WINAPI GetTcpTable(PMIB_TCPTABLE, PULONG, WINBOOL) {
  return ERROR_NOT_SUPPORTED;
}
ULONG WINAPI GetUdpStatistics(PMIB_UDPSTATS) { return ERROR_NOT_SUPPORTED; }

}  // extern "C"
