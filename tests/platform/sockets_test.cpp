// The socket calls: binding as Windows binds, errors as Winsock reports
// them, and sends that neither block nor raise SIGPIPE.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "posix_peer.h"
#include "test_loop.h"

namespace {

using testing_support::acceptOne;
using testing_support::RecordingWindow;
using testing_support::runUntil;

// Runs the layer's Winsock calls on real loopback connections and compares results and error codes
// with those of Windows. The helpers here build the two usual set-ups: connectPair joins two
// sockets of the layer, while acceptPeer joins a layer listener to a plain descriptor made by the
// peer functions, whose end can be closed, reset or inspected without the layer. Ports are chosen
// by the system through port 0 and read back with portOf. Error codes are read straight after the
// call that failed, before another call can replace them, and tests close the sockets they make.
sockaddr_in endpoint(u_long address, u_short port) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  in.sin_addr.s_addr = htonl(address);
  return in;
}

// Returns bind's own result unchecked, because several tests need it to fail. Port 0 lets the
// system choose, and portOf then tells which port it took.
int bindTo(SOCKET s, u_long address, u_short port) {
  sockaddr_in in = endpoint(address, port);
  return bind(s, reinterpret_cast<sockaddr*>(&in), sizeof in);
}

// Winsock is started before the first socket call, so a test that begins with this helper needs no
// start-up of its own.
SOCKET newSocket() {
  testing_support::startWinsock();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  EXPECT_NE(INVALID_SOCKET, s);
  return s;
}

// Works only on a bound socket, since getsockname fails on an unbound one. The port comes back in
// host byte order, ready for endpoint, which converts it again.
u_short portOf(SOCKET s) {
  sockaddr_in in{};
  int length = sizeof in;
  EXPECT_EQ(0, getsockname(s, reinterpret_cast<sockaddr*>(&in), &length));
  EXPECT_EQ(static_cast<int>(sizeof in), length);
  return ntohs(in.sin_port);
}

// A layer socket connected to a layer listener, accepted.
struct ConnectedPair {
  SOCKET listener;
  SOCKET client;
  SOCKET server;
};

// One thread can do both ends: the system completes the connection from the listen backlog, so
// connect returns before accept is called.
ConnectedPair connectPair() {
  ConnectedPair pair{newSocket(), newSocket(), 0};
  EXPECT_EQ(0, bindTo(pair.listener, INADDR_LOOPBACK, 0));
  EXPECT_EQ(0, listen(pair.listener, 4));
  sockaddr_in in = endpoint(INADDR_LOOPBACK, portOf(pair.listener));
  EXPECT_EQ(0,
            connect(pair.client, reinterpret_cast<sockaddr*>(&in), sizeof in));
  sockaddr_in peer{};
  int length = sizeof peer;
  pair.server =
      accept(pair.listener, reinterpret_cast<sockaddr*>(&peer), &length);
  EXPECT_NE(INVALID_SOCKET, pair.server);
  EXPECT_EQ(htonl(INADDR_LOOPBACK), peer.sin_addr.s_addr);
  // The address that accept fills in must be the client's own end, not the listener's.
  EXPECT_EQ(portOf(pair.client), ntohs(peer.sin_port));
  return pair;
}

// The pair holds plain handles and closes nothing by itself, so each test that calls connectPair
// must end here.
void closeAll(const ConnectedPair& pair) {
  closesocket(pair.server);
  closesocket(pair.client);
  closesocket(pair.listener);
}

// A peer connection accepted by a new layer listener that notifies
// `window`.
struct AcceptedPeer {
  SOCKET listener = 0;
  u_short port = 0;
  SOCKET accepted = 0;
  // A plain descriptor, closed through the peer functions, while the two sockets above go to
  // closesocket.
  int peerFd = -1;
};

// The window gets the notifications of the listener and of the accepted socket, so it must outlive
// both.
AcceptedPeer acceptPeer(const RecordingWindow& window) {
  AcceptedPeer result;
  result.listener =
      testing_support::listenOnLoopback(window.handle(), &result.port);
  result.peerFd = peer::connectTo(result.port);
  // Runs the loop until the listener's single FD_ACCEPT has reached the window; the connection is
  // then ready to be accepted.
  EXPECT_TRUE(runUntil([&] {
    return window.countNotifications(result.listener, FD_ACCEPT) == 1;
  }));
  result.accepted = acceptOne(result.listener);
  return result;
}

