// The notification rules of WSAAsyncSelect against real loopback sockets.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/platform.h"
#include "posix_peer.h"
#include "test_loop.h"

namespace {

using testing_support::acceptOne;
using testing_support::kSocketMessage;
using testing_support::RecordingWindow;
using testing_support::runFor;
using testing_support::runUntil;

// Long enough for loopback readiness to turn into messages, and only used
// to show that nothing more arrives.
constexpr int kSettleMs = 150;

class AsyncSelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = testing_support::listenOnLoopback(window_.handle(), &port_);
  }
  void TearDown() override {
    if (listener_ != 0) closesocket(listener_);
  }

  // A peer connection accepted by the layer, with its first FD_WRITE seen.
  SOCKET acceptPeer(int* peerFd, int peerReceiveBuffer = 0) {
    *peerFd = peer::connectTo(port_, peerReceiveBuffer);
    EXPECT_GE(*peerFd, 0);
    EXPECT_TRUE(runUntil([&] {
      return window_.countNotifications(listener_, FD_ACCEPT) > acceptsSeen_;
    }));
    ++acceptsSeen_;
    SOCKET accepted = acceptOne(listener_);
    EXPECT_TRUE(runUntil(
        [&] { return window_.countNotifications(accepted, FD_WRITE) == 1; }));
    return accepted;
  }

  // Lets the loop queue what the sockets report without dispatching it: waits
  // for a message outside the range the notifications use.
  void queueWithoutDispatching() {
    constexpr UINT kWakeMessage = WM_APP + 1;
    std::thread waker([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
      PostMessageA(window_.handle(), kWakeMessage, 0, 0);
    });
    MSG message;
    ASSERT_TRUE(GetMessageA(&message, nullptr, kWakeMessage, kWakeMessage));
    waker.join();
    ASSERT_EQ(kWakeMessage, message.message);
  }

  RecordingWindow window_;
  SOCKET listener_ = 0;
  u_short port_ = 0;
  int acceptsSeen_ = 0;
};

TEST_F(AsyncSelectTest, AcceptIsPostedOnceUntilAcceptIsCalled) {
  int first = peer::connectTo(port_);
  int second = peer::connectTo(port_);
  ASSERT_TRUE(runUntil(
      [&] { return window_.countNotifications(listener_, FD_ACCEPT) > 0; }));
  runFor(kSettleMs);
  EXPECT_EQ(1, window_.countNotifications(listener_, FD_ACCEPT));

  SOCKET a = acceptOne(listener_);
  ASSERT_TRUE(runUntil(
      [&] { return window_.countNotifications(listener_, FD_ACCEPT) == 2; }));
  SOCKET b = acceptOne(listener_);
  runFor(kSettleMs);
  EXPECT_EQ(2, window_.countNotifications(listener_, FD_ACCEPT));

  // With the backlog empty, accept fails without waiting.
  EXPECT_EQ(INVALID_SOCKET, accept(listener_, nullptr, nullptr));
  EXPECT_EQ(WSAEWOULDBLOCK, WSAGetLastError());
  for (const auto& message : window_.received()) {
    if (WSAGETSELECTEVENT(message.lParam) == FD_ACCEPT) {
      EXPECT_EQ(0, WSAGETSELECTERROR(message.lParam));
    }
  }
  closesocket(a);
  closesocket(b);
  peer::closeOrderly(first);
  peer::closeOrderly(second);
}

TEST_F(AsyncSelectTest, AcceptedSocketInheritsWindowMessageAndEvents) {
  int peerFd;
  SOCKET accepted = acceptPeer(&peerFd);
  EXPECT_NE(accepted, listener_);

  peer::sendAll(peerFd, "ping");
  ASSERT_TRUE(runUntil(
      [&] { return window_.countNotifications(accepted, FD_READ) == 1; }));
  peer::closeOrderly(peerFd);
  char buffer[16];
  EXPECT_EQ(4, recv(accepted, buffer, sizeof buffer, 0));
  ASSERT_TRUE(runUntil(
      [&] { return window_.countNotifications(accepted, FD_CLOSE) == 1; }));
  for (const auto& message : window_.received()) {
    EXPECT_EQ(kSocketMessage, message.message);
  }
  closesocket(accepted);
}

