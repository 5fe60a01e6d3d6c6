// The shell stays responsive while scripts flood the plugin: its own timer,
// key presses and paint keep coming (Windows takes them only when no posted
// message, and so no socket notification, waits), and every client's
// replies still come whole and in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using namespace e2e;

constexpr int kFloodingClients = 50;
constexpr int kMaxRequestsEach = 200000;  // a bound far above what 2 s allow
constexpr int kRounds = 10;
constexpr int kRoundMs = 150;
// Far above the goal (30 ms between two 10 ms timer messages): without
// bounded socket work no timer message comes at all while clients flood.
constexpr long long kLivenessBoundUs = 500LL * 1000;

struct Activity {
  long long count = 0;
  long long longestUs = 0;
};

// "timer COUNT gap US mean US" and the like, from `shell`.
Activity activityOf(const std::vector<std::string>& lines,
                    const std::string& what) {
  for (const std::string& line : lines) {
    std::vector<std::string> fields = splitFields(line);
    if (fields.size() == 6 && fields[0] == what) {
      return {std::stoll(fields[1]), std::stoll(fields[3])};
    }
  }
  ADD_FAILURE() << "no " << what << " line";
  return {};
}

// One client in a closed loop: each command's reply names the client and
// the command, so a reply lost, cut or out of order shows.
void flood(int port, int id, const std::atomic<bool>& stop,
           std::atomic<int>* answered) {
  Client client(port);
  ASSERT_TRUE(client.connected()) << client.connectError();
  for (int i = 0; i < kMaxRequestsEach && !stop.load(); ++i) {
    std::string tag = "c" + std::to_string(id) + "-" + std::to_string(i);
    client.send("ReadString(\"none.rc\", \"k:\", \"" + tag + "\")");
    ASSERT_EQ(client.reply(), withNul("\"" + tag + "\"")) << "client " << id;
    ++*answered;
  }
}

// Whether every client has been answered more than `before` times.
bool allAnsweredMore(const std::vector<std::atomic<int>>& answered,
                     const std::vector<int>& before) {
  for (size_t id = 0; id < answered.size(); ++id) {
    if (answered[id].load() <= before[id]) return false;
  }
  return true;
}

TEST(Responsiveness, ShellMessagesKeepComingWhileFiftyClientsFlood) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  host.control("timer 10");
  std::atomic<bool> stop{false};
  std::vector<std::atomic<int>> answered(kFloodingClients);
  std::vector<std::thread> clients;
  for (int id = 0; id < kFloodingClients; ++id) {
    clients.emplace_back(flood, host.port(), id, std::cref(stop),
                         &answered[id]);
  }
  // All of them connected and answered before the measure starts: a burst
  // of connections can overflow a listener's backlog, and the ones refused
  // retry only a second later.
  const std::vector<int> none(kFloodingClients, 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!allAnsweredMore(answered, none) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<int> before;
  for (const std::atomic<int>& count : answered) before.push_back(count);
  host.control("shell clear");
  int pressed = 0;
  for (int round = 0; round < kRounds; ++round) {
    host.control("input");
    host.control("paint");
    ++pressed;
    std::this_thread::sleep_for(std::chrono::milliseconds(kRoundMs));
  }
  // Read while the clients still flood.
  std::vector<std::string> during = host.control("shell");
  bool everyoneAnswered = allAnsweredMore(answered, before);
  stop = true;
  for (std::thread& client : clients) client.join();

  Activity timer = activityOf(during, "timer");
  Activity input = activityOf(during, "input");
  Activity paint = activityOf(during, "paint");
  EXPECT_GE(timer.count, 2) << "timer messages came while clients flooded";
  EXPECT_LT(timer.longestUs, kLivenessBoundUs);
  EXPECT_GE(input.count, pressed - 1) << "key presses came";
  EXPECT_LT(input.longestUs, kLivenessBoundUs);
  EXPECT_GE(paint.count, 1) << "paint came";
  EXPECT_LT(paint.longestUs, kLivenessBoundUs);
  EXPECT_TRUE(everyoneAnswered) << "a client was starved";
  for (int id = 0; id < kFloodingClients; ++id) {
    EXPECT_GT(answered[id].load(), before[id]) << "client " << id;
  }
}

constexpr int kSubscribers = 300;
constexpr int kNotifications = 6;

// A bro@m to many subscribers goes out in slices when the shell's timer
// waits (under wine one send takes long enough for that at this count):
// every client still gets every notification, whole and in order.
TEST(Responsiveness, NotificationsInSlicesKeepEachClientsOrder) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < kSubscribers; ++i) {
    clients.push_back(std::make_unique<Client>(host.port()));
    // Answered before the next connects: the backlog is not flooded.
    clients.back()->send("GetBBVersion()");
    ASSERT_NE("", clients.back()->reply()) << "client " << i;
  }
  host.control("timer 10");
  std::vector<std::string> broams;
  for (int n = 0; n < kNotifications; ++n) {
    broams.push_back("broam @order." + std::to_string(n) + "." +
                     std::string(40, 'x'));
  }
  host.controlBatch(broams);
  for (int i = 0; i < kSubscribers; ++i) {
    for (int n = 0; n < kNotifications; ++n) {
      ASSERT_EQ(withNul(broams[n].substr(6)), clients[i]->reply())
          << "client " << i << ", notification " << n;
    }
  }
  host.control("timer 0");
}

}  // namespace
