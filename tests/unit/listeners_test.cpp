// The listeners over a reconfigure: an endpoint that stays keeps its socket,
// one that changes is closed or opened, and every listening socket claims
// its port for this process alone.
#include "plugin/listeners.h"

#include <string>
#include <vector>

#include "api/entry_points.h"
#include "gtest/gtest.h"
#include "net/listener.h"
#include "platform/posix/socket_table.h"
#include "tests/unit/fake_host.h"

namespace quayport {
namespace {

class ListenersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakehost::reset();
    fakehost::state().bindValues = {"127.0.0.1:0", "127.0.0.2:0"};
    ASSERT_EQ(beginPlugin(nullptr), 0);
    ASSERT_EQ(listenerList().size(), 2u);
  }
  void TearDown() override { endPlugin(nullptr); }

  std::vector<SOCKET> sockets() const {
    std::vector<SOCKET> result;
    for (const auto& listener : listenerList())
      result.push_back(listener->socket);
    return result;
  }
};

TEST_F(ListenersTest, EveryListeningSocketClaimsItsPortAlone) {
  for (SOCKET socket : sockets()) {
    const platform::posix::SocketRecord* record =
        platform::posix::findSocket(socket);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->exclusiveAddress);
    EXPECT_TRUE(record->listening);
  }
}

TEST_F(ListenersTest, AReconfigureKeepsUnchangedEndpointsOnly) {
  std::vector<SOCKET> before = sockets();
  requestListenerRebuild();
  EXPECT_EQ(sockets(), before) << "nothing changed: both kept";

  fakehost::state().bindValues = {"127.0.0.2:0", "127.0.0.3:0"};
  requestListenerRebuild();
  ASSERT_EQ(listenerList().size(), 2u);
  EXPECT_EQ(std::string(listenerList()[0]->endpoint), "127.0.0.2:0");
  EXPECT_EQ(listenerList()[0]->socket, before[1]) << "kept, in its new place";
  EXPECT_NE(listenerList()[1]->socket, bbListener::kNoSocket);

  // Stopped by the user, a listener is opened again by a reconfigure, as it
  // would have been before.
  forEachListener(ListenAction::kStop);
  requestListenerRebuild();
  for (SOCKET socket : sockets()) EXPECT_NE(socket, bbListener::kNoSocket);
}

}  // namespace
}  // namespace quayport