TEST_F(AsyncSelectTest, ReadIsPostedOnceAndAgainAfterEachRecvWhileDataRemains) {
  int peerFd;
  SOCKET accepted = acceptPeer(&peerFd);

  peer::sendAll(peerFd, "abc");
  ASSERT_TRUE(runUntil(
      [&] { return window_.countNotifications(accepted, FD_READ) == 1; }));
  peer::sendAll(peerFd, "def");
  runFor(kSettleMs);
  EXPECT_EQ(1, window_.countNotifications(accepted, FD_READ))
      << "not re-enabled before recv";

  char buffer[16];
  ASSERT_EQ(2, recv(accepted, buffer, 2, 0));
  ASSERT_TRUE(runUntil([&] {
    return window_.countNotifications(accepted, FD_READ) == 2;
  })) << "data remains after recv";
  ASSERT_EQ(4, recv(accepted, buffer, sizeof buffer, 0));
  EXPECT_EQ("cdef", std::string(buffer, 4));
  runFor(kSettleMs);
  EXPECT_EQ(2, window_.countNotifications(accepted, FD_READ));

  // Nothing left: recv reports it without waiting.
  EXPECT_EQ(SOCKET_ERROR, recv(accepted, buffer, sizeof buffer, 0));
  EXPECT_EQ(WSAEWOULDBLOCK, WSAGetLastError());
  closesocket(accepted);
  peer::closeOrderly(peerFd);
}

// Winsock posts the next FD_READ from inside a recv that leaves bytes, so
// a handler that reads and then stops the socket's notifications (the first
// step of the plugin's close) still finds that FD_READ queued, and the bytes
// can be drained before the socket closes.
TEST_F(AsyncSelectTest, RecvThatLeavesBytesPostsTheNextReadAtOnce) {
  int peerFd;
  SOCKET accepted = acceptPeer(&peerFd);

  peer::sendAll(peerFd, "abcdef");
  ASSERT_TRUE(runUntil(
      [&] { return window_.countNotifications(accepted, FD_READ) == 1; }));
  char buffer[16];
  ASSERT_EQ(2, recv(accepted, buffer, 2, 0));
  ASSERT_EQ(0, WSAAsyncSelect(accepted, window_.handle(), 0, 0));
  runFor(kSettleMs);
  EXPECT_EQ(2, window_.countNotifications(accepted, FD_READ));

  // A recv that takes less than it asked for found nothing more.
  ASSERT_EQ(0, WSAAsyncSelect(accepted, window_.handle(), kSocketMessage,
                              FD_READ | FD_CLOSE));
  ASSERT_TRUE(runUntil(
      [&] { return window_.countNotifications(accepted, FD_READ) == 3; }));
  ASSERT_EQ(4, recv(accepted, buffer, sizeof buffer, 0));
  ASSERT_EQ(0, WSAAsyncSelect(accepted, window_.handle(), 0, 0));
  runFor(kSettleMs);
  EXPECT_EQ(3, window_.countNotifications(accepted, FD_READ));
  closesocket(accepted);
  peer::closeOrderly(peerFd);
}

// Bytes that came before the accept are announced by accept itself, as
// Winsock does: the FD_READ is queued before anything posted after it.
TEST_F(AsyncSelectTest, AcceptOfAConnectionWithBytesPostsItsReadAtOnce) {
  int peerFd = peer::connectTo(port_);
  ASSERT_GE(peerFd, 0);
  peer::sendAll(peerFd, "early");
  ASSERT_TRUE(runUntil(
      [&] { return window_.countNotifications(listener_, FD_ACCEPT) == 1; }));
  SOCKET accepted = acceptOne(listener_);
  ASSERT_EQ(0, WSAAsyncSelect(accepted, window_.handle(), 0, 0));
  runFor(kSettleMs);
  EXPECT_EQ(1, window_.countNotifications(accepted, FD_READ));
  closesocket(accepted);
  peer::closeOrderly(peerFd);
}

struct CloseCase {
  const char* name;
  size_t payloadBytes;
  int readChunk;
};