// ---- Binding
// ------------------------------------------------------------------

enum class Holder { kTimeWait, kAcceptedConnection };

class RebindTest : public ::testing::TestWithParam<Holder> {};

// A port that only connections (or their TIME_WAIT) still hold can be bound
// and listened on again at once.
TEST_P(RebindTest, PortHeldOnlyByConnectionsCanBeBoundAgain) {
  RecordingWindow window;
  AcceptedPeer connection = acceptPeer(window);
  SOCKET listener = connection.listener;
  SOCKET accepted = connection.accepted;
  int peerFd = connection.peerFd;
  u_short port = connection.port;
  // The side that closes first keeps TIME_WAIT. So the accepted socket is closed, the peer waits
  // until it sees the end, and only then closes too. In the other case the accepted socket stays
  // open across the new bind.
  if (GetParam() == Holder::kTimeWait) {
    closesocket(accepted);  // our side closes first and keeps TIME_WAIT
    EXPECT_TRUE(peer::seesEndOfStream(peerFd, 2000));
    peer::closeOrderly(peerFd);
  }
  // The old listener must be gone before the new bind: a port that is still listened on is
  // refused, as BindConflictTest checks.
  ASSERT_EQ(0, closesocket(listener));

  SOCKET again = newSocket();
  EXPECT_EQ(0, bindTo(again, INADDR_LOOPBACK, port)) << WSAGetLastError();
  EXPECT_EQ(0, listen(again, 10)) << WSAGetLastError();
  // A connection that succeeds shows that the new socket really listens, which the return codes
  // alone would not.
  int probe = peer::connectTo(port);
  EXPECT_GE(probe, 0) << "the new listener accepts connections";
  peer::closeOrderly(probe);
  closesocket(again);
  // In the TIME_WAIT case both ends were closed above. Closing them again could hit a descriptor
  // that has since been given to another socket.
  if (GetParam() == Holder::kAcceptedConnection) {
    closesocket(accepted);
    peer::closeOrderly(peerFd);
  }
}

INSTANTIATE_TEST_SUITE_P(Holders, RebindTest,
                         ::testing::Values(Holder::kTimeWait,
                                           Holder::kAcceptedConnection),
                         [](const ::testing::TestParamInfo<Holder>& info) {
                           // The parameter is a bare enum, so the test names come from here; gtest
                           // takes only letters, digits and underscores in them.
                           return info.param == Holder::kTimeWait
                                      ? "TimeWait"
                                      : "AcceptedConnection";
                         });

// The first socket binds firstAddress with a port picked by the system, then a second tries the
// same port on secondAddress.
struct ConflictCase {
  const char* name;
  u_long firstAddress;
  // When false, the first socket is only bound, which must be enough to hold the port.
  bool firstListens;
  u_long secondAddress;
};

class BindConflictTest : public ::testing::TestWithParam<ConflictCase> {};

TEST_P(BindConflictTest, SecondBindOfAHeldEndpointFails) {
  const ConflictCase& param = GetParam();
  SOCKET first = newSocket();
  ASSERT_EQ(0, bindTo(first, param.firstAddress, 0));
  u_short port = portOf(first);
  if (param.firstListens) {
    ASSERT_EQ(0, listen(first, 10));
  }

  SOCKET second = newSocket();
  EXPECT_EQ(SOCKET_ERROR, bindTo(second, param.secondAddress, port));
  EXPECT_EQ(WSAEADDRINUSE, WSAGetLastError());
  // Only a listening socket can answer a probe; in the case that is merely bound the connection
  // would be refused.
  if (param.firstListens) {
    int probe = peer::connectTo(port);
    EXPECT_GE(probe, 0) << "the first keeps working";
    peer::closeOrderly(probe);
  }
  closesocket(second);
  closesocket(first);
}

