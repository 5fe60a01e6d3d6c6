// Notifications queued for a socket before it was closed must not reach the
// next socket that gets the same handle value; those of that next socket
// must.
#include <memory>

#include "base/state.h"
#include "gtest/gtest.h"
#include "api/entry_points.h"
#include "net/client.h"
#include "net/socket_close.h"
#include "plugin/listeners.h"
#include "tests/unit/fake_host.h"

namespace quayport {
namespace {

class SocketCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakehost::reset();
    fakehost::state().bindValues = {"127.0.0.1:0"};
    ASSERT_EQ(beginPlugin(nullptr), 0);
    ASSERT_EQ(listenerList.size(), 1u);
    listener_ = listenerList[0]->socket;
    ASSERT_NE(listener_, 0u);
    sockaddr_in address{};
    int length = sizeof address;
    ASSERT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&address),
                          &length),
              0);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address_ = address;
  }
  void TearDown() override {
    for (SOCKET peer : peers_) closesocket(peer);
    endPlugin(nullptr);
  }

  // A connection waiting in the listener's backlog.
  void connectPeer() {
    SOCKET peer = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(peer, reinterpret_cast<const sockaddr*>(&address_),
                      sizeof address_),
              0);
    peers_.push_back(peer);
  }

  ClientRef acceptNewest() {
    acceptClients(listener_, 1);
    return clientList.empty() ? nullptr : clientList.back();
  }

  // Dispatches what is posted (socket readiness is not polled here).
  void dispatchPosted() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageA(&message);
    }
  }

  void postNotification(SOCKET socket, long event) {
    PostMessageA(eventWindow, WM_SOCKETNOTIFY, static_cast<WPARAM>(socket),
                 WSAMAKESELECTREPLY(event, 0));
  }

  SOCKET listener_ = 0;
  sockaddr_in address_{};
  std::vector<SOCKET> peers_;
};

TEST_F(SocketCloseTest, StaleCloseSparesTheNextSocketWithTheSameHandle) {
  ASSERT_NO_FATAL_FAILURE(connectPeer());
  ClientRef first = acceptNewest();
  ASSERT_NE(first, nullptr);
  ASSERT_NO_FATAL_FAILURE(connectPeer());  // waits until `first` has left
  // Winsock queued the peer's close before the plugin closed the socket.
  postNotification(first->socket, FD_CLOSE);
  dropClient(*first);
  ClientRef second = acceptNewest();
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->socket, first->socket) << "the handle value is reused";

  dispatchPosted();
  EXPECT_EQ(second->life, ClientLife::kListed);
  EXPECT_EQ(findClient(second->socket), second);
  // Behind the marker, notifications are the new socket's own.
  EXPECT_FALSE(isStaleNotification(second->socket));
  postNotification(second->socket, FD_CLOSE);
  dispatchPosted();
  EXPECT_EQ(second->life, ClientLife::kDropped);
}

TEST_F(SocketCloseTest, HandleClosedTwiceStaysStaleUntilItsLastMarker) {
  ASSERT_NO_FATAL_FAILURE(connectPeer());
  ClientRef first = acceptNewest();
  ASSERT_NO_FATAL_FAILURE(connectPeer());
  dropClient(*first);
  ClientRef second = acceptNewest();
  ASSERT_EQ(second->socket, first->socket);
  dropClient(*second);
  onSocketClosedMarker(first->socket);
  EXPECT_TRUE(isStaleNotification(first->socket)) << "one marker still queued";
  onSocketClosedMarker(first->socket);
  EXPECT_FALSE(isStaleNotification(first->socket));
}

}  // namespace
}  // namespace quayport