class CloseAfterDataTest : public AsyncSelectTest,
                           public ::testing::WithParamInterface<CloseCase> {};

// The peer sends its payload and closes. Every byte arrives through FD_READ
// before the single FD_CLOSE, however small the reads.
TEST_P(CloseAfterDataTest, UnreadDataComesBeforeTheCloseAndNothingIsLost) {
  const CloseCase& param = GetParam();
  int peerFd;
  SOCKET accepted = acceptPeer(&peerFd);
  std::string payload;
  for (size_t i = 0; i < param.payloadBytes; ++i) {
    payload.push_back(static_cast<char>('A' + i % 26));
  }
  std::thread sender([&] {
    peer::sendAll(peerFd, payload);
    peer::closeOrderly(peerFd);
  });

  std::string received;
  window_.onMessage = [&](const testing_support::Received& message) {
    if (message.wParam != accepted ||
        WSAGETSELECTEVENT(message.lParam) != FD_READ) {
      return;
    }
    char buffer[4096];
    int got = recv(accepted, buffer, param.readChunk, 0);
    if (got > 0) received.append(buffer, static_cast<size_t>(got));
  };
  bool closed = runUntil(
      [&] { return window_.countNotifications(accepted, FD_CLOSE) > 0; },
      20000);
  sender.join();
  ASSERT_TRUE(closed);
  runFor(kSettleMs);

  EXPECT_EQ(payload.size(), received.size());
  EXPECT_TRUE(payload == received);
  std::vector<long> events = window_.eventsFor(accepted);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(FD_CLOSE, events.back()) << "FD_CLOSE comes last";
  EXPECT_EQ(1, window_.countNotifications(accepted, FD_CLOSE));
  EXPECT_EQ(0, WSAGETSELECTERROR(window_.received().back().lParam));
  char byte;
  EXPECT_EQ(0, recv(accepted, &byte, 1, 0)) << "orderly end of stream";
  closesocket(accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, CloseAfterDataTest,
    ::testing::Values(CloseCase{"NoData", 0, 100}, CloseCase{"OneByte", 1, 100},
                      CloseCase{"ManySmallReads", 5000, 7},
                      CloseCase{"MoreThanTheSocketBuffers", 3000000, 4096}),
    testing_support::ByName());

TEST_F(AsyncSelectTest, ResetPostsCloseWithTheError) {
  int peerFd;
  SOCKET accepted = acceptPeer(&peerFd);
  peer::closeWithReset(peerFd);
  ASSERT_TRUE(runUntil(
      [&] { return window_.countNotifications(accepted, FD_CLOSE) == 1; }));
  EXPECT_EQ(WSAECONNRESET, WSAGETSELECTERROR(window_.received().back().lParam));
  EXPECT_EQ(0, window_.countNotifications(accepted, FD_READ));
  runFor(kSettleMs);
  EXPECT_EQ(1, window_.countNotifications(accepted, FD_CLOSE));
  closesocket(accepted);
}

struct StaleCase {
  const char* name;
  bool sendFirst;
  long staleEvent;
};

class StaleNotificationTest : public AsyncSelectTest,
                              public ::testing::WithParamInterface<StaleCase> {
};

// As with Winsock, a notification still queued when its socket is closed
// arrives all the same, also when the descriptor number already belongs to
// the next socket: telling the two apart is the caller's business.
TEST_P(StaleNotificationTest, ClosesocketKeepsWhatIsQueuedForAReusedNumber) {
  int firstPeer;
  SOCKET first = acceptPeer(&firstPeer);
  if (GetParam().sendFirst) peer::sendAll(firstPeer, "stale");
  peer::closeOrderly(firstPeer);

  ASSERT_NO_FATAL_FAILURE(queueWithoutDispatching());

  // The layer names a peer's process on a worker thread, which opens
  // directories while it walks: asking for the table waits for that walk,
  // so that it holds no descriptor the next socket should get.
  DWORD size = 0;
  GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET,
                      TCP_TABLE_OWNER_MODULE_CONNECTIONS, 0);
  ASSERT_EQ(0, closesocket(first));
  int secondPeer = peer::connectTo(port_);
  ASSERT_TRUE(runUntil(
      [&] { return window_.countNotifications(listener_, FD_ACCEPT) == 2; }));
  SOCKET second = acceptOne(listener_);
  ASSERT_EQ(first, second) << "the system gave the number to the next socket";
  ASSERT_TRUE(runUntil(
      [&] { return window_.countNotifications(second, FD_WRITE) == 2; }));
  runFor(kSettleMs);

  // The first socket's FD_WRITE and stale event, then the second's FD_WRITE.
  EXPECT_EQ((std::vector<long>{FD_WRITE, GetParam().staleEvent, FD_WRITE}),
            window_.eventsFor(second));
  closesocket(second);
  peer::closeOrderly(secondPeer);
}