INSTANTIATE_TEST_SUITE_P(
    Endpoints, BindConflictTest,
    ::testing::Values(ConflictCase{"ListenedSameAddress", INADDR_LOOPBACK, true,
                                   INADDR_LOOPBACK},
                      ConflictCase{"ListenedWildcardAfterLoopback",
                                   INADDR_LOOPBACK, true, INADDR_ANY},
                      ConflictCase{"ListenedLoopbackAfterWildcard", INADDR_ANY,
                                   true, INADDR_LOOPBACK},
                      ConflictCase{"BoundNotYetListening", INADDR_LOOPBACK,
                                   false, INADDR_LOOPBACK}),
    testing_support::ByName());

TEST(BindTest, EndpointListenedOnOutsideTheLayerCannotBeBound) {
  u_short port;
  // The port is held by a plain descriptor, so no socket of the layer gives a hint of the
  // conflict; the refusal must still reach the caller as WSAEADDRINUSE.
  int foreign = peer::listenOnLoopback(&port);
  ASSERT_GE(foreign, 0);
  SOCKET s = newSocket();
  EXPECT_EQ(SOCKET_ERROR, bindTo(s, INADDR_LOOPBACK, port));
  EXPECT_EQ(WSAEADDRINUSE, WSAGetLastError());
  closesocket(s);
  peer::closeOrderly(foreign);
}

TEST(BindTest, ListenOnAnUnboundSocketFailsAndBindsNothing) {
  SOCKET s = newSocket();
  // Linux would bind an unbound socket to a free port by itself here. Windows refuses with
  // WSAEINVAL, and the getsockname below proves that no port was taken on the way.
  EXPECT_EQ(SOCKET_ERROR, listen(s, 10));
  EXPECT_EQ(WSAEINVAL, WSAGetLastError());
  sockaddr_in in{};
  int length = sizeof in;
  EXPECT_EQ(SOCKET_ERROR,
            getsockname(s, reinterpret_cast<sockaddr*>(&in), &length));
  EXPECT_EQ(WSAEINVAL, WSAGetLastError());
  // After a failed bind the socket is still unbound, so listen still fails.
  SOCKET holder = newSocket();
  // Gives the next bind a port that is certain to be in use.
  ASSERT_EQ(0, bindTo(holder, INADDR_LOOPBACK, 0));
  ASSERT_EQ(0, listen(holder, 1));
  EXPECT_EQ(SOCKET_ERROR, bindTo(s, INADDR_LOOPBACK, portOf(holder)));
  EXPECT_EQ(SOCKET_ERROR, listen(s, 10));
  EXPECT_EQ(WSAEINVAL, WSAGetLastError());
  closesocket(holder);
  closesocket(s);
}

TEST(BindTest, PortZeroPicksAFreePort) {
  SOCKET s = newSocket();
  ASSERT_EQ(0, bindTo(s, INADDR_LOOPBACK, 0));
  EXPECT_NE(0, portOf(s));
  // The socket's own state decides here: a second bind gives WSAEINVAL rather than WSAEADDRINUSE,
  // even though port 0 could always be met.
  EXPECT_EQ(SOCKET_ERROR, bindTo(s, INADDR_LOOPBACK, 0)) << "already bound";
  EXPECT_EQ(WSAEINVAL, WSAGetLastError());
  closesocket(s);
}

// ---- Handles and bad arguments
// ---------------------------------------------------

TEST(SocketHandleTest, HandlesAreNeverTheStandardDescriptors) {
  testing_support::startWinsock();
  SOCKET listener = 0;
  SOCKET accepted = 0;
  SOCKET created = 0;
  {
    // The system hands out the lowest free descriptor, so with 0 to 2 closed a new socket would
    // get one of those numbers unless the layer moves it.
    peer::StandardDescriptorsClosed closed;
    listener = socket(AF_INET, SOCK_STREAM, 0);
    bindTo(listener, INADDR_LOOPBACK, 0);
    listen(listener, 1);
    int peerFd = peer::connectTo(portOf(listener));
    // Accepted sockets get their descriptor by another path than created ones, so both kinds are
    // tried while the low numbers are free.
    accepted = accept(listener, nullptr, nullptr);
    created = socket(AF_INET, SOCK_STREAM, 0);
    peer::closeOrderly(peerFd);
  }
  for (SOCKET s : {listener, accepted, created}) {
    EXPECT_NE(INVALID_SOCKET, s);
    EXPECT_GE(s, 3u);
    closesocket(s);
  }
}

