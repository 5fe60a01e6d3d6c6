// quayfloor, the benchmark's floor server: it must answer with exactly the
// bytes the host gives for GetBBVersion(), so that both carry the same
// reply; and quaybench's load mode runs against it. Under wine these run
// against quayfloor.exe, so the floor stops on SIGINT, which a console
// program there takes as Ctrl-C (SIGTERM would end it at once).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

TEST(Floor, RepliesAsTheHostAndSendsBroamsToEveryOtherConnection) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client hostClient(host.port());
  hostClient.send("GetBBVersion()");
  std::string hostReply = hostClient.reply();
  ASSERT_NO_FATAL_FAILURE(host.stop());

  ChildProcess floor;
  int port = startFloor(&floor);
  ASSERT_NE(port, 0) << floor.output();
  Client a(port), b(port), c(port);
  a.send("GetBBVersion()");
  EXPECT_EQ(a.reply(), hostReply);
  b.send("@bench.fanout");
  EXPECT_EQ(a.reply(), withNul("@bench.fanout"));
  EXPECT_EQ(c.reply(), withNul("@bench.fanout"));
  EXPECT_TRUE(b.expectSilence());
  floor.signal(SIGINT);
  EXPECT_EQ(floor.wait(kExitTimeoutMs), 0);
}

// Framed, as the plugin's framed mode is measured: one reply per NUL-ended
// text, the replies of one read together, a text that spans reads answered
// once its NUL comes.
TEST(Floor, FramedConnectionAnswersEveryText) {
  ChildProcess floor;
  int port = startFloor(&floor);
  ASSERT_NE(port, 0) << floor.output();
  Client client(port);
  client.send(withNul("Framing(\"NUL\")"));
  std::string reply = client.reply();
  ASSERT_FALSE(reply.empty());
  client.sendNow(withNul("GetBBVersion()") + withNul("GetBBVersion()") +
                 "GetBB");
  EXPECT_EQ(client.reply(), reply);
  EXPECT_EQ(client.reply(), reply);
  EXPECT_TRUE(client.expectSilence());
  client.sendNow(withNul("Version()"));
  EXPECT_EQ(client.reply(), reply);
  floor.signal(SIGINT);
  EXPECT_EQ(floor.wait(kExitTimeoutMs), 0);
}

TEST(Floor, QuaybenchLoadCountsOverOneWindow) {
  ChildProcess floor;
  int port = startFloor(&floor);
  ASSERT_NE(port, 0) << floor.output();
  std::string out, err;
  EXPECT_EQ(runToExit({quaybenchPath(), "--mode", "load", "--port",
                       std::to_string(port), "--connections", "40", "--threads",
                       "4", "--warmup-ms", "50", "--window-ms", "200"},
                      &out, &err),
            0)
      << err;
  EXPECT_NE(out.find("mode load: 40 connections"), std::string::npos) << out;
  EXPECT_NE(out.find(", 4 threads, "), std::string::npos) << out;
  EXPECT_NE(out.find(" 0 lost"), std::string::npos) << out;
  floor.signal(SIGINT);
  EXPECT_EQ(floor.wait(kExitTimeoutMs), 0);
}

}  // namespace
}  // namespace e2e
