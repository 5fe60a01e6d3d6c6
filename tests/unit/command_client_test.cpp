// What commands/ keeps for each client, and what its end gives back to the
// host: a client made by the runtime starts subscribed to BB_BROADCAST, in
// read framing and with no menus; one that left the list leaves its menus
// with the host, one destroyed at plugin end deletes them.
#include "commands/command_client.h"

#include <cstdint>

#include "api/host_api.h"
#include "gtest/gtest.h"
#include "net/client.h"
#include "net/runtime.h"
#include "tests/unit/fake_host.h"
#include "tests/unit/fresh_runtime.h"

namespace quayport {
namespace {

class CommandClientTest : public ::testing::Test {
 protected:
  void SetUp() override { fakehost::reset(); }

  // A client of the runtime's holding two menus with the host.
  static ClientRef clientWithMenus() {
    ClientRef client = netRuntime().makeClient(INVALID_SOCKET);
    ClientMenus& menus = commandsOf(*client).madeMenus();
    menus.menus[2] = MakeMenu("second");
    menus.menus[1] = MakeMenu("first");
    return client;
  }
  static size_t liveMenus() { return fakehost::state().liveMenus.size(); }

  FreshRuntime runtime_;
};

TEST_F(CommandClientTest, StartsSubscribedToBroadcastsOnlyUnframedWithNoMenus) {
  ClientRef client = netRuntime().makeClient(INVALID_SOCKET);
  const CommandClient& state = commandsOf(*client);
  EXPECT_TRUE(state.subscriptions.contains(kBBBroadcast));
  EXPECT_FALSE(state.subscriptions.contains(kBBReconfigure));
  EXPECT_FALSE(state.subscriptions.contains(kBBDesktopInfo));
  EXPECT_FALSE(state.framed);
  EXPECT_EQ(state.menus, nullptr);
  EXPECT_EQ(state.input, nullptr);
  EXPECT_EQ(state.readRest, nullptr);
  dropClient(*client);
}

TEST_F(CommandClientTest,
       ADroppedClientLeavesItsMenusADestroyedOneDeletesThem) {
  ClientRef dropped = clientWithMenus();
  ClientRef destroyed = clientWithMenus();
  ASSERT_EQ(liveMenus(), 4u);

  dropClient(*dropped);
  dropped.reset();
  EXPECT_EQ(liveMenus(), 4u) << "a dropped client's menus stay with the host";

  // As plugin end leaves a client still listed.
  destroyed->life = ClientLife::kDestroying;
  destroyed.reset();
  EXPECT_EQ(liveMenus(), 2u);
  EXPECT_EQ(fakehost::state().badMenuCalls, 0);
}

}  // namespace
}  // namespace quayport
