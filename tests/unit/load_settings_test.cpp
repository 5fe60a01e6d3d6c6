#include "plugin/load_settings.h"

#include <string>
#include <vector>

#include "api/entry_points.h"
#include "gtest/gtest.h"
#include "net/listener.h"
#include "net/state.h"
#include "plugin/listeners.h"
#include "tests/unit/fake_host.h"
#include "tests/unit/fresh_runtime.h"

namespace quayport {
namespace {

// The beginning of the text decides, with letter case ignored. "0." is enough for FlavourZeroDot
// but "0" is not, and "bblea" is one letter short of a match. Null and empty texts are valid input
// and give FlavourOther.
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
  // Numbers without a text of their own, negative ones included, fall back to name and version.
  for (int other : {0, 8, -1, 1000}) {
    EXPECT_STREQ(pluginInfo(other), "Quayport 0.0.5") << other;
  }
  std::string date = pluginInfo(4);
  // Must stop the test on failure, since the lines below index into the text.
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

// An existing file beside the plugin wins over one beside the host. When neither exists, the
// plugin's path is still returned, so the result can name a file that is not there.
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
  // Only a dot after the last slash starts an extension; the one in "p.d" belongs to the directory
  // and stays.
  EXPECT_EQ(resolve("/p.d/NoDot", "/h/x"), "/p.d/NoDot.rc");
}

TEST_F(SettingsPathTest, APathThatDoesNotFitIsNeverCut) {
  std::string deep = "/" + std::string(300, 'd') + "/Quayport.so";
  fakehost::state().existingFiles = {"/h/Quayport.rc"};
  EXPECT_EQ(resolve(deep.c_str(), "/h/quayhost"), "/h/Quayport.rc");
  fakehost::state().existingFiles.clear();
  // The plugin's path is over 300 characters long and the host has no file, so the result is empty
  // instead of a shortened path that would name some other file.
  EXPECT_EQ(resolve(deep.c_str(), "/h/quayhost"), "");
  // The longest path that fits: one slash, 246 letters and the 12 characters of "/Quayport.so"
  // make 259, and ".rc" is as long as ".so".
  std::string fits = "/" + std::string(259 - 13, 'd') + "/Quayport.so";
  EXPECT_EQ(resolve(fits.c_str(), "/h/x").size(), 259u);
}

class LoadSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakehost::reset();
    // Listeners are only created, never opened, in these tests.
    fakehost::state().settings["Quayport.listenOnStart:"] = "false";
  }

  FreshRuntime runtime_;

  std::vector<std::string> endpoints() {
    std::vector<std::string> result;
    for (const auto& listener : listenerList()) {
      result.push_back(listener->endpoint);
    }
    return result;
  }
};

TEST_F(LoadSettingsTest, DefaultsGiveOneLoopbackListener) {
  loadSettings();
  EXPECT_EQ(settings().port, 25225);
  EXPECT_TRUE(settings().localHostOnly);
  EXPECT_TRUE(settings().requireAuth);
  EXPECT_EQ(endpoints(), std::vector<std::string>{"127.0.0.1:25225"});
  EXPECT_EQ(listenerList()[0]->socket, 0u);
  EXPECT_NE(std::string(rcPath()).find(".rc"), std::string::npos);
}

// Without a bind value the endpoint is built from the other two settings. Turning localHostOnly
// off leaves the host part empty, hence ":4000".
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
  EXPECT_TRUE(settings().requireAuth);
}