TEST(SocketHandleTest, CallsOnSocketsTheLayerDoesNotOwnFailHarmlessly) {
  testing_support::startWinsock();
  char buffer[4];
  sockaddr_in in = endpoint(INADDR_LOOPBACK, 1);
  int length = sizeof in;
  // 0 to 2 are the standard descriptors, 999 is a number the layer has not given out, and
  // INVALID_SOCKET is what a failed call leaves behind. All must be refused as not being sockets.
  for (SOCKET s :
       {SOCKET{0}, SOCKET{1}, SOCKET{2}, SOCKET{999}, INVALID_SOCKET}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(SOCKET_ERROR, closesocket(s));
    EXPECT_EQ(WSAENOTSOCK, WSAGetLastError());
    EXPECT_EQ(SOCKET_ERROR, recv(s, buffer, sizeof buffer, 0));
    EXPECT_EQ(WSAENOTSOCK, WSAGetLastError());
    EXPECT_EQ(SOCKET_ERROR, send(s, buffer, sizeof buffer, 0));
    EXPECT_EQ(WSAENOTSOCK, WSAGetLastError());
    EXPECT_EQ(SOCKET_ERROR,
              bind(s, reinterpret_cast<sockaddr*>(&in), sizeof in));
    EXPECT_EQ(SOCKET_ERROR, listen(s, 1));
    EXPECT_EQ(INVALID_SOCKET, accept(s, nullptr, nullptr));
    EXPECT_EQ(SOCKET_ERROR,
              getsockname(s, reinterpret_cast<sockaddr*>(&in), &length));
    EXPECT_EQ(SOCKET_ERROR, WSAAsyncSelect(s, nullptr, 0, 0));
    EXPECT_EQ(WSAENOTSOCK, WSAGetLastError());
  }
  // The refusal has to come before any close reaches the system, or the first round of the loop
  // would have taken stdin away from the process.
  EXPECT_TRUE(peer::descriptorOpen(0)) << "closesocket(0) closed stdin";
}

TEST(SocketHandleTest, BadArgumentsGiveWinsockErrors) {
  SOCKET s = newSocket();
  char buffer[4];
  sockaddr_in in = endpoint(INADDR_LOOPBACK, 0);
  // Differs from the good address in its family alone, so that nothing else can be the cause of
  // the refusal.
  sockaddr_in otherFamily = in;
  otherFamily.sin_family = 23;
  // Less than the 16 bytes of a sockaddr_in.
  int shortLength = 4;
  auto address = [](sockaddr_in* a) { return reinterpret_cast<sockaddr*>(a); };
  struct Case {
    const char* what;
    // Makes the call and tells whether it gave its own failure value: INVALID_SOCKET for accept
    // and socket, SOCKET_ERROR for the others.
    std::function<bool()> fails;
    int error;
  };
  // The cases share one socket that is neither bound nor connected, and each must leave it so.
  // This also fixes the order of the checks: flags and a negative length are reported before the
  // missing connection.
  const Case cases[] = {
      {"recv before connect",
       [&] { return recv(s, buffer, 4, 0) == SOCKET_ERROR; }, WSAENOTCONN},
      {"send before connect",
       [&] { return send(s, buffer, 4, 0) == SOCKET_ERROR; }, WSAENOTCONN},
      {"recv with flags", [&] { return recv(s, buffer, 4, 1) == SOCKET_ERROR; },
       WSAEOPNOTSUPP},
      {"negative length",
       [&] { return send(s, buffer, -1, 0) == SOCKET_ERROR; }, WSAEFAULT},
      {"bind without address",
       [&] { return bind(s, nullptr, 16) == SOCKET_ERROR; }, WSAEFAULT},
      {"bind with a short address",
       [&] { return bind(s, address(&in), 8) == SOCKET_ERROR; }, WSAEFAULT},
      {"bind another family",
       [&] {
         return bind(s, address(&otherFamily), sizeof otherFamily) ==
                SOCKET_ERROR;
       },
       WSAEAFNOSUPPORT},
      {"getsockname into a short buffer",
       [&] {
         // The socket is unbound, which alone would give WSAEINVAL; the short buffer is noticed
         // first and gives WSAEFAULT.
         return getsockname(s, address(&in), &shortLength) == SOCKET_ERROR;
       },
       WSAEFAULT},
      {"accept on a socket that does not listen",
       [&] { return accept(s, nullptr, nullptr) == INVALID_SOCKET; },
       WSAEINVAL},
      {"socket of another family",
       [&] { return socket(AF_INET + 1, SOCK_STREAM, 0) == INVALID_SOCKET; },
       WSAEAFNOSUPPORT},
      {"socket of another type",
       [&] { return socket(AF_INET, SOCK_STREAM + 1, 0) == INVALID_SOCKET; },
       WSAESOCKTNOSUPPORT},
      {"socket of another protocol",
       [&] { return socket(AF_INET, SOCK_STREAM, 17) == INVALID_SOCKET; },
       WSAEPROTONOSUPPORT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.fails());
    EXPECT_EQ(c.error, WSAGetLastError());
  }
  closesocket(s);
}

