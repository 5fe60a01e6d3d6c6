// Start-up and shutdown of the host with the plugin, and which settings file
// the plugin reads.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr int kDefaultPort = 25225;

TEST(Startup, ListensOnLoopbackPortFromSettingsAndQuitClosesIt) {
  HostProcess host;
  ASSERT_NO_FATAL_FAILURE(host.start());
  EXPECT_EQ(host.listeners(),
            (std::vector<Endpoint>{{"127.0.0.1", host.port()}}));
  EXPECT_TRUE(acceptsOn(host.port()));
  ASSERT_NO_FATAL_FAILURE(host.stop());
  EXPECT_FALSE(acceptsOn(host.port()));
}

class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, ExitsCleanlyWithPortClosed) {
  HostProcess host;
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());  // a connected client must not hold it up
  ASSERT_TRUE(client.connected()) << client.connectError();
  ASSERT_NO_FATAL_FAILURE(host.stopWithSignal(GetParam()));
  EXPECT_FALSE(acceptsOn(host.port()));
  EXPECT_TRUE(client.isClosedByPeer());
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                           return info.param == SIGTERM ? "Sigterm" : "Sigint";
                         });

TEST(Startup, StopsCleanlyWithClientsInEveryState) {
  HostOptions options;
  options.rcLines.push_back("Quayport.auth.Good: 1");
  options.rcLines.push_back("Quayport.auth.Bad: 0");
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client pending(host.port()), allowed(host.port()), refused(host.port());
  EXPECT_EQ(allowed.authorize("Good"), withNul("AUTHORIZED"));
  EXPECT_EQ(refused.authorize("Bad"), withNul("NOT AUTHORIZED"));
  ASSERT_NO_FATAL_FAILURE(host.stop());
  for (Client* client : {&pending, &allowed, &refused}) {
    EXPECT_TRUE(client->isClosedByPeer());
  }
}

// Which settings file is read, seen through the port the plugin listens on.
struct SettingsCase {
  const char* name;
  std::string moduleStem;  // "" = as built; else this name, and
  bool keepExtension;      // the built module's extension after it
  bool pluginDirFile;      // settings in the plugin's directory: {port1}
  bool hostDirFile;        // settings beside the host executable: {port2}
  int expectedPortIndex;
  friend void PrintTo(const SettingsCase& c, std::ostream* out) {
    *out << c.name;
  }
};

class SettingsLocation : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsLocation, ListensOnPortOfTheFileUsed) {
  const SettingsCase& c = GetParam();
  HostOptions options;
  if (!c.moduleStem.empty()) {
    options.moduleName =
        c.moduleStem +
        (c.keepExtension
             ? std::filesystem::path(pluginPath()).extension().string()
             : "");
  }
  options.writeRc = c.pluginDirFile;
  options.rcLines = {"Quayport.port: {port1}"};
  options.copyHost = c.hostDirFile;
  if (c.hostDirFile) options.hostDirRcLines = {"Quayport.port: {port2}"};
  if (!c.moduleStem.empty()) {
    // The name the module is built as must not be consulted once renamed.
    options.extraFiles.push_back({"Quayport.rc", {"Quayport.port: {port3}"}});
  }
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  EXPECT_EQ(
      host.listeners(),
      (std::vector<Endpoint>{{"127.0.0.1", host.port(c.expectedPortIndex)}}));
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsLocation,
    ::testing::Values(
        SettingsCase{"PluginDirectory", "", false, true, false, 1},
        SettingsCase{"PluginDirectoryWinsOverHost", "", false, true, true, 1},
        SettingsCase{"HostDirectoryWhenPluginHasNone", "", false, false, true,
                     2},
        SettingsCase{"RenamedModuleReadsItsOwnName", "Harbour", true, true,
                     false, 1},
        SettingsCase{"ModuleWithoutDotGetsRcAppended", "Harbour", false, true,
                     false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// With no settings file anywhere every default applies: one listener on
// 127.0.0.1:25225. The port is fixed, so this is skipped when it is taken.
TEST(Startup, WithoutSettingsFileListensOnDefaultPort) {
  if (acceptsOn(kDefaultPort)) GTEST_SKIP() << "port 25225 is in use";
  HostOptions options;
  options.writeRc = false;
  options.copyHost = true;  // so that no file beside the built host counts
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  if (!host.callsContaining("Quayport Error").empty()) {
    GTEST_SKIP() << "port 25225 was taken meanwhile";
  }
  EXPECT_EQ(host.listeners(),
            (std::vector<Endpoint>{{"127.0.0.1", kDefaultPort}}));
  // Defaults: authorization required, so a command gets no answer.
  Client client(kDefaultPort);
  client.send("GetBBVersion()");
  EXPECT_TRUE(client.expectSilence());
}

// --version prints the program's name and the tree's version and exits 0
// without loading the plugin.
TEST(Startup, VersionOptionPrintsNameAndVersion) {
  std::vector<std::string> argv = hostWrapper();
  argv.push_back(hostPath());
  argv.push_back("--version");
  argv.push_back("--plugin");
  argv.push_back("/nonexistent/module");
  std::string out;
  std::string err;
  EXPECT_EQ(runToExit(argv, &out, &err), 0) << err;
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  bool windows = hostPath().find(".exe") != std::string::npos;
  EXPECT_EQ(out, std::string(windows ? "blackbox " : "quayhost ") +
                     QUAYPORT_VERSION + "\n");
}

}  // namespace
}  // namespace e2e
