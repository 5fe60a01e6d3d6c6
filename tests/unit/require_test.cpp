// The REQUIRES: contracts that the checked build (QUAYPORT_CHECKS, the
// sanitizer build) backs with a runtime check: breaking one stops the
// process with the condition, instead of corrupting state that a later step
// trips over.
#include "base/require.h"

#include <cstdlib>
#include <memory>

#include "api/entry_points.h"
#include "base/text.h"
#include "commands/auth.h"
#include "gtest/gtest.h"
#include "net/client.h"
#include "net/runtime.h"
#include "net/socket_close.h"
#include "net/state.h"
#include "plugin/listeners.h"
#include "protocol/reply.h"
#include "tests/platform/test_loop.h"
#include "tests/unit/fake_host.h"
#include "tests/unit/free_port.h"
#include "tests/unit/fresh_runtime.h"

namespace quayport {
namespace {

constexpr char kBroken[] = "REQUIRES broken";

class RequireTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if !defined(QUAYPORT_CHECKS)
    GTEST_SKIP() << "contracts are checked only in the sanitizer build";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(RequireTest, CopyIntoNoRoom) {
  char target[1];
  EXPECT_DEATH(copyBounded(target, "text", 0), kBroken);
}

TEST_F(RequireTest, ReplyAppendPastItsLimit) {
  Reply reply;
  reply.append("\"", 1);
  EXPECT_DEATH(reply.append("text", kReplyLimit), kBroken);
}

TEST_F(RequireTest, AuthorizeWithoutAFrameHoldingTheClient) {
  FreshRuntime runtime;
  // Listed, and held by nothing but what stands for clientList here.
  auto client = netRuntime().makeClient(INVALID_SOCKET);
  EXPECT_DEATH(authorize(*client, "name"), kBroken);
}

TEST_F(RequireTest, DestroyListenersDuringAWalk) {
  FreshRuntime runtime;
  EXPECT_DEATH(
      {
        ListenerWalk walk;
        destroyAllListeners();
      },
      kBroken);
}

// The plugin's start makes the runtime here.
TEST_F(RequireTest, CloseTheSocketOfAListedClient) {
  EXPECT_DEATH(
      {
        fakehost::reset();
        fakehost::state().settings["Quayport.requireAuth:"] = "false";
        fakehost::state().bindValues = {freeLoopbackEndpoint()};
        beginPlugin(nullptr);
        sockaddr_in address{};
        int length = sizeof address;
        getsockname(listenerList()[0]->socket,
                    reinterpret_cast<sockaddr*>(&address), &length);
        SOCKET peer = socket(AF_INET, SOCK_STREAM, 0);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Without a client, the death is not the check's: no match below.
        if (connect(peer, reinterpret_cast<sockaddr*>(&address),
                    sizeof address) != 0) {
          std::abort();
        }
        acceptClients(listenerList()[0]->socket, 1);
        if (clientList().empty()) std::abort();
        closeSocket(clientList().front()->socket);
      },
      kBroken);
}

}  // namespace
}  // namespace quayport