TEST_F(LoadSettingsTest, EveryBindValueOnceInFileOrderForEveryFlavour) {
  struct Flavour {
    const char* version;
    bool hostMovesCounter;
  } flavours[] = {{"bbLean 1.17", true}, {"0.0.90", true}, {"1.20", false}};
  for (const Flavour& f : flavours) {
    listenerList().clear();
    runtime().setHostFlavour(flavourFromVersion(f.version));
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
  EXPECT_EQ(std::string(settings().bindText), std::string(99, 'b'));
  // The fallback endpoint "bindText:port" is too long for its listener,
  // which keeps the first 99 characters and refuses to open it.
  EXPECT_EQ(endpoints(), std::vector<std::string>{std::string(99, 'b')});
}

// Every setting's values, good and bad, and what the plugin keeps of each,
// in the unit it keeps (KiB as bytes, seconds as milliseconds). The fake
// host reads numbers by atoi and flags as "true" or anything else, as the
// shell does.
TEST_F(LoadSettingsTest, EverySettingsBadValueHasItsOneOutcome) {
  struct Case {
    const char* key;
    const char* value;
    int64_t kept;
  } cases[] = {
      {"Quayport.port:", "4000", 4000},
      {"Quayport.port:", "1", 1},
      {"Quayport.port:", "65535", 65535},
      {"Quayport.port:", "0", 25225},
      {"Quayport.port:", "-1", 25225},
      {"Quayport.port:", "65536", 25225},
      {"Quayport.port:", "99999", 25225},
      {"Quayport.port:", "abc", 25225},
      {"Quayport.localHostOnly:", "false", 0},
      {"Quayport.requireAuth:", "false", 0},
      {"Quayport.allowOtherUsers:", "true", 1},
      {"Quayport.outputLimitKiB:", "100", 100 << 10},
      {"Quayport.outputLimitKiB:", "0", 32768 << 10},
      {"Quayport.outputLimitKiB:", "-5", 32768 << 10},
      {"Quayport.outputLimitKiB:", "3000000", int64_t{1} << 31},
      {"Quayport.softOutputKiB:", "0", 256 << 10},
      {"Quayport.softOutputSeconds:", "0", 30000},
      {"Quayport.softOutputSeconds:", "100000", 86400000},
      {"Quayport.authorizeSeconds:", "5", 5000},
      {"Quayport.authorizeSeconds:", "-1", 30000},
      {"Quayport.authorizeSeconds:", "100000", 86400000},
      {"Quayport.maxPending:", "0", 256},
      {"Quayport.maxPending:", "2147483647", 2147483647},
      {"Quayport.promptsPerMinute:", "-2", 10},
      {"Quayport.promptSeconds:", "7", 7000},
      {"Quayport.promptSeconds:", "0", 0},
      {"Quayport.promptSeconds:", "-1", 120000},
      {"Quayport.promptSeconds:", "100000", 86400000},
      {"Quayport.maxMenus:", "0", 1024},
      {"Quayport.maxMenuItems:", "-1", 16384},
  };
  auto kept = [](const std::string& key) -> int64_t {
    if (key == "Quayport.port:") return settings().port;
    if (key == "Quayport.localHostOnly:") return settings().localHostOnly;
    if (key == "Quayport.requireAuth:") return settings().requireAuth;
    if (key == "Quayport.allowOtherUsers:") return limits().allowOtherUsers;
    if (key == "Quayport.outputLimitKiB:") {
      return static_cast<int64_t>(limits().totalOutputBytes);
    }
    if (key == "Quayport.softOutputKiB:") {
      return static_cast<int64_t>(limits().softOutputBytes);
    }
    if (key == "Quayport.softOutputSeconds:") return limits().softOutputMillis;
    if (key == "Quayport.authorizeSeconds:") return limits().pendingGraceMillis;
    if (key == "Quayport.maxPending:") return limits().maxPending;
    if (key == "Quayport.promptsPerMinute:") return limits().promptsPerWindow;
    if (key == "Quayport.promptSeconds:") return limits().promptMillis;
    if (key == "Quayport.maxMenus:") return limits().maxMenus;
    if (key == "Quayport.maxMenuItems:") return limits().maxMenuItems;
    ADD_FAILURE() << "no case for " << key;
    return -1;
  };
  for (const Case& c : cases) {
    listenerList().clear();
    fakehost::state().settings[c.key] = c.value;
    loadSettings();
    EXPECT_EQ(kept(c.key), c.kept) << c.key << " " << c.value;
    fakehost::state().settings.erase(c.key);
  }
  // The port kept is the default endpoint's.
  fakehost::state().settings["Quayport.port:"] = "99999";
  listenerList().clear();
  loadSettings();
  EXPECT_EQ(endpoints(), std::vector<std::string>{"127.0.0.1:25225"});
}

}  // namespace
}  // namespace quayport