// ---- Options
// ------------------------------------------------------------------------

// Windows' value, taken before bind only; Linux keeps other sockets off a
// listening port already, so the layer needs nothing more.
TEST(SetsockoptTest, ExclusiveAddressUseIsTakenBeforeBindOnly) {
  // The complement of Windows' SO_REUSEADDR, 4, which makes it -5.
  EXPECT_EQ(SO_EXCLUSIVEADDRUSE, ~0x0004);
  testing_support::startWinsock();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  int on = 1;
  EXPECT_EQ(0, setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                          reinterpret_cast<const char*>(&on), sizeof on));
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any));
  EXPECT_EQ(SOCKET_ERROR,
            setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                       reinterpret_cast<const char*>(&on), sizeof on));
  EXPECT_EQ(WSAEINVAL, WSAGetLastError());
  closesocket(s);
}

TEST(SetsockoptTest, KeepAliveAndNoDelayReachTheSystemOthersAreRefused) {
  ConnectedPair pair = connectPair();
  // The handle has the descriptor's number, so the peer functions can ask the system itself
  // whether an option is on. An option that the layer merely remembered would not pass.
  int peerFd = static_cast<int>(pair.server);  // the descriptor itself
  struct Flag {
    int level;
    int option;
    bool (*enabled)(int);
  };
  for (Flag flag : {Flag{SOL_SOCKET, SO_KEEPALIVE, peer::keepAliveEnabled},
                    Flag{IPPROTO_TCP, TCP_NODELAY, peer::noDelayEnabled}}) {
    SCOPED_TRACE(flag.option);
    // Off at the start, so that the later reading shows the effect of the call and not a default.
    EXPECT_FALSE(flag.enabled(peerFd));
    int on = 1;
    EXPECT_EQ(0, setsockopt(pair.server, flag.level, flag.option,
                            reinterpret_cast<const char*>(&on), sizeof on));
    EXPECT_TRUE(flag.enabled(peerFd));
    // A one-byte value must work as well as the four-byte int used to switch the option on.
    char off = 0;
    EXPECT_EQ(0, setsockopt(pair.server, flag.level, flag.option, &off, 1));
    EXPECT_FALSE(flag.enabled(peerFd));
  }
  int on = 1;

  // The refusals differ by cause: an unknown option at a known level gives WSAENOPROTOOPT, an
  // unknown level WSAEINVAL, and a missing value WSAEFAULT.
  EXPECT_EQ(SOCKET_ERROR,
            setsockopt(pair.server, SOL_SOCKET, 0x0004 /* reuse address */,
                       reinterpret_cast<const char*>(&on), sizeof on));
  EXPECT_EQ(WSAENOPROTOOPT, WSAGetLastError());
  EXPECT_EQ(SOCKET_ERROR,
            setsockopt(pair.server, IPPROTO_TCP, 0x0004,
                       reinterpret_cast<const char*>(&on), sizeof on));
  EXPECT_EQ(WSAENOPROTOOPT, WSAGetLastError());
  EXPECT_EQ(SOCKET_ERROR,
            setsockopt(pair.server, 0 /* IP */, 1,
                       reinterpret_cast<const char*>(&on), sizeof on));
  EXPECT_EQ(WSAEINVAL, WSAGetLastError());
  EXPECT_EQ(SOCKET_ERROR,
            setsockopt(pair.server, SOL_SOCKET, SO_KEEPALIVE, nullptr, 4));
  EXPECT_EQ(WSAEFAULT, WSAGetLastError());
  closeAll(pair);
}