INSTANTIATE_TEST_SUITE_P(StaleNotifications, StaleNotificationTest,
                         ::testing::Values(StaleCase{"Read", true, FD_READ},
                                           StaleCase{"Close", false, FD_CLOSE}),
                         testing_support::ByName());

// Notifications are posted messages: an accept or a close waits behind a
// read and a message posted before it, as on Windows.
TEST_F(AsyncSelectTest, AcceptAndCloseWaitBehindWhatWasPostedBefore) {
  constexpr UINT kMarker = WM_APP + 9;
  int readerPeer, closerPeer;
  SOCKET reader = acceptPeer(&readerPeer);
  SOCKET closer = acceptPeer(&closerPeer);
  window_.clear();
  peer::sendAll(readerPeer, "data");
  ASSERT_NO_FATAL_FAILURE(queueWithoutDispatching());
  ASSERT_TRUE(PostMessageA(window_.handle(), kMarker, 0, 0));
  peer::closeOrderly(closerPeer);
  int newPeer = peer::connectTo(port_);
  ASSERT_NO_FATAL_FAILURE(queueWithoutDispatching());
  ASSERT_TRUE(runUntil([&] {
    return window_.countNotifications(reader, FD_READ) == 1 &&
           window_.countNotifications(closer, FD_CLOSE) == 1 &&
           window_.countNotifications(listener_, FD_ACCEPT) == 1;
  }));

  const std::vector<testing_support::Received>& all = window_.received();
  auto position = [&](UINT message, WPARAM s, long event) {
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i].message == message && all[i].wParam == s &&
          (message != kSocketMessage ||
           WSAGETSELECTEVENT(all[i].lParam) == event)) {
        return i;
      }
    }
    return all.size();
  };
  size_t marker = position(kMarker, 0, 0);
  EXPECT_LT(position(kSocketMessage, reader, FD_READ), marker);
  EXPECT_LT(marker, position(kSocketMessage, closer, FD_CLOSE));
  EXPECT_LT(marker, position(kSocketMessage, listener_, FD_ACCEPT));
  closesocket(reader);
  closesocket(closer);
  peer::closeOrderly(readerPeer);
  peer::closeOrderly(newPeer);
}

TEST_F(AsyncSelectTest, WriteIsPostedAgainOnlyAfterASendThatWouldBlock) {
  int peerFd;
  SOCKET accepted = acceptPeer(&peerFd, 4096);
  const std::string chunk(65536, 'x');

  // Sends that succeed do not re-enable FD_WRITE.
  ASSERT_GT(send(accepted, chunk.data(), 100, 0), 0);
  runFor(kSettleMs);
  EXPECT_EQ(1, window_.countNotifications(accepted, FD_WRITE));

  // Fill the peer's buffers; send must never block.
  size_t queued = 100;
  int result;
  while ((result = send(accepted, chunk.data(), static_cast<int>(chunk.size()),
                        0)) > 0) {
    queued += static_cast<size_t>(result);
  }
  ASSERT_EQ(SOCKET_ERROR, result);
  ASSERT_EQ(WSAEWOULDBLOCK, WSAGetLastError());
  runFor(kSettleMs);
  EXPECT_EQ(1, window_.countNotifications(accepted, FD_WRITE)) << "still full";

  std::thread reader([&] { peer::receive(peerFd, queued, 5000); });
  bool writable = runUntil(
      [&] { return window_.countNotifications(accepted, FD_WRITE) == 2; });
  reader.join();
  EXPECT_TRUE(writable);
  runFor(kSettleMs);
  EXPECT_EQ(2, window_.countNotifications(accepted, FD_WRITE));
  closesocket(accepted);
  peer::closeOrderly(peerFd);
}

