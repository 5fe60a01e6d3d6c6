// Peers that are not friendly: a web page that makes a browser send HTTP to
// the plugin's port, a reader that stops reading, a process at its
// descriptor limit, and settings that would multiply listeners. None of them
// may run a command, cut a text, spin the GUI thread or stop the others.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/e2e/harness.h"
#include "tests/e2e/web_page_support.h"
#include "tools/client/connection.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// An HTTP request head, padded to one whole read, as a page can make a
// browser send it so that the body's chunks line up with the plugin's reads.
std::string paddedRequestHead(const std::string& requestLine, int port) {
  std::string head = requestLine +
                     "\r\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\r\nContent-Type: text/plain\r\nX-Pad: ";
  const std::string end = "\r\n\r\n";
  head.append(kTextBytes - head.size() - end.size(), 'a');
  return head + end;
}

std::unique_ptr<quayclient::Connection> rawConnection(int port) {
  std::string error;
  auto connection =
      quayclient::Connection::open("127.0.0.1", port, kReplyTimeoutMs, &error);
  EXPECT_NE(connection, nullptr) << error;
  return connection;
}

// How the page's bytes reach the plugin: all in one write, or each chunk
// after the plugin has read the one before.
enum class Arrival { kOneWrite, kChunkByChunk };

class WebPage : public ::testing::TestWithParam<Arrival> {
 protected:
  // Sends `chunks` as GetParam() says; chunks after the first may find the
  // connection closed already, which is what the plugin should do.
  void sendChunks(quayclient::Connection& connection,
                  const std::vector<std::string>& chunks) {
    if (GetParam() == Arrival::kOneWrite) {
      std::string all;
      for (const std::string& chunk : chunks) all += chunk;
      connection.send(all);
      return;
    }
    for (const std::string& chunk : chunks) {
      if (!connection.send(chunk)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(kCommandPauseMs));
    }
  }
};

TEST_P(WebPage, PostWithPaddedHeadAndNulChunksIsClosedUnrun) {
  HostProcess host(pageTargetOptions(true));
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::string written = host.dir() + "/written.rc";
  std::vector<std::string> chunks = {
      paddedRequestHead("POST /x HTTP/1.1", host.port())};
  for (const std::string& command : smuggledCommands(written)) {
    chunks.push_back(nulPadded(command));
  }
  auto page = rawConnection(host.port());
  ASSERT_NE(page, nullptr);
  sendChunks(*page, chunks);
  EXPECT_TRUE(page->waitClosed(kReplyTimeoutMs));
  EXPECT_EQ(page->buffered(), "") << "no reply of any kind";
  expectNothingRan(host, written);
}

TEST_P(WebPage, GetWithCommandsInItsPathIsClosedUnrun) {
  HostProcess host(pageTargetOptions(false));
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::string written = host.dir() + "/written.rc";
  std::string requestLine = "GET " + pathCarrying(smuggledCommands(written));
  std::vector<std::string> chunks;
  for (size_t at = 0; at < requestLine.size(); at += kTextBytes) {
    chunks.push_back(requestLine.substr(at, kTextBytes));
  }
  chunks.push_back(" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  auto page = rawConnection(host.port());
  ASSERT_NE(page, nullptr);
  sendChunks(*page, chunks);
  EXPECT_TRUE(page->waitClosed(kReplyTimeoutMs));
  EXPECT_EQ(page->buffered(), "");
  expectNothingRan(host, written);
}

INSTANTIATE_TEST_SUITE_P(Arrivals, WebPage,
                         ::testing::Values(Arrival::kOneWrite,
                                           Arrival::kChunkByChunk),
                         [](const auto& info) {
                           return info.param == Arrival::kOneWrite
                                      ? std::string("OneWrite")
                                      : std::string("ChunkByChunk");
                         });

// A "Host:" line in any text, not only the first, closes the connection.
TEST(WebPageHeaders, HostLineInALaterTextClosesTheConnection) {
  const std::vector<std::string> texts = {"X-Pad: 1\r\nHost: 127.0.0.1",
                                          "host:127.0.0.1", "a\nHOST: x"};
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  for (const std::string& text : texts) {
    Client client(host.port());
    client.send("GetBBWnd()");
    EXPECT_NE(client.reply(), "");
    client.send(text);
    EXPECT_TRUE(client.isClosedByPeer()) << text;
  }
}

// What a real client sends never looks like HTTP, even when it mentions it.
TEST(WebPageHeaders, CommandsThatMentionHttpWordsStillRun) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  client.send("ReadString(\"none.rc\", \"Host:\", \"GET / HTTP/1.1\")");
  EXPECT_EQ(client.reply(), withNul("\"GET / HTTP/1.1\""));
  client.send("AUTHORIZE POST ");
  EXPECT_EQ(client.reply(), withNul("AUTHORIZED"));
  Client second(host.port());
  second.send("GETBBVERSION()");
  EXPECT_NE(second.reply(), "");
}