// ---- Transfer
// -----------------------------------------------------------------------

TEST(TransferTest, ConnectedLayerSocketsCarryBytesBothWaysNulIncluded) {
  ConnectedPair pair = connectPair();
  // Seven bytes: three letters, the NUL within, two letters and the closing NUL. Code that took
  // the data for a C string would stop after three.
  const char request[] = "Get\0Me";
  ASSERT_EQ(7, send(pair.client, request, sizeof request, 0));
  char buffer[16] = {};
  // Sending does not mean that the bytes have arrived, so recv is tried again until it returns all
  // seven.
  ASSERT_TRUE(runUntil(
      [&] { return recv(pair.server, buffer, sizeof buffer, 0) == 7; }));
  EXPECT_EQ(0, std::memcmp(buffer, request, sizeof request));
  // The closing NUL is sent too, which makes the reply a proper string for the comparison below.
  ASSERT_EQ(3, send(pair.server, "ok", 3, 0));
  char reply[4] = {};
  ASSERT_TRUE(runUntil([&] { return recv(pair.client, reply, 4, 0) == 3; }));
  EXPECT_STREQ("ok", reply);
  // A connected socket refuses another connect; the missing address does no harm.
  EXPECT_EQ(SOCKET_ERROR, connect(pair.client, nullptr, 0));
  closeAll(pair);
}

TEST(TransferTest, ConnectRefusedReportsTheError) {
  u_short port;
  int foreign = peer::listenOnLoopback(&port);
  // Opening and closing a listener yields a port number where a connection is sure to be refused.
  peer::closeOrderly(foreign);  // nobody listens there now
  SOCKET s = newSocket();
  sockaddr_in in = endpoint(INADDR_LOOPBACK, port);
  EXPECT_EQ(SOCKET_ERROR,
            connect(s, reinterpret_cast<sockaddr*>(&in), sizeof in));
  EXPECT_EQ(WSAECONNREFUSED, WSAGetLastError());
  closesocket(s);
}

// An orderly close lets the layer's side see the end of the stream; a reset breaks the connection
// off at once.
enum class PeerEnd { kOrderly, kReset };

class SendToClosedPeerTest : public ::testing::TestWithParam<PeerEnd> {};

// With SIGPIPE at its default action, a send to a closed connection that
// raised it would end the test process.
TEST_P(SendToClosedPeerTest, FailsWithoutSigpipeOrBlocking) {
  // Set here so that an earlier choice to ignore the signal cannot hide it.
  std::signal(SIGPIPE, SIG_DFL);
  RecordingWindow window;
  AcceptedPeer connection = acceptPeer(window);
  SOCKET listener = connection.listener;
  SOCKET accepted = connection.accepted;
  int peerFd = connection.peerFd;
  if (GetParam() == PeerEnd::kReset) {
    peer::closeWithReset(peerFd);
  } else {
    peer::closeOrderly(peerFd);
  }
  // The accepted socket notifies the listener's window without a WSAAsyncSelect of its own.
  // Waiting for FD_CLOSE makes sure that the peer's end is known before the first send.
  ASSERT_TRUE(runUntil(
      [&] { return window.countNotifications(accepted, FD_CLOSE) == 1; }));

  const std::string chunk(1024, 'z');
  int result = 0;
  // After an orderly close the first sends may still succeed, until the peer's system answers with
  // a reset. The limit of 1000 chunks, about 1 MB, ends the loop if no error ever comes.
  for (int i = 0; i < 1000 && result != SOCKET_ERROR; ++i) {
    result = send(accepted, chunk.data(), static_cast<int>(chunk.size()), 0);
  }
  EXPECT_EQ(SOCKET_ERROR, result);
  int error = WSAGetLastError();
  // A send that merely found the buffer full would also return SOCKET_ERROR, but with
  // WSAEWOULDBLOCK, which is not accepted here.
  EXPECT_TRUE(error == WSAECONNRESET || error == WSAECONNABORTED) << error;
  closesocket(accepted);
  closesocket(listener);
}