TEST_F(AsyncSelectTest, ReselectingReenablesAndZeroEventsStopsNotifications) {
  int peerFd;
  SOCKET accepted = acceptPeer(&peerFd);
  peer::sendAll(peerFd, "x");
  ASSERT_TRUE(runUntil(
      [&] { return window_.countNotifications(accepted, FD_READ) == 1; }));

  ASSERT_EQ(0, WSAAsyncSelect(accepted, window_.handle(), kSocketMessage,
                              FD_READ | FD_CLOSE));
  ASSERT_TRUE(runUntil([&] {
    return window_.countNotifications(accepted, FD_READ) == 2;
  })) << "the unread byte is reported again";

  ASSERT_EQ(0, WSAAsyncSelect(accepted, window_.handle(), 0, 0));
  char byte;
  ASSERT_EQ(1, recv(accepted, &byte, 1, 0));
  peer::sendAll(peerFd, "y");
  peer::closeOrderly(peerFd);
  runFor(kSettleMs);
  EXPECT_EQ(2, window_.countNotifications(accepted, FD_READ));
  EXPECT_EQ(0, window_.countNotifications(accepted, FD_CLOSE));
  closesocket(accepted);
}

// The plugin re-selects a listener whose FD_ACCEPT found nothing to accept;
// a connection waiting then must be reported again, and none waiting must
// report nothing.
TEST_F(AsyncSelectTest, ReselectingAListenerReportsAWaitingConnection) {
  constexpr long kEvents = FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE;
  ASSERT_EQ(
      0, WSAAsyncSelect(listener_, window_.handle(), kSocketMessage, kEvents));
  runFor(kSettleMs);
  EXPECT_EQ(0, window_.countNotifications(listener_, FD_ACCEPT));

  int peerFd = peer::connectTo(port_);
  ASSERT_TRUE(runUntil(
      [&] { return window_.countNotifications(listener_, FD_ACCEPT) == 1; }));
  ASSERT_EQ(
      0, WSAAsyncSelect(listener_, window_.handle(), kSocketMessage, kEvents));
  ASSERT_TRUE(runUntil([&] {
    return window_.countNotifications(listener_, FD_ACCEPT) == 2;
  })) << "the waiting connection is reported again";
  closesocket(acceptOne(listener_));
  peer::closeOrderly(peerFd);
}

// Connections that come and go leave neither descriptors nor notifications
// behind: each one is accepted, read and closed, and the numbers are reused.
TEST_F(AsyncSelectTest, ChurnLeavesNothingBehind) {
  constexpr int kConnections = 300;
  int closed = 0;
  window_.onMessage = [&](const testing_support::Received& message) {
    SOCKET s = message.wParam;
    char buffer[64];
    switch (WSAGETSELECTEVENT(message.lParam)) {
      case FD_ACCEPT:
        acceptOne(listener_);
        break;
      case FD_READ:
        recv(s, buffer, sizeof buffer, 0);
        break;
      case FD_CLOSE:
        EXPECT_EQ(0, closesocket(s));
        ++closed;
        break;
    }
  };
  SOCKET highest = 0;
  for (int i = 0; i < kConnections; ++i) {
    int peerFd = peer::connectTo(port_);
    ASSERT_GE(peerFd, 0);
    peer::sendAll(peerFd, "hello");
    peer::closeOrderly(peerFd);
    ASSERT_TRUE(runUntil([&] { return closed == i + 1; })) << i;
    for (const auto& message : window_.received()) {
      if (message.wParam > highest) highest = message.wParam;
    }
    window_.clear();
  }
  EXPECT_LT(highest, listener_ + 8u) << "descriptor numbers keep growing";
  runFor(kSettleMs);
  EXPECT_TRUE(window_.received().empty()) << "a notification was left over";
}

}  // namespace