// How a connection the plugin closes unanswered ends for the peer. Closing
// a socket whose received bytes are still unread resets the connection (on
// Windows as on Linux); before it closes, the plugin reads and drops what
// has arrived, up to kCloseDrainLimit (64 KiB), so a request that has
// arrived whole ends with an orderly close on every platform, and one that
// is longer than that is reset.
struct PeerEndCase {
  const char* label;
  size_t bytes;  // the request head, padded
  const char* end;
  friend void PrintTo(const PeerEndCase& c, std::ostream* out) {
    *out << c.label;
  }
};

// "eof", "reset", "timeout" or "data" for what ends the connection.
std::string howItEnds(int fd) {
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, kReplyTimeoutMs) <= 0) return "timeout";
  char byte;
  ssize_t received = recv(fd, &byte, 1, 0);
  if (received == 0) return "eof";
  if (received < 0 && errno == ECONNRESET) return "reset";
  return received > 0 ? "data" : std::strerror(errno);
}

class ClosedUnanswered : public ::testing::TestWithParam<PeerEndCase> {};

TEST_P(ClosedUnanswered, PeerSeesTheEndThatUnreadBytesGive) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  auto page = rawConnection(host.port());
  ASSERT_NE(page, nullptr);
  std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ";
  request.resize(GetParam().bytes, 'a');
  ASSERT_TRUE(page->send(request));
  EXPECT_EQ(howItEnds(page->fd()), GetParam().end);
  // The host goes on serving.
  Client client(host.port());
  client.send("GetBBVersion()");
  EXPECT_NE(client.reply(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ClosedUnanswered,
    ::testing::Values(PeerEndCase{"OneReadAndAByte", 1024, "eof"},
                      PeerEndCase{"TwoReads", 2046, "eof"},
                      PeerEndCase{"ManyReads", 4000, "eof"},
                      PeerEndCase{"BeyondWhatIsDrained", 70000, "reset"}),
    [](const auto& info) { return std::string(info.param.label); });

// A connection whose receive buffer is small, so that the host's output to it
// backs up soon.
std::unique_ptr<quayclient::Connection> smallWindowConnection(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int size = 16 * 1024;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address))) {
    ADD_FAILURE() << "connect: " << std::strerror(errno);
    close(fd);
    return nullptr;
  }
  return std::make_unique<quayclient::Connection>(fd);
}

std::string floodText(int index) {
  std::string text = "@Flood." + std::to_string(index) + ".";
  text.resize(1000, 'f');
  return text;
}

