// The owners of TCP connections: the table names the account of the other
// end of an accepted connection, and the token of this process names the
// same account.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <vector>

#include "platform/platform.h"
#include "posix_peer.h"
#include "test_loop.h"

namespace {

// Gives the far end when peer is true, else the socket's own end. Address and port stay in network
// byte order, the form in which they are compared with the table's rows below.
sockaddr_in addressOf(SOCKET s, bool peer) {
  sockaddr_in in{};
  int length = sizeof in;
  int result = peer ? getpeername(s, reinterpret_cast<sockaddr*>(&in), &length)
                    : getsockname(s, reinterpret_cast<sockaddr*>(&in), &length);
  EXPECT_EQ(result, 0);
  return in;
}

// The first call passes no buffer and only learns the size. New connections can enlarge the table
// before the next call, so 4096 bytes are added each time: a reported 1000 leads to a buffer of
// 5096. After four attempts the test fails and the result is empty.
std::vector<char> tcpTable() {
  DWORD size = 0;
  std::vector<char> table;
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD result =
        GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size,
                            FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    if (result == NO_ERROR) return table;
    EXPECT_EQ(result, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    size += 4096;
    table.resize(size);
  }
  ADD_FAILURE() << "no table";
  return {};
}

// Asks twice: the call without a buffer must fail and report the size needed, the second fills a
// buffer of that size. The token is closed here, while the process handle remains the caller's to
// close.
std::vector<char> userOf(HANDLE process) {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(process, TOKEN_QUERY, &token));
  DWORD needed = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<char> user(needed);
  EXPECT_TRUE(
      GetTokenInformation(token, TokenUser, user.data(), needed, &needed));
  EXPECT_TRUE(CloseHandle(token));
  return user;
}

// The returned pointer leads to data described by the buffer, so the vector must outlive its use
// and must not be resized.
PSID sidOf(std::vector<char>& user) {
  return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

struct Listening {
  SOCKET socket;
  u_short port;  // host byte order
};

Listening listenOnLoopback() {
  testing_support::startWinsock();
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  EXPECT_EQ(listen(listener, 4), 0);
  return {listener, ntohs(addressOf(listener, false).sin_port)};
}

TEST(ProcessOwnerTest, TheTableNamesThisProcessAsOwnerOfItsPeer) {
  SOCKET listener = listenOnLoopback().socket;
  sockaddr_in listening = addressOf(listener, false);
  SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&listening),
                    sizeof listening),
            0);
  sockaddr_in clientEnd = addressOf(client, false);
  EXPECT_EQ(addressOf(client, true).sin_port, listening.sin_port);
  SOCKET accepted = testing_support::acceptOne(listener);
  ASSERT_NE(accepted, INVALID_SOCKET);
  EXPECT_EQ(addressOf(accepted, true).sin_port, clientEnd.sin_port);

  auto started = std::chrono::steady_clock::now();
  std::vector<char> bytes = tcpTable();
  std::cout << "[platform] TCP table in "
            << std::chrono::duration<double, std::milli>(
                   std::chrono::steady_clock::now() - started)
                   .count()
            << " ms\n";
  ASSERT_FALSE(bytes.empty());
  const auto* table = reinterpret_cast<MIB_TCPTABLE_OWNER_PID*>(bytes.data());
  DWORD owner = 0;
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table->table[i];
    if (row.dwLocalAddr == clientEnd.sin_addr.s_addr &&
        row.dwLocalPort == clientEnd.sin_port &&
        row.dwRemotePort == listening.sin_port) {
      EXPECT_EQ(row.dwState, static_cast<DWORD>(MIB_TCP_STATE_ESTAB));
      owner = row.dwOwningPid;
    }
  }
  ASSERT_NE(owner, 0u) << "the connection is not in the table";

  std::vector<char> own = userOf(GetCurrentProcess());
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, owner);
  ASSERT_NE(process, nullptr);
  std::vector<char> peer = userOf(process);
  EXPECT_TRUE(CloseHandle(process));
  EXPECT_TRUE(EqualSid(sidOf(own), sidOf(peer)));

  HANDLE other = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                             kOwnerAccountFlag | (getuid() + 1));
  std::vector<char> otherUser = userOf(other);
  CloseHandle(other);
  EXPECT_FALSE(EqualSid(sidOf(own), sidOf(otherUser)));
  HANDLE self = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                            static_cast<DWORD>(getpid()));
  std::vector<char> selfUser = userOf(self);
  CloseHandle(self);
  EXPECT_TRUE(EqualSid(sidOf(own), sidOf(selfUser)));
  EXPECT_EQ(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  closesocket(accepted);
  closesocket(client);
  closesocket(listener);
}

// The rows of `tableClass` for the other end of `accepted` (a peer on
// loopback that came from port `peerPort`, network byte order).
template <typename Table, typename Row>
std::vector<Row> rowsFor(TCP_TABLE_CLASS tableClass, u_short peerPort) {
  DWORD size = 0;
  std::vector<char> bytes;
  std::vector<Row> rows;
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD result = GetExtendedTcpTable(bytes.empty() ? nullptr : bytes.data(),
                                       &size, FALSE, AF_INET, tableClass, 0);
    if (result == NO_ERROR) break;
    bytes.resize(size);
  }
  if (bytes.empty()) return rows;
  const auto* table = reinterpret_cast<const Table*>(bytes.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    if ((table->table[i].dwLocalPort & 0xffff) == peerPort) {
      rows.push_back(table->table[i]);
    }
  }
  return rows;
}