INSTANTIATE_TEST_SUITE_P(PeerEnds, SendToClosedPeerTest,
                         ::testing::Values(PeerEnd::kOrderly, PeerEnd::kReset),
                         [](const ::testing::TestParamInfo<PeerEnd>& info) {
                           return info.param == PeerEnd::kOrderly ? "Orderly"
                                                                  : "Reset";
                         });

// ---- Names, byte order, start-up
// ------------------------------------------------------

TEST(NamesTest, GethostbynameResolvesDottedAddressesAndNames) {
  testing_support::startWinsock();
  for (const char* name : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(name);
    hostent* entry = gethostbyname(name);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(AF_INET, entry->h_addrtype);
    EXPECT_EQ(4, entry->h_length);
    ASSERT_NE(nullptr, entry->h_addr_list[0]);
    in_addr first;
    // h_addr is the first entry of the address list, raw bytes in network order. Copying them out
    // avoids reading through a pointer that may not be aligned.
    std::memcpy(&first, entry->h_addr, sizeof first);
    EXPECT_EQ(htonl(INADDR_LOOPBACK), first.s_addr);
    EXPECT_NE(nullptr, entry->h_name);
    // The alias list may be empty but must exist, because callers walk it up to its null entry.
    EXPECT_EQ(nullptr, entry->h_aliases[0]);
  }
  // Names that would need the network's resolver are not looked up here:
  // tests send nothing beyond this machine.
}

TEST(NamesTest, ByteOrderHelpersGiveNetworkOrder) {
  u_short port = htons(0x1234);
  // Looking at the bytes in memory proves network order whatever the host's own order is: 0x1234
  // must lie as 0x12, 0x34. A round trip through ntohs alone would also pass if neither call did
  // anything.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&port);
  EXPECT_EQ(0x12, bytes[0]);
  EXPECT_EQ(0x34, bytes[1]);
  u_long address = htonl(0x7f000001);
  bytes = reinterpret_cast<const unsigned char*>(&address);
  EXPECT_EQ(0x7f, bytes[0]);
  EXPECT_EQ(0x01, bytes[3]);
  EXPECT_EQ(0x1234, ntohs(port));
  EXPECT_EQ(0x7f000001u, ntohl(address));
}

TEST(StartupTest, WsaStartupDescribesTheVersion) {
  WSADATA data;
  // Filled with a byte that is not zero, so that the NUL found in the description must have been
  // written by WSAStartup.
  std::memset(&data, 0x55, sizeof data);
  ASSERT_EQ(0, WSAStartup(MAKEWORD(1, 1), &data));
  EXPECT_EQ(MAKEWORD(1, 1), data.wVersion);
  EXPECT_EQ(MAKEWORD(2, 2), data.wHighVersion);
  EXPECT_NE(nullptr,
            std::memchr(data.szDescription, '\0', sizeof data.szDescription));
  // Asking for more than the highest version, 3.0, still succeeds and settles on 2.2. The comma
  // makes the call first and then compares the version it wrote.
  EXPECT_EQ(MAKEWORD(2, 2), (WSAStartup(MAKEWORD(3, 0), &data), data.wVersion));
  // A version below the lowest supported one cannot be settled on, so the call fails.
  EXPECT_EQ(WSAVERNOTSUPPORTED, WSAStartup(MAKEWORD(0, 9), &data));
  EXPECT_EQ(WSAEFAULT, WSAStartup(MAKEWORD(1, 1), nullptr));
}

}  // namespace
