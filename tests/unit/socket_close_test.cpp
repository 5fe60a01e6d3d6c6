// Closing a client's socket in two steps: notifications that were queued
// before its close find no client and change nothing, and the handle is not
// closed twice.
#include "net/socket_close.h"

#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "api/entry_points.h"
#include "gtest/gtest.h"
#include "net/client.h"
#include "net/listener.h"
#include "net/output_bound.h"
#include "net/runtime.h"
#include "net/state.h"
#include "plugin/broams.h"
#include "plugin/listeners.h"
#include "tests/platform/test_loop.h"
#include "tests/unit/fake_host.h"
#include "tests/unit/free_port.h"

namespace quayport {
namespace {

using testing_support::kSocketMessage;
using testing_support::RecordingWindow;
using testing_support::runFor;
using testing_support::runUntil;

class SocketCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakehost::reset();
    fakehost::state().settings["Quayport.requireAuth:"] = "false";
    fakehost::state().bindValues = {freeLoopbackEndpoint()};
    ASSERT_EQ(beginPlugin(nullptr), 0);
    ASSERT_EQ(listenerList().size(), 1u);
    sockaddr_in address{};
    int length = sizeof address;
    ASSERT_EQ(getsockname(listenerList()[0]->socket,
                          reinterpret_cast<sockaddr*>(&address), &length),
              0);
    port_ = ntohs(address.sin_port);
  }
  void TearDown() override { endPlugin(nullptr); }

  // A connection of this process to the plugin, which wakes the loop when
  // bytes arrive for it.
  SOCKET connectPeer() {
    SOCKET peer = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(WSAAsyncSelect(peer, peers_.handle(), kSocketMessage, FD_READ),
              0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(
        connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address),
        0);
    return peer;
  }

  // What has arrived on `peer` so far.
  static std::string received(SOCKET peer) {
    char buffer[256];
    int count = recv(peer, buffer, sizeof buffer, 0);
    return count > 0 ? std::string(buffer, static_cast<size_t>(count)) : "";
  }

  static void notify(SOCKET s, long event) {
    SendMessageA(eventWindow(), WM_SOCKETNOTIFY, static_cast<WPARAM>(s),
                 WSAMAKESELECTREPLY(event, 0));
  }

  RecordingWindow peers_;
  u_short port_ = 0;
};

TEST_F(SocketCloseTest, StaleNotificationsOfADroppedClientChangeNothing) {
  SOCKET first = connectPeer();
  ASSERT_TRUE(runUntil([] { return clientList().size() == 1; }));
  SOCKET dropped = clientList().front()->socket;
  const std::string text = "GetBBVersion()";
  send(first, text.c_str(), static_cast<int>(text.size()), 0);
  runFor(50);  // the text reaches the plugin's socket, unread
  ASSERT_EQ(received(first), std::string("\"bbLean 1.17\"\0", 14));
  send(first, text.c_str(), static_cast<int>(text.size()), 0);

  runBroam("@Quayport.KillAll");
  ASSERT_TRUE(clientList().empty());
  ASSERT_TRUE(closePending(dropped));
  // Handled before the close message, as notifications queued earlier are.
  notify(dropped, FD_READ);
  notify(dropped, FD_CLOSE);
  notify(dropped, FD_WRITE);
  EXPECT_TRUE(closePending(dropped)) << "closed early or twice";

  SOCKET second = connectPeer();
  ASSERT_TRUE(runUntil(
      [&] { return clientList().size() == 1 && !closePending(dropped); }));
  EXPECT_EQ(received(first), "") << "the drained text was answered";
  send(second, text.c_str(), static_cast<int>(text.size()), 0);
  std::string reply;
  ASSERT_TRUE(runUntil([&] { return !(reply += received(second)).empty(); }));
  EXPECT_EQ(reply, std::string("\"bbLean 1.17\"\0", 14));
  closesocket(first);
  closesocket(second);
}

// A close notification that Winsock queued before the plugin dropped the
// client: the handle stays the dropped socket's until the close message, so
// the next connection gets another one, and the stale close spares it.
TEST_F(SocketCloseTest, StaleCloseSparesTheNextConnection) {
  SOCKET firstPeer = connectPeer();
  acceptClients(listenerList()[0]->socket, 1);
  ASSERT_EQ(clientList().size(), 1u);
  ClientRef first = clientList().front();
  PostMessageA(eventWindow(), WM_SOCKETNOTIFY,
               static_cast<WPARAM>(first->socket),
               WSAMAKESELECTREPLY(FD_CLOSE, 0));
  dropClient(*first);
  SOCKET secondPeer = connectPeer();
  acceptClients(listenerList()[0]->socket, 1);
  ASSERT_EQ(clientList().size(), 1u);
  ClientRef second = clientList().front();
  EXPECT_NE(second->socket, first->socket) << "a handle still waiting to close";

  MSG message;  // what is posted, in order; the sockets are not polled here
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageA(&message);
  }
  EXPECT_FALSE(closePending(first->socket));
  EXPECT_EQ(second->life, ClientLife::kListed);
  EXPECT_EQ(findClient(second->socket), second);
  closesocket(firstPeer);
  closesocket(secondPeer);
}

