// Clients that misbehave, and connection churn: the host must survive them and
// go on serving everybody else.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <iostream>
#include <random>

#include "tests/e2e/harness.h"
#include "tools/client/connection.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

HostOptions openOptions() {
  HostOptions options;
  options.rcLines = {"Quayport.port: {port}", "Quayport.requireAuth: false",
                     "Quayport.auth.Good: 1"};
  return options;
}

// True when a new client gets an answer within `timeoutMs`; retries while the
// host is still busy (connections refused, or closed while it sheds the
// backlog it has at its limit). A connection it accepted is waited for as
// long as any reply: a new one would only queue behind the backlog again.
bool servesNewClient(int port, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    Client client(port);
    if (client.connected()) {
      client.send("AUTHORIZE Good");  // stored as allowed by every test here
      if (client.reply() == withNul("AUTHORIZED")) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(Misbehaving, ClientThatStopsReadingWhileFloodedWithNotifications) {
  constexpr int kBatches = 20;
  constexpr int kPerBatch = 200;
  HostProcess host(openOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client stalled(host.port());  // subscribed to BB_BROADCAST, never reads
  Client watcher(host.port());
  watcher.send("Unsubscribe(\"BB_BROADCAST\")");
  watcher.awaitConsumed();
  std::vector<std::string> batch(kPerBatch,
                                 "broam @Flood." + std::string(1000, 'f'));
  for (int i = 0; i < kBatches; ++i) {
    host.controlBatch(batch);  // about 4 MB in all: far beyond socket buffers
    watcher.send("AUTHORIZE x");
    ASSERT_EQ(watcher.reply(), withNul("AUTHORIZED")) << "batch " << i;
  }
  EXPECT_TRUE(host.running());
  stalled.close();
  EXPECT_TRUE(servesNewClient(host.port(), kReplyTimeoutMs));
  ASSERT_NO_FATAL_FAILURE(host.stop());
}

TEST(Misbehaving, FloodOfConnectionsBeyondTheHostsDescriptorLimit) {
  constexpr rlim_t kHostDescriptors = 128;
  constexpr int kConnections = 400;
  constexpr int kFloodBudgetMs = 15000;
  constexpr int kGiveUpAfterTimeouts = 20;  // the host is saturated by then
  HostProcess host(openOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  rlimit limit{kHostDescriptors, kHostDescriptors};
  ASSERT_EQ(prlimit(host.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

  std::vector<std::unique_ptr<quayclient::Connection>> flood;
  auto deadline = Clock::now() + std::chrono::milliseconds(kFloodBudgetMs);
  int refused = 0;
  while (static_cast<int>(flood.size()) < kConnections &&
         refused < kGiveUpAfterTimeouts && Clock::now() < deadline) {
    std::string error;
    auto connection =
        quayclient::Connection::open("127.0.0.1", host.port(), 200, &error);
    if (connection == nullptr) {
      ++refused;  // the host cannot accept more: the kernel's backlog is full
      continue;
    }
    connection->send("AUTHORIZE flood");
    flood.push_back(std::move(connection));
  }
  std::cout << "[e2e] flood: " << flood.size() << " connections open, "
            << refused << " attempts timed out\n";
  EXPECT_TRUE(host.running());
  // Saturated, the host still serves the connections it holds.
  ASSERT_FALSE(flood.empty());
  std::string reply;
  EXPECT_EQ(flood.front()->readText(kReplyTimeoutMs, &reply),
            quayclient::ReadStatus::kText);
  EXPECT_EQ(reply, withNul("AUTHORIZED"));
  // Then it takes up the backlog its flood left (each connection accepted
  // and found closed), which on a busy machine takes a while.
  flood.clear();
  EXPECT_TRUE(servesNewClient(host.port(), kStartTimeoutMs));
}

// Texts that are no command of any kind, sent by pending and allowed clients.
TEST(Misbehaving, HostileTextsAreSurvived) {
  HostOptions options;
  options.rcLines = {"Quayport.port: {port}", "Quayport.auth.Good: 1"};
  options.prompt = "no";
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::mt19937 random(20240601);
  std::string everyByte;
  for (int i = 1; i < 256; ++i) everyByte.push_back(static_cast<char>(i));
  std::string noise(size_t{64} * 1024, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::vector<std::string> texts = {
      everyByte,
      noise,
      std::string(1023, '('),
      "AUTHORIZE " + std::string(1013, 'N'),
      "GetBBVersion(" + std::string(5000, '"'),
      "AUTHORIZE \r\n\r\n",
      std::string(3000, '\xff'),
  };
  for (bool allowed : {false, true}) {
    for (const std::string& text : texts) {
      Client client(host.port());
      if (allowed) {
        ASSERT_EQ(client.authorize("Good"), withNul("AUTHORIZED"));
      }
      client.send(text);
      client.awaitConsumed();
    }
  }
  Client after(host.port());
  EXPECT_EQ(after.authorize("Good"), withNul("AUTHORIZED"));
}

// Thousands of connect/authorize/send/close cycles. The host's resident memory
// is measured and printed, not asserted; the sanitizer build's leak check at
// exit (stop() asserts exit code 0) is what fails on leaked client records.
TEST(Churn, ThousandsOfShortConnections) {
  constexpr int kWarmup = 300;
  constexpr int kCycles = 3000;
  HostOptions options;
  options.rcLines = {"Quayport.port: {port}", "Quayport.auth.Churn: 1",
                     "Quayport.auth.Good: 1"};
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  auto cycle = [&](int i) {
    std::string error;
    auto connection =
        quayclient::Connection::open("127.0.0.1", host.port(), 2000, &error);
    if (connection == nullptr) return false;
    std::string reply;
    if (i % 3 == 2) return true;  // connect and close without a word
    connection->send("AUTHORIZE Churn");
    if (connection->readText(2000, &reply) != quayclient::ReadStatus::kText ||
        reply != withNul("AUTHORIZED")) {
      return false;
    }
    if (i % 3 == 1) return true;
    connection->send("GetBBVersion()");
    return connection->readText(2000, &reply) == quayclient::ReadStatus::kText;
  };
  for (int i = 0; i < kWarmup; ++i) cycle(i);
  long before = residentKiB(host.pid());
  auto start = Clock::now();
  int failed = 0;
  for (int i = 0; i < kCycles; ++i) failed += cycle(i) ? 0 : 1;
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_TRUE(servesNewClient(host.port(), kReplyTimeoutMs));
  long after = residentKiB(host.pid());
  std::cout << "[e2e] churn: " << kCycles << " cycles in " << seconds
            << " s, host VmRSS before " << before << " KiB, after " << after
            << " KiB, change " << (after - before) << " KiB\n";
  ::testing::Test::RecordProperty("vmrss_before_kib", std::to_string(before));
  ::testing::Test::RecordProperty("vmrss_after_kib", std::to_string(after));
  EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace e2e
