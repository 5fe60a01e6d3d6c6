// The bound on all clients' queued output together, and the per-client caps
// on menus: a careless or hostile local process cannot grow the shell
// without end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "tests/e2e/exhaustion_support.h"
#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// Under wine the wineserver carries every socket of the host, and 1,500
// stalled ones take it minutes; a fifth shows the same there.
int stalledCount() {
  const char* wrapper = std::getenv("QUAY_HOST_WRAPPER");
  return wrapper && *wrapper ? 300 : 1500;
}
// Connections made between two round trips of the reader: no more than the
// listener's backlog holds, and the host accepts them in one batch.
constexpr int kConnectGroup = 8;
constexpr int kTotalKiB = 8192;
constexpr int kPerBatch = 20;
constexpr int kFloodBatches = 40;
// The reader's answers wait behind the host's work on 1,500 sockets (the
// accepts, then each batch of long texts to every subscriber): seconds on a
// loaded machine with two cores, so far longer than an ordinary reply.
constexpr int kBusyReplyMs = 120000;

// Long texts, so that the flood outgrows what the system's socket buffers
// take (under wine they take megabytes) in a few hundred of them.
std::string floodText(int index) {
  std::string text = "@Flood." + std::to_string(index) + ".";
  text.resize(16000, 'f');
  return text;
}

HostOptions boundOptions() {
  HostOptions options = openAccessOptions();
  options.rcLines.push_back("Quayport.outputLimitKiB: " +
                            std::to_string(kTotalKiB));
  // Only the total bound is under test here.
  options.rcLines.push_back("Quayport.softOutputSeconds: 3600");
  return options;
}

class FdSet {
 public:
  ~FdSet() {
    for (int fd : fds) close(fd);
  }
  std::vector<int> fds;
};

// 1,500 subscribers that never read and a flood of bro@ms: the host stays up
// and answers a reading client after every text, subscribers are dropped as
// the total passes its bound (the largest queue first: unit-tested), and the
// host's memory stays near its bound instead of growing by a mebibyte per
// subscriber.
TEST(TotalOutputBound, StalledSubscribersAreDroppedAndTheHostLives) {
  const int kStalled = stalledCount();
  if (raiseDescriptorLimit(kStalled + 200) < kStalled + 200) {
    GTEST_SKIP() << "the descriptor limit is below " << kStalled + 200;
  }
  HostProcess host(boundOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client reader(host.port());
  reader.send("Unsubscribe(\"BB_BROADCAST\")");
  reader.awaitConsumed();
  long residentBefore = residentKiB(host.pid());

  FdSet sockets;
  for (int i = 0; i < kStalled; ++i) {
    int fd = stalledConnection(host.port());
    ASSERT_GE(fd, 0) << "connection " << i;
    sockets.fds.push_back(fd);
    if (i % kConnectGroup == kConnectGroup - 1) {
      reader.send("GetBBWnd()");
      ASSERT_NE(reader.reply(kBusyReplyMs), "");
    }
  }
  reader.send("GetBBWnd()");
  ASSERT_NE(reader.reply(kBusyReplyMs), "");

  size_t dropped = 0;
  int sent = 0;
  for (int batch = 0;
       batch < kFloodBatches && dropped < static_cast<size_t>(kStalled / 2);
       ++batch) {
    std::vector<std::string> commands;
    for (int i = 0; i < kPerBatch; ++i) {
      commands.push_back("broam " + floodText(sent++));
    }
    host.controlBatch(commands);
    reader.send("GetBBWnd()");
    ASSERT_NE(reader.reply(kBusyReplyMs), "") << "after flood text " << sent;
    std::map<int, int> states = serverSideStates(host.port());
    dropped = 0;
    for (int fd : sockets.fds) {
      auto found = states.find(localPortOf(fd));
      if (found == states.end() || found->second != kTcpEstablished) ++dropped;
    }
  }
  long residentAfter = residentKiB(host.pid());
  std::cout << "[e2e] total bound " << kTotalKiB << " KiB, " << kStalled
            << " stalled: RSS " << residentBefore << " -> " << residentAfter
            << " KiB, " << dropped << " dropped after " << sent << " texts\n";
  EXPECT_GT(dropped, 0u);
  // Far above the bound (sanitizer builds keep freed memory a while), far
  // below the mebibyte per subscriber that unbounded queues would take.
  EXPECT_LT(residentAfter - residentBefore, 600L * 1024);
  Client fresh(host.port());
  fresh.send("GetBBWnd()");
  EXPECT_NE(fresh.reply(kBusyReplyMs), "");
}

// Menus and items per client are capped; past the cap the creation command
// answers its usual error, and deleting a menu gives its room back.
TEST(MenuCaps, CreationFailsPastTheCapAndRoomComesBack) {
  HostOptions options = openAccessOptions();
  options.rcLines.push_back("Quayport.maxMenus: 3");
  options.rcLines.push_back("Quayport.maxMenuItems: 4");
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  for (int i = 0; i < 3; ++i) {
    client.send("MakeMenu(\"M\")");
    EXPECT_EQ(client.reply(), withNul(std::to_string(i)));
  }
  client.send("MakeNamedMenu(\"M\", \"id\", true)");
  EXPECT_EQ(client.reply(), withNul("ERROR: Menu creation failed"));
  client.send("MakeMenu(\"M\")");
  EXPECT_EQ(client.reply(), withNul("ERROR: Menu creation failed"));

  const std::string items[] = {
      "MakeMenuNOP(0, \"a\")", "MakeMenuItem(0, \"b\", \"@B\", false)",
      "MakeMenuItemInt(1, \"c\", \"@C\", 1, 0, 9)", "MakeSubMenu(1, 2, \"d\")"};
  for (const std::string& item : items) {
    client.send(item);
    EXPECT_TRUE(client.expectSilence()) << item;
  }
  for (const std::string& item :
       {std::string("MakeMenuItemString(2, \"e\", \"@E\", \"x\")"),
        std::string("MakeSubMenu(0, 1, \"f\")"), items[0]}) {
    client.send(item);
    EXPECT_EQ(client.reply(), withNul("ERROR: Menu Item creation failed"))
        << item;
  }
  // Another client has room of its own.
  Client other(host.port());
  other.send("MakeMenu(\"O\")");
  EXPECT_EQ(other.reply(), withNul("0"));
  other.send("MakeMenuNOP(0, \"o\")");
  EXPECT_TRUE(other.expectSilence());

  client.send("DelMenu(0)");
  EXPECT_TRUE(client.expectSilence());
  client.send("MakeMenu(\"again\")");
  EXPECT_EQ(client.reply(), withNul("3"));
  client.send("MakeMenuNOP(3, \"g\")");
  EXPECT_TRUE(client.expectSilence());
  client.send("MakeMenuNOP(3, \"h\")");
  EXPECT_TRUE(client.expectSilence());
  client.send("MakeMenuNOP(3, \"i\")");
  EXPECT_EQ(client.reply(), withNul("ERROR: Menu Item creation failed"));
  EXPECT_EQ(host.callsContaining("MakeMenuNOP").size(), 4u)
      << "past the cap the host is not asked";
}

}  // namespace
}  // namespace e2e