// A listener closes its socket at once, and Winsock may give the handle to
// the next socket while an FD_ACCEPT queued before the close still waits:
// that notification must not accept from whatever socket has the handle now.
TEST_F(SocketCloseTest, StaleAcceptOfAClosedListenerTakesNothing) {
  SOCKET closed = listenerList()[0]->socket;
  runBroam("@Quayport.Listen False");
  ASSERT_EQ(listenerList()[0]->socket, bbListener::kNoSocket);
  SOCKET other = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(other, closed) << "the lowest free handle is given out again";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address),
            0);
  ASSERT_EQ(listen(other, 4), 0);
  // Non-blocking, as every socket of the plugin's is.
  ASSERT_EQ(WSAAsyncSelect(other, peers_.handle(), kSocketMessage, FD_ACCEPT),
            0);
  int length = sizeof address;
  ASSERT_EQ(getsockname(other, reinterpret_cast<sockaddr*>(&address), &length),
            0);
  SOCKET peer = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(
      connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  notify(closed, FD_ACCEPT);
  EXPECT_TRUE(clientList().empty()) << "accepted from a socket not its own";
  SOCKET waiting = accept(other, nullptr, nullptr);
  EXPECT_NE(waiting, INVALID_SOCKET) << "the connection was taken";
  if (waiting != INVALID_SOCKET) closesocket(waiting);
  closesocket(peer);
  closesocket(other);
}

TEST_F(SocketCloseTest, PluginEndClosesSocketsThatStillWait) {
  SOCKET peer = connectPeer();
  ASSERT_TRUE(runUntil([] { return clientList().size() == 1; }));
  SOCKET dropped = clientList().front()->socket;
  runBroam("@Quayport.KillAll");
  ASSERT_TRUE(closePending(dropped));
  endPlugin(nullptr);
  EXPECT_FALSE(closePending(dropped));
  EXPECT_EQ(closesocket(dropped), SOCKET_ERROR) << "left open";
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  closesocket(peer);
  ASSERT_EQ(beginPlugin(nullptr), 0);  // for TearDown
}

// The plugin ended and started again in the same process begins from
// nothing: no client, close, queue or pending connection of the run before,
// and the settings as the file says now.
TEST_F(SocketCloseTest, AStartAgainFindsNothingOfTheRunBefore) {
  SOCKET kept = connectPeer();
  ASSERT_TRUE(runUntil([] { return clientList().size() == 1; }));
  SOCKET dropped = connectPeer();
  ASSERT_TRUE(runUntil([] { return clientList().size() == 2; }));
  ClientRef held = clientList().back();
  dropClient(*held);
  ASSERT_TRUE(anyClosePending());
  ASSERT_EQ(clientList().size(), 1u);
  endPlugin(nullptr);

  fakehost::state().settings["Quayport.requireAuth:"] = "true";
  std::string endpoint = freeLoopbackEndpoint();
  fakehost::state().bindValues = {endpoint};
  ASSERT_EQ(beginPlugin(nullptr), 0);
  EXPECT_TRUE(clientList().empty());
  EXPECT_FALSE(anyClosePending());
  EXPECT_EQ(totalQueuedOutput(), 0u);
  EXPECT_TRUE(netRuntime().pendingClients.empty());
  EXPECT_FALSE(netRuntime().bindFailureShown);
  EXPECT_TRUE(settings().requireAuth);
  ASSERT_EQ(listenerList().size(), 1u);
  EXPECT_EQ(std::string(listenerList()[0]->endpoint), endpoint);
  held.reset();  // a record of the run before, freed in this one

  port_ =
      static_cast<u_short>(std::stoi(endpoint.substr(endpoint.find(':') + 1)));
  SOCKET fresh = connectPeer();
  ASSERT_TRUE(runUntil([] { return clientList().size() == 1; }));
  EXPECT_EQ(clientList().front()->authState, AuthPending);
  EXPECT_EQ(netRuntime().pendingClients.size(), 1u);
  closesocket(kept);
  closesocket(dropped);
  closesocket(fresh);
}

// At the descriptor limit a batch sheds a waiting connection and still leaves
// the process descriptors of its own (the shell's files, a sanitizer's memory
// probe, which needs a pipe): the reserve is given back, not taken again.
TEST_F(SocketCloseTest, AtTheDescriptorLimitTheProcessKeepsDescriptors) {
  // One connection accepted first, as a host has before it reaches the
  // limit: the layer's first accept starts the thread that names peers.
  std::vector<SOCKET> peers{connectPeer()};
  ASSERT_TRUE(runUntil([&] { return clientList().size() == 1; }));
  for (int i = 0; i < 8; ++i) peers.push_back(connectPeer());
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  int lowestFree = dup(0);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowestFree) + 6;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);

  acceptClients(listenerList()[0]->socket, 16);
  size_t accepted = clientList().size();
  int ends[2];
  bool room = pipe(ends) == 0;
  if (room) {
    close(ends[0]);
    close(ends[1]);
  }
  acceptClients(listenerList()[0]->socket, 16);  // a second batch at the limit
  bool roomAfterTwo = pipe(ends) == 0;
  if (roomAfterTwo) {
    close(ends[0]);
    close(ends[1]);
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

  EXPECT_GT(accepted, 1u);
  EXPECT_TRUE(room) << "the batch left the process no descriptor pair";
  EXPECT_TRUE(roomAfterTwo) << "the second batch took the reserve back";
  for (SOCKET peer : peers) closesocket(peer);
}

}  // namespace
}  // namespace quayport