// The process at the other end is named off the GUI thread, from the
// accept on: the MODULE class gives this process's pid for a peer of its
// own, the PID class its account.
TEST(ProcessOwnerTest, TheModuleTableNamesThePeersProcess) {
  Listening listening = listenOnLoopback();
  int client = peer::connectTo(listening.port);
  ASSERT_GE(client, 0);
  SOCKET accepted = testing_support::acceptOne(listening.socket);
  ASSERT_NE(accepted, INVALID_SOCKET);
  u_short peerPort = addressOf(accepted, true).sin_port;
  auto byProcess = rowsFor<MIB_TCPTABLE_OWNER_MODULE, MIB_TCPROW_OWNER_MODULE>(
      TCP_TABLE_OWNER_MODULE_CONNECTIONS, peerPort);
  ASSERT_EQ(byProcess.size(), 1u);
  EXPECT_EQ(byProcess[0].dwOwningPid, static_cast<DWORD>(getpid()));
  auto byAccount = rowsFor<MIB_TCPTABLE_OWNER_PID, MIB_TCPROW_OWNER_PID>(
      TCP_TABLE_OWNER_PID_CONNECTIONS, peerPort);
  ASSERT_EQ(byAccount.size(), 1u);
  EXPECT_EQ(byAccount[0].dwOwningPid, kOwnerAccountFlag | getuid());
  // Asked about the one connection, the layer gives the same rows' answers.
  MIB_TCPROW_OWNER_PID row{};
  ASSERT_TRUE(platform::peerAccountRow(accepted, &row));
  EXPECT_EQ(row.dwOwningPid, byAccount[0].dwOwningPid);
  EXPECT_EQ(row.dwLocalPort, byAccount[0].dwLocalPort);
  EXPECT_EQ(row.dwRemotePort, byAccount[0].dwRemotePort);
  EXPECT_EQ(row.dwState, static_cast<DWORD>(MIB_TCP_STATE_ESTAB));
  EXPECT_EQ(platform::peerProcessId(accepted), static_cast<DWORD>(getpid()));
  EXPECT_FALSE(platform::peerAccountRow(listening.socket, &row));
  EXPECT_EQ(platform::peerProcessId(listening.socket), 0u);
  peer::closeOrderly(client);
  closesocket(accepted);
  closesocket(listening.socket);
}

// The layer tells when a walk has ended, so that nobody needs to wait for
// it: once the window has the message, the peer's process is named at once.
TEST(ProcessOwnerTest, AWalksEndIsPostedAndItsAnswerIsReadyThen) {
  constexpr UINT kNamedMessage = WM_USER + 40;
  testing_support::RecordingWindow window;
  testing_support::startWinsock();
  platform::postWhenPeersNamed(window.handle(), kNamedMessage);
  Listening listening = listenOnLoopback();
  int client = peer::connectTo(listening.port);
  ASSERT_GE(client, 0);
  SOCKET accepted = testing_support::acceptOne(listening.socket);
  ASSERT_NE(accepted, INVALID_SOCKET);
  auto posted = [&] {
    for (const auto& message : window.received()) {
      if (message.message == kNamedMessage) return true;
    }
    return false;
  };
  bool named = false;
  ASSERT_TRUE(testing_support::runUntil([&] {
    // The walk may end before the loop first looks: then it has posted.
    named = !platform::peerProcessPending(accepted);
    return named && posted();
  }));
  EXPECT_EQ(platform::peerProcessId(accepted), static_cast<DWORD>(getpid()));
  platform::postWhenPeersNamed(nullptr, 0);
  peer::closeOrderly(client);
  closesocket(accepted);
  closesocket(listening.socket);
}

// A peer that resets its connection before the accept has no end left to
// name: no table has a row for it, so nobody can vouch for its owner.
TEST(ProcessOwnerTest, APeerResetBeforeTheAcceptHasNoRow) {
  Listening listening = listenOnLoopback();
  int client = peer::connectTo(listening.port);
  ASSERT_GE(client, 0);
  u_short clientPort = peer::localPortOf(client);
  peer::sendAll(client, "bytes");
  peer::closeWithReset(client);
  SOCKET accepted = testing_support::acceptOne(listening.socket);
  ASSERT_NE(accepted, INVALID_SOCKET);
  EXPECT_TRUE((rowsFor<MIB_TCPTABLE_OWNER_PID, MIB_TCPROW_OWNER_PID>(
                   TCP_TABLE_OWNER_PID_CONNECTIONS, clientPort))
                  .empty());
  MIB_TCPROW_OWNER_PID row{};
  EXPECT_FALSE(platform::peerAccountRow(accepted, &row));
  EXPECT_EQ(platform::peerProcessId(accepted), 0u);
  closesocket(accepted);
  closesocket(listening.socket);
}

}  // namespace
