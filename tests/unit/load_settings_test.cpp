#include "plugin/load_settings.h"

#include <string>
#include <vector>

#include "api/entry_points.h"
#include "gtest/gtest.h"
#include "net/listener.h"
#include "net/state.h"
#include "plugin/listeners.h"
#include "tests/unit/fake_host.h"

namespace quayport {
namespace {

TEST(HostFlavourTest, FromVersionText) {
  struct Case {
    const char* version;
    HostFlavour flavour;
  } cases[] = {
      {"bbLean 1.17", FlavourLean}, {"BBLEAN", FlavourLean},
      {"bblean", FlavourLean},      {"bblea", FlavourOther},
      {"0.0.90", FlavourZeroDot},   {"0.", FlavourZeroDot},
      {"0", FlavourOther},          {"1.0", FlavourOther},
      {"", FlavourOther},           {nullptr, FlavourOther},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flavourFromVersion(c.version), c.flavour)
        << (c.version ? c.version : "(null)");
  }
}

TEST(PluginInfoTest, Texts) {
  EXPECT_STREQ(pluginInfo(1), "Quayport");
  EXPECT_STREQ(pluginInfo(2), "0.0.5");
  EXPECT_STREQ(pluginInfo(7),
               "@Quayport.Listen@Quayport.Listen True"
               "@Quayport.Listen False@Quayport.KillAll");
  for (int other : {0, 8, -1, 1000}) {
    EXPECT_STREQ(pluginInfo(other), "Quayport 0.0.5") << other;
  }
  std::string date = pluginInfo(4);
  ASSERT_EQ(date.size(), 10u);
  EXPECT_EQ(date[4], '/');
  EXPECT_EQ(date[7], '/');
}

class SettingsPathTest : public ::testing::Test {
 protected:
  void SetUp() override { fakehost::reset(); }
  std::string resolve(const char* module, const char* host) {
    char out[kRcPathSize];
    resolveSettingsPath(module, host, out, sizeof(out));
    return out;
  }
};

TEST_F(SettingsPathTest, PluginDirectoryWinsThenHostThenPluginAgain) {
  auto& files = fakehost::state().existingFiles;
  files = {"/p/Quayport.rc", "/h/Quayport.rc"};
  EXPECT_EQ(resolve("/p/Quayport.so", "/h/quayhost"), "/p/Quayport.rc");
  files = {"/h/Quayport.rc"};
  EXPECT_EQ(resolve("/p/Quayport.so", "/h/quayhost"), "/h/Quayport.rc");
  files.clear();
  EXPECT_EQ(resolve("/p/Quayport.so", "/h/quayhost"), "/p/Quayport.rc");
}

TEST_F(SettingsPathTest, FileNameFollowsTheModule) {
  EXPECT_EQ(resolve("/p/Other.so", "/h/x"), "/p/Other.rc");
  EXPECT_EQ(resolve("/p/my.plugin.so", "/h/x"), "/p/my.plugin.rc");
  EXPECT_EQ(resolve("/p/NoDot", "/h/x"), "/p/NoDot.rc");
  EXPECT_EQ(resolve("/p.d/NoDot", "/h/x"), "/p.d/NoDot.rc");
}

TEST_F(SettingsPathTest, APathThatDoesNotFitIsNeverCut) {
  std::string deep = "/" + std::string(300, 'd') + "/Quayport.so";
  fakehost::state().existingFiles = {"/h/Quayport.rc"};
  EXPECT_EQ(resolve(deep.c_str(), "/h/quayhost"), "/h/Quayport.rc");
  fakehost::state().existingFiles.clear();
  EXPECT_EQ(resolve(deep.c_str(), "/h/quayhost"), "");
  std::string fits = "/" + std::string(259 - 13, 'd') + "/Quayport.so";
  EXPECT_EQ(resolve(fits.c_str(), "/h/x").size(), 259u);
}

class LoadSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakehost::reset();
    listenerList.clear();
    // Listeners are only created, never opened, in these tests.
    fakehost::state().settings["Quayport.listenOnStart:"] = "false";
  }
  void TearDown() override { listenerList.clear(); }

  std::vector<std::string> endpoints() {
    std::vector<std::string> result;
    for (const auto& listener : listenerList) {
      result.push_back(listener->endpoint);
    }
    return result;
  }
};

TEST_F(LoadSettingsTest, DefaultsGiveOneLoopbackListener) {
  loadSettings();
  EXPECT_EQ(port, 25225);
  EXPECT_TRUE(localHostOnly);
  EXPECT_TRUE(requireAuth);
  EXPECT_EQ(endpoints(), std::vector<std::string>{"127.0.0.1:25225"});
  EXPECT_EQ(listenerList[0]->socket, 0u);
  EXPECT_NE(std::string(rcPath).find(".rc"), std::string::npos);
}

TEST_F(LoadSettingsTest, FallbackForms) {
  fakehost::state().settings["Quayport.port:"] = "4000";
  fakehost::state().settings["Quayport.localHostOnly:"] = "false";
  loadSettings();
  EXPECT_EQ(endpoints(), std::vector<std::string>{":4000"});
}

// The shell matches keys, and reads flags, whatever their letter case.
TEST_F(LoadSettingsTest, KeysInAnyLetterCase) {
  fakehost::state().settings["QUAYPORT.PORT:"] = "4000";
  fakehost::state().settings["quayport.localhostonly:"] = "FALSE";
  fakehost::state().settings["Quayport.RequireAuth:"] = "no";  // not a flag
  loadSettings();
  EXPECT_EQ(endpoints(), std::vector<std::string>{":4000"});
  EXPECT_TRUE(requireAuth);
}

TEST_F(LoadSettingsTest, EveryBindValueOnceInFileOrderForEveryFlavour) {
  struct Flavour {
    const char* version;
    bool hostMovesCounter;
  } flavours[] = {{"bbLean 1.17", true}, {"0.0.90", true}, {"1.20", false}};
  for (const Flavour& f : flavours) {
    listenerList.clear();
    hostFlavour = flavourFromVersion(f.version);
    fakehost::state().counterIsLineIndex = f.hostMovesCounter;
    fakehost::state().bindValues = {"127.0.0.1:1", "", ":2", "h:3"};
    fakehost::state().settings["Quayport.bind:"] = "127.0.0.1:1";
    loadSettings();
    EXPECT_EQ(endpoints(),
              (std::vector<std::string>{"127.0.0.1:1", ":2", "h:3"}))
        << f.version;
  }
}

TEST_F(LoadSettingsTest, LongFirstBindValueIsCutInBindText) {
  fakehost::state().settings["Quayport.bind:"] = std::string(150, 'b');
  loadSettings();
  EXPECT_EQ(std::string(bindText), std::string(99, 'b'));
  // The fallback endpoint "bindText:port" is too long for its listener,
  // which keeps the first 99 characters and refuses to open it.
  EXPECT_EQ(endpoints(), std::vector<std::string>{std::string(99, 'b')});
}

}  // namespace
}  // namespace quayport
