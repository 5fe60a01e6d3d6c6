#include "api/entry_points.h"

#include <string>

#include "commands/dispatch.h"
#include "gtest/gtest.h"
#include "net/listener.h"
#include "net/runtime.h"
#include "net/state.h"
#include "plugin/broams.h"
#include "plugin/listeners.h"
#include "tests/unit/fake_host.h"
#include "tests/unit/free_port.h"

namespace quayport {
namespace {

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakehost::reset();
    // Listeners are created but not opened: no ports are taken.
    fakehost::state().settings["Quayport.listenOnStart:"] = "false";
  }
};

TEST_F(LifecycleTest, StartingTwiceFindsCommandsBeforeBetweenAndAfter) {
  EXPECT_NE(findCommand("GetBBVersion()"), nullptr) << "before any start";
  EXPECT_EQ(beginPlugin(nullptr), 0);
  endPlugin(nullptr);
  EXPECT_FALSE(NetRuntime::exists());
  EXPECT_EQ(beginSlitPlugin(nullptr, nullptr), 0);
  EXPECT_NE(eventWindow(), nullptr);
  endPlugin(nullptr);
  EXPECT_NE(findCommand("AUTHORIZE x"), nullptr) << "after endPlugin";
}

TEST_F(LifecycleTest, ListenBroamTogglesEachListenerByItself) {
  fakehost::state().bindValues = {freeLoopbackEndpoint(),
                                  freeLoopbackEndpoint()};
  ASSERT_EQ(beginPlugin(nullptr), 0);
  ASSERT_EQ(listenerList().size(), 2u);
  listenerList()[0]->setListening(true);
  ASSERT_NE(listenerList()[0]->socket, 0u);
  ASSERT_EQ(listenerList()[1]->socket, 0u);

  runBroam("@Quayport.Listen");
  EXPECT_EQ(listenerList()[0]->socket, 0u);
  EXPECT_NE(listenerList()[1]->socket, 0u) << "the two swap states";

  runBroam("@quayport.listen false");
  EXPECT_EQ(listenerList()[0]->socket, 0u);
  EXPECT_EQ(listenerList()[1]->socket, 0u);
  runBroam("@Quayport.Listen t");
  EXPECT_NE(listenerList()[0]->socket, 0u);
  EXPECT_NE(listenerList()[1]->socket, 0u);
  endPlugin(nullptr);
}

}  // namespace
}  // namespace quayport