// A subscriber that stops reading during a burst far beyond what the sockets
// buffer: it receives a run of whole texts in order, never a cut or spliced
// one, and is dropped once its queue passes its bound; the others go on.
TEST(StalledReader, GetsWholeTextsInOrderThenIsDropped) {
  constexpr int kBatches = 40;
  constexpr int kPerBatch = 250;  // 10 MB in all
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  auto stalled = smallWindowConnection(host.port());
  ASSERT_NE(stalled, nullptr);
  Client watcher(host.port());
  watcher.send("Unsubscribe(\"BB_BROADCAST\")");
  watcher.awaitConsumed();
  int sent = 0;
  for (int batch = 0; batch < kBatches; ++batch) {
    std::vector<std::string> commands;
    for (int i = 0; i < kPerBatch; ++i) {
      commands.push_back("broam " + floodText(sent++));
    }
    host.controlBatch(commands);
    watcher.send("GetBBWnd()");
    ASSERT_NE(watcher.reply(), "") << "batch " << batch;
  }

  int received = 0;
  std::string text;
  while (stalled->readText(kReplyTimeoutMs, &text) ==
         quayclient::ReadStatus::kText) {
    ASSERT_EQ(text, withNul(floodText(received))) << "text " << received;
    ++received;
  }
  std::cout << "[e2e] stalled reader: " << received << " of " << sent
            << " texts before it was dropped\n";
  EXPECT_TRUE(stalled->closed()) << "dropped once its queue passed its bound";
  EXPECT_LT(received, sent);
  // At most the head of the next text came before the close, never a cut
  // text followed by another.
  EXPECT_EQ(floodText(received).compare(0, stalled->buffered().size(),
                                        stalled->buffered()),
            0);
  watcher.send("GetBBWnd()");
  EXPECT_NE(watcher.reply(), "");
}

// CPU time (user and system) that process `pid` has used, in clock ticks.
long cpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  long user = 0, system = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) user = std::atol(field.c_str());
    if (i == 15) {
      system = std::atol(field.c_str());
      break;
    }
  }
  return user + system;
}

