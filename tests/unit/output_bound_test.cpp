// The total bound on queued output: the largest queue goes first, and the
// soft bound drops a client that stays over it too long.
#include "net/output_bound.h"

#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "net/client.h"
#include "net/state.h"
#include "tests/unit/fresh_runtime.h"

namespace quayport {
namespace {

class OutputBoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_.limits().totalOutputBytes = 1000;
    runtime_.limits().softOutputBytes = 1 << 20;
  }
  void TearDown() override {
    for (auto& client : clients_) dropClient(*client);
  }

  // A record that is in no list: dropping it closes a socket no one has.
  bbClient& client() {
    clients_.push_back(std::make_shared<bbClient>(INVALID_SOCKET));
    return *clients_.back();
  }
  static void queue(bbClient& client, size_t bytes) {
    size_t before = client.outputQueue.size();
    client.outputQueue.append(bytes, 'x');
    noteQueueChange(client, before);
  }
  static bool listed(const bbClient& client) {
    return client.life == ClientLife::kListed;
  }

  FreshRuntime runtime_;
  std::vector<ClientRef> clients_;
};

TEST_F(OutputBoundTest, LargestQueueIsDroppedFirstUntilUnderTheBound) {
  bbClient& small = client();
  bbClient& large = client();
  bbClient& middle = client();
  queue(small, 100);
  queue(large, 500);
  queue(middle, 300);
  EXPECT_EQ(totalQueuedOutput(), 900u);
  EXPECT_TRUE(enforceOutputBounds(small));
  EXPECT_TRUE(listed(large));

  queue(small, 200);  // 1100 in all
  EXPECT_TRUE(enforceOutputBounds(small));
  EXPECT_FALSE(listed(large));
  EXPECT_TRUE(listed(middle));
  EXPECT_TRUE(listed(small));
  EXPECT_EQ(totalQueuedOutput(), 600u);

  queue(small, 500);  // small is now the largest: 700 + 300
  queue(middle, 1);
  EXPECT_TRUE(enforceOutputBounds(middle));
  EXPECT_FALSE(listed(small));
  EXPECT_TRUE(listed(middle));
  EXPECT_EQ(totalQueuedOutput(), 301u);
}

TEST_F(OutputBoundTest, SoftBoundDropsAClientThatStaysOverIt) {
  runtime_.limits().softOutputBytes = 100;
  runtime_.limits().softOutputMillis =
      0;  // at once, as if the time had run out
  bbClient& over = client();
  bbClient& under = client();
  queue(under, 50);
  queue(over, 150);
  EXPECT_TRUE(over.overSoft);
  EXPECT_FALSE(under.overSoft);
  sweepSoftBound();
  EXPECT_FALSE(listed(over));
  EXPECT_TRUE(listed(under));
  EXPECT_EQ(totalQueuedOutput(), 50u);
}

TEST_F(OutputBoundTest, SoftBoundForgetsAQueueThatShrankBelowIt) {
  runtime_.limits().softOutputBytes = 100;
  runtime_.limits().softOutputMillis = 0;
  bbClient& shrinking = client();
  queue(shrinking, 150);
  size_t before = shrinking.outputQueue.size();
  shrinking.outputQueue.resize(10);
  noteQueueChange(shrinking, before);
  EXPECT_FALSE(shrinking.overSoft);
  sweepSoftBound();
  EXPECT_TRUE(listed(shrinking));
}

}  // namespace
}  // namespace quayport
