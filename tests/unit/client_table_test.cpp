// The flat table of clients by socket, against a std::map kept beside it.
#include "net/client_table.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>

#include "net/client.h"
#include "tests/unit/fresh_runtime.h"

namespace quayport {
namespace {

// Sockets as both systems hand them out: small descriptors one apart, and
// Windows handles four apart, which share their low bits.
struct SocketRun {
  // Becomes the last part of the test's name, so it may hold only characters that GoogleTest
  // allows there.
  const char* name;
  SOCKET first;
  SOCKET step;
};

class ClientTableTest : public ::testing::TestWithParam<SocketRun> {
 protected:
  FreshRuntime runtime_;
};

// Each step picks a socket and flips its presence: an absent one is inserted, a present one is
// looked up and erased. The table therefore goes through many erasures between insertions, and its
// size is compared with the map after every step.
TEST_P(ClientTableTest, ChurnFindsWhatIsInAndNothingElse) {
  constexpr int kSockets = 3000;
  constexpr int kSteps = 40000;
  const SocketRun run = GetParam();
  std::list<ClientRef> list;
  ClientTable table;
  std::map<SOCKET, ClientRef> expected;
  // The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
  std::mt19937 random(7);
  for (int step = 0; step < kSteps; ++step) {
    SOCKET s = run.first + run.step * (random() % kSockets);
    auto present = expected.find(s);
    if (present == expected.end()) {
      auto client = std::make_shared<bbClient>(s);
      list.push_back(client);
      // List iterators stay valid while other elements come and go, which lets the table keep this
      // position.
      table.insert(s, client, std::prev(list.end()));
      expected[s] = client;
    } else {
      const ClientTable::Entry* entry = table.find(s);
      ASSERT_NE(nullptr, entry);
      EXPECT_EQ(present->second, entry->client);
      EXPECT_EQ(present->second, *entry->position);
      // The list goes first because the entry belongs to the table and can't be read once the
      // table has erased it.
      list.erase(entry->position);
      table.erase(s);
      expected.erase(present);
    }
    ASSERT_EQ(expected.size(), table.size());
  }
  // Goes over the whole range, so sockets that were erased or never inserted must be reported
  // absent as well.
  for (int i = 0; i < kSockets; ++i) {
    SOCKET s = run.first + run.step * i;
    auto present = expected.find(s);
    const ClientTable::Entry* entry = table.find(s);
    if (present == expected.end()) {
      EXPECT_EQ(nullptr, entry) << s;
    } else {
      ASSERT_NE(nullptr, entry) << s;
      EXPECT_EQ(present->second, entry->client);
    }
  }
  // No run contains socket 0, as the lowest starts at 3.
  EXPECT_EQ(nullptr, table.find(0));
  table.erase(run.first + run.step * (kSockets + 1));  // absent: no change
  EXPECT_EQ(expected.size(), table.size());
}

INSTANTIATE_TEST_SUITE_P(Runs, ClientTableTest,
                         ::testing::Values(SocketRun{"Descriptors", 3, 1},
                                           SocketRun{"Handles", 0x40, 4},
                                           SocketRun{"Spread", 0x10000, 4093}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quayport