// At its descriptor limit the host accepts a waiting connection and closes it
// at once, so the backlog drains and the GUI thread idles; it keeps serving
// its clients, and new ones once descriptors are free again.
TEST(DescriptorLimit, ConnectionsBeyondItAreClosedAndTheHostIdles) {
  constexpr rlim_t kHostDescriptors = 64;
  constexpr int kMaxConnections = 200;
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  rlimit limit{kHostDescriptors, kHostDescriptors};
  ASSERT_EQ(prlimit(host.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

  std::vector<std::unique_ptr<quayclient::Connection>> held;
  bool shed = false;
  while (!shed && static_cast<int>(held.size()) < kMaxConnections) {
    auto connection = rawConnection(host.port());
    ASSERT_NE(connection, nullptr);
    connection->send("GetBBWnd()");
    std::string reply;
    quayclient::ReadStatus status = connection->readText(2000, &reply);
    shed = status == quayclient::ReadStatus::kClosed;
    ASSERT_TRUE(shed || status == quayclient::ReadStatus::kText)
        << "connection " << held.size() << " was neither served nor closed";
    if (!shed) held.push_back(std::move(connection));
  }
  ASSERT_TRUE(shed) << "no connection was closed at the limit";
  std::cout << "[e2e] descriptor limit reached after " << held.size()
            << " clients\n";

  // The host's own descriptors are not the same number at every moment, so
  // the first connection may be shed while one more fits a moment later: a
  // connection that is served after all joins the held ones, and the next
  // one is tried. One that is neither served nor closed is the fault.
  constexpr int kMaxServedBeyond = 4;
  bool closed = false;
  for (int beyond = 0; beyond < kMaxServedBeyond; ++beyond) {
    auto waiting = rawConnection(host.port());  // sits in the backlog, or shed
    ASSERT_NE(waiting, nullptr);
    waiting->send("GetBBWnd()");
    long before = cpuTicks(host.pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long used = cpuTicks(host.pid()) - before;
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 2) << "the GUI thread spins";
    std::string answer;
    quayclient::ReadStatus status = waiting->readText(kReplyTimeoutMs, &answer);
    closed = status == quayclient::ReadStatus::kClosed;
    ASSERT_TRUE(closed || status == quayclient::ReadStatus::kText)
        << "a connection beyond the limit was neither served nor closed";
    if (closed) break;
    std::cout << "[e2e] one more connection was served after the first was "
                 "shed\n";
    held.push_back(std::move(waiting));
  }
  EXPECT_TRUE(closed) << "connections beyond the limit were all served";

  std::string reply;
  held.front()->send("GetBBWnd()");
  EXPECT_EQ(held.front()->readText(kReplyTimeoutMs, &reply),
            quayclient::ReadStatus::kText);
  held.resize(held.size() - 4);
  Client fresh(host.port());
  fresh.send("GetBBWnd()");
  EXPECT_NE(fresh.reply(), "");
}

// Connections that finished their handshake while the GUI thread was busy
// wait in the listener's backlog. A reconfigure that comes before they are
// accepted closes and reopens the listener: they become clients first, each
// is answered, none is reset.
TEST(Reconfigure, WaitingConnectionsAreAccepted) {
  constexpr int kWaiting = 5;
  constexpr int kBusyMs = 1500;
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  const std::vector<Endpoint> listening = host.listeners();
  // Both lines in one write, so one read of the control endpoint runs them
  // together: the reconfigure comes straight after the sleep, before the GUI
  // thread turns to the listener.
  Client busy(host.controlPort());
  busy.send("sleep " + std::to_string(kBusyMs) + "\nreconfigure\n");
  busy.awaitConsumed();  // the GUI thread sleeps now

  std::vector<std::unique_ptr<Client>> waiting;
  for (int i = 0; i < kWaiting; ++i) {
    waiting.push_back(std::make_unique<Client>(host.port()));
    ASSERT_TRUE(waiting.back()->connected()) << waiting.back()->connectError();
    waiting.back()->send("ReadInt(\"none.rc\", \"k\", " + std::to_string(i) +
                         ")");
  }
  for (int i = 0; i < kWaiting; ++i) {
    EXPECT_EQ(waiting[i]->reply(kBusyMs + kReplyTimeoutMs),
              withNul(std::to_string(i)))
        << "waiting connection " << i << " was not answered";
  }
  EXPECT_EQ(host.callsContaining("MessageBox").size(), 0u);
  EXPECT_EQ(host.listeners(), listening);
  Client later(host.port());
  later.send("ReadInt(\"none.rc\", \"k\", 9)");
  EXPECT_EQ(later.reply(), withNul("9"));
}

// A host that does not move the bind counter, once a BB_DESKTOPINFO has made
// the plugin take it for a Lean host: one bind line stays one listener.
TEST(BindLoop, CounterLeftInPlaceEndsTheLoop) {
  HostOptions options;
  options.rcLines = {"Quayport.requireAuth: false",
                     "Quayport.bind: 127.0.0.1:{port1}",
                     "Quayport.bind: 127.0.0.1:{port2}"};
  options.extraArgs = {"--version-text", "xoblite 1.0"};
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::vector<Endpoint> both = {{"127.0.0.1", host.port(1)},
                                {"127.0.0.1", host.port(2)}};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(host.listeners(), both);
  host.control("desktopinfo");
  host.control("reconfigure");
  EXPECT_EQ(host.listeners(),
            (std::vector<Endpoint>{{"127.0.0.1", host.port(1)}}));
  EXPECT_TRUE(host.messageBoxes().empty());
}

// Commands answer while start-up waits in its bind-failure box.
TEST(StartupBox, CommandsAnswerWhileTheBindFailureIsShown) {
  HostOptions options;
  options.rcLines = {"Quayport.requireAuth: false",
                     "Quayport.bind: 127.0.0.1:{port1}",
                     "Quayport.bind: 127.0.0.1:{port1}"};
  options.prompt = "ask";
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.launch());
  std::vector<std::vector<std::string>> open = host.awaitOpenPrompts(1);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].at(1), kBindFailureCaption);
  Client client(host.port(1));
  client.send("GetBBWnd()");
  EXPECT_NE(client.reply(), "");
  client.send("ReadInt(\"none.rc\", \"k\", 7)");
  EXPECT_EQ(client.reply(), withNul("7"));
  host.control("answer ok");
}

}  // namespace
}  // namespace e2e
