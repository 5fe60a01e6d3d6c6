// Listening endpoints: one per "bind" value, the fallbacks, listenOnStart,
// bind failures, and rebuilding on BB_RECONFIGURE.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <thread>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// The second lines of the bind-failure messages the plugin has shown (the
// endpoint and the reason), in order; each message's first line is checked.
std::vector<std::string> bindFailureLines(HostProcess& host) {
  std::vector<std::string> lines;
  const std::string firstLine = std::string(kBindFailureText) + "\r\n";
  for (const MessageBoxCall& box : host.messageBoxes()) {
    if (box.caption == kBindFailureCaption) {
      EXPECT_EQ(box.text.substr(0, firstLine.size()), firstLine);
      EXPECT_EQ(box.type, 0u);  // MB_OK
      lines.push_back(box.text.substr(firstLine.size()));
    }
  }
  return lines;
}

// Number of bind-failure messages the plugin has shown.
int bindFailures(HostProcess& host) {
  return static_cast<int>(bindFailureLines(host).size());
}

// portIndex is the number given to host.port(), and it matches the placeholder in the rc lines: 0
// stands for {port}, 1 for {port1}, and so on.
struct Expected {
  const char* address;
  int portIndex;
};

struct BindCase {
  const char* name;
  std::vector<std::string> rcLines;
  std::vector<Expected> listeners;
  // googletest finds this by argument-dependent lookup and prints the case name when a test fails,
  // instead of the raw bytes of the struct.
  friend void PrintTo(const BindCase& c, std::ostream* out) { *out << c.name; }
};

class BindValues : public ::testing::TestWithParam<BindCase> {};

TEST_P(BindValues, ListenExactlyWhereConfigured) {
  HostOptions options;
  options.rcLines = GetParam().rcLines;
  // Added to the lines of every case, so that the AUTHORIZE exchange below gets its answer with an
  // arbitrary word and the cases need to list only the settings they are about.
  options.rcLines.push_back("Quayport.requireAuth: false");
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::vector<Endpoint> expected;
  for (const Expected& e : GetParam().listeners) {
    expected.push_back({e.address, host.port(e.portIndex)});
  }
  // The list is built in configuration order, but the comparison with listeners() depends on
  // order, and port numbers need not rise with their index.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(host.listeners(), expected);
  // Being listed as listening is not enough: each endpoint must also accept a client and answer
  // it.
  for (const Endpoint& endpoint : expected) {
    Client client(endpoint.port);  // all interfaces include loopback
    client.send("AUTHORIZE x");
    EXPECT_EQ(client.reply(), withNul("AUTHORIZED")) << endpoint.port;
  }
  EXPECT_EQ(bindFailures(host), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, BindValues,
    ::testing::Values(
        BindCase{"TwoValuesNoFallback",
                 {"Quayport.port: {port}", "Quayport.bind: 127.0.0.1:{port1}",
                  "Quayport.bind: 127.0.0.1:{port2}"},
                 {{"127.0.0.1", 1}, {"127.0.0.1", 2}}},
        BindCase{"EmptyValueSkippedAndLoopGoesOn",
                 {"Quayport.bind: 127.0.0.1:{port1}",
                  "Quayport.bind:", "Quayport.bind: 127.0.0.1:{port2}"},
                 {{"127.0.0.1", 1}, {"127.0.0.1", 2}}},
        BindCase{"FirstValueEmpty",
                 {"Quayport.bind:", "Quayport.bind: 127.0.0.1:{port1}"},
                 {{"127.0.0.1", 1}}},
        BindCase{"ValueWithoutPortUsesPortSetting",
                 {"Quayport.port: {port3}", "Quayport.bind: 127.0.0.1"},
                 {{"127.0.0.1", 3}}},
        BindCase{"EmptyHostMeansAllInterfaces",
                 {"Quayport.bind: :{port1}"},
                 {{"0.0.0.0", 1}}},
        BindCase{"KeysIgnoreLetterCase",
                 {"quayport.BIND: 127.0.0.1:{port2}"},
                 {{"127.0.0.1", 2}}},
        BindCase{"FallbackLoopbackByDefault",
                 {"Quayport.port: {port}"},
                 {{"127.0.0.1", 0}}},
        BindCase{"FallbackAllInterfacesWhenNotLocalHostOnly",
                 {"Quayport.port: {port}", "Quayport.localHostOnly: false"},
                 {{"0.0.0.0", 0}}},
        BindCase{"LocalHostOnlyIgnoredWhenBindGiven",
                 {"Quayport.localHostOnly: false",
                  "Quayport.bind: 127.0.0.1:{port1}"},
                 {{"127.0.0.1", 1}}},
        // A port outside 1-65535, or none that reads as a number: the port
        // setting, as for a value without a port.
        BindCase{"PortZeroUsesPortSetting",
                 {"Quayport.port: {port3}", "Quayport.bind: 127.0.0.1:0"},
                 {{"127.0.0.1", 3}}},
        BindCase{"NegativePortUsesPortSetting",
                 {"Quayport.port: {port3}", "Quayport.bind: 127.0.0.1:-1"},
                 {{"127.0.0.1", 3}}},
        BindCase{"Port65536UsesPortSetting",
                 {"Quayport.port: {port3}", "Quayport.bind: 127.0.0.1:65536"},
                 {{"127.0.0.1", 3}}},
        BindCase{"Port99999UsesPortSetting",
                 {"Quayport.port: {port3}", "Quayport.bind: 127.0.0.1:99999"},
                 {{"127.0.0.1", 3}}},
        BindCase{"EmptyPortUsesPortSetting",
                 {"Quayport.port: {port3}", "Quayport.bind: 127.0.0.1:"},
                 {{"127.0.0.1", 3}}},
        BindCase{"WordForPortUsesPortSetting",
                 {"Quayport.port: {port3}", "Quayport.bind: :abc"},
                 {{"0.0.0.0", 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A Quayport.port value outside 1-65535 (or no number) leaves the default,
// 25225: the plugin listens there, or, when another program holds it, says
// that it could not bind 127.0.0.1:25225. The port is fixed, so either
// outcome passes; a port of its own choosing never does.
class BadPortSetting : public ::testing::TestWithParam<const char*> {};

TEST_P(BadPortSetting, LeavesTheDefaultPort) {
  HostProcess host;
  host.options().rcLines = {"Quayport.requireAuth: false",
                            std::string("Quayport.port: ") + GetParam()};
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::vector<std::string> failures = bindFailureLines(host);
  if (failures.empty()) {
    EXPECT_EQ(host.listeners(), (std::vector<Endpoint>{{"127.0.0.1", 25225}}));
  } else {
    EXPECT_EQ(failures,
              std::vector<std::string>{
                  "127.0.0.1:25225: the address and port are in use"});
    EXPECT_TRUE(host.listeners().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Values, BadPortSetting,
                         ::testing::Values("0", "-1", "65536", "99999", "abc"),
                         [](const auto& info) {
                           std::string name = info.param;
                           if (name[0] == '-') name = "minus" + name.substr(1);
                           return "Value_" + name;
                         });

TEST(Listener, ListenOnStartFalseListensOnlyAfterReconfigure) {
  HostOptions options;
  options.rcLines = {"Quayport.port: {port}", "Quayport.listenOnStart: false"};
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  EXPECT_TRUE(host.listeners().empty());
  // A real connection attempt backs up the empty listener list.
  EXPECT_FALSE(acceptsOn(host.port()));
  host.writeRc({"Quayport.port: {port}", "Quayport.listenOnStart: true"});
  host.control("reconfigure");
  EXPECT_EQ(host.listeners(),
            (std::vector<Endpoint>{{"127.0.0.1", host.port()}}));
  EXPECT_TRUE(acceptsOn(host.port()));
}

// A listener that cannot bind shows the message once and counts as
// listening, but accepts nothing; the listeners beside it work.
struct FailureCase {
  const char* name;
  std::string failingValue;
  std::vector<int> listeningPortIndexes;
  // The message's second line, "{port1}" etc. substituted.
  std::string secondLine;
  friend void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
  }
};

class BindFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(BindFailure, ShowsMessageOnceAndOtherListenersWork) {
  HostProcess host;
  host.options().rcLines = {"Quayport.requireAuth: false",
                            "Quayport.bind: 127.0.0.1:{port1}",
                            "Quayport.bind: " + GetParam().failingValue,
                            "Quayport.bind: 127.0.0.1:{port2}"};
  ASSERT_NO_FATAL_FAILURE(host.start());
  EXPECT_EQ(bindFailureLines(host),
            std::vector<std::string>{host.substitute(GetParam().secondLine)});
  std::vector<Endpoint> expected;
  for (int index : GetParam().listeningPortIndexes) {
    expected.push_back({"127.0.0.1", host.port(index)});
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(host.listeners(), expected);
  for (int index : {1, 2}) {
    Client client(host.port(index));
    client.send("AUTHORIZE x");
    EXPECT_EQ(client.reply(), withNul("AUTHORIZED")) << "port " << index;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Endpoints, BindFailure,
    ::testing::Values(
        FailureCase{"SameEndpointTwice",
                    "127.0.0.1:{port1}",
                    {1, 2},
                    "127.0.0.1:{port1}: the address and port are in use"},
        // An address no interface of this computer has (TEST-NET-1).
        FailureCase{"NoSuchAddress",
                    "192.0.2.1:{port3}",
                    {1, 2},
                    "192.0.2.1:{port3}: no such address on this computer"},
        // Over 99 characters: refused whole. Cut, it would read as port 0
        // and listen on a port the system picks.
        FailureCase{"EndpointOver99Characters",
                    "127.0.0.1:" + std::string(90, '0') + "{port3}",
                    {1, 2},
                    "127.0.0.1:" + std::string(89, '0') +
                        "...: the endpoint is longer than 99 characters"},
        FailureCase{"HostPartOver99Characters",
                    std::string(100, 'h') + ":{port3}",
                    {1, 2},
                    std::string(99, 'h') +
                        "...: the endpoint is longer than 99 characters"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Listener, ReconfigureMovesToNewPortAndKeepsClients) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client kept(host.port());
  kept.send("Subscribe(\"BB_RECONFIGURE\")");
  // The subscription must have been taken in before the reconfigure is sent, or the notice
  // expected below could be missed.
  kept.awaitConsumed();
  host.writeRc({"Quayport.port: {port1}", "Quayport.requireAuth: false"});
  host.control("reconfigure");
  EXPECT_EQ(kept.reply(), withNul("[BB_RECONFIGURE]"));
  EXPECT_EQ(host.listeners(),
            (std::vector<Endpoint>{{"127.0.0.1", host.port(1)}}));
  EXPECT_FALSE(acceptsOn(host.port()));
  // The old port no longer accepts, yet this client, which came in through it, is still answered:
  // closing a listener leaves its accepted connections open.
  kept.send("AUTHORIZE x");
  EXPECT_EQ(kept.reply(), withNul("AUTHORIZED"));
  Client fresh(host.port(1));
  fresh.send("AUTHORIZE x");
  EXPECT_EQ(fresh.reply(), withNul("AUTHORIZED"));
}

// A reconfiguration that arrives while a rebuild is held up by a bind-failure
// message notifies at once, and rebuilds once the first rebuild has ended.
TEST(Listener, ReconfigureDuringBindFailureMessageIsDeferred) {
  HostOptions options;
  options.rcLines = {"Quayport.requireAuth: false",
                     "Quayport.bind: 127.0.0.1:{port1}"};
  // The message box stays open until the test sends "answer ok", which gives it time to act while
  // the rebuild is held up.
  options.prompt = "ask";
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client subscriber(host.port(1));
  subscriber.send("Subscribe(\"BB_RECONFIGURE\")");
  subscriber.awaitConsumed();

  // The second line repeats the first and fails to bind, so the rebuild stops at the message with
  // {port1} open and {port2} still to come.
  host.writeRc(
      {"Quayport.requireAuth: false", "Quayport.bind: 127.0.0.1:{port1}",
       "Quayport.bind: 127.0.0.1:{port1}", "Quayport.bind: 127.0.0.1:{port2}"});
  // This reconfigure cannot finish while its message is open, so it is sent without waiting;
  // awaitLater() below collects its end.
  host.controlLater("reconfigure");
  std::vector<std::vector<std::string>> open = host.awaitOpenPrompts(1);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].at(1), kBindFailureCaption);
  EXPECT_EQ(subscriber.reply(), withNul("[BB_RECONFIGURE]"));

  // While the message is open: the listener opened before it serves, and a
  // second reconfiguration is announced but must not rebuild under it.
  Client during(host.port(1));
  during.send("AUTHORIZE x");
  EXPECT_EQ(during.reply(), withNul("AUTHORIZED"));
  host.writeRc(
      {"Quayport.requireAuth: false", "Quayport.bind: 127.0.0.1:{port3}"});
  // A plain control() will do here, because a reconfigure that is put off returns without waiting
  // for the open message.
  host.control("reconfigure");
  EXPECT_EQ(subscriber.reply(), withNul("[BB_RECONFIGURE]"));
  EXPECT_EQ(host.openPrompts().size(), 1u);

  host.control("answer ok");
  // The listeners are settled only when the held reconfigure has ended, so this wait must come
  // before they are checked.
  host.awaitLater();
  // Only {port3} is left: the rebuild that was put off used the settings written while the message
  // was open, and replaced what the first one had opened.
  EXPECT_EQ(host.listeners(),
            (std::vector<Endpoint>{{"127.0.0.1", host.port(3)}}));
  EXPECT_EQ(bindFailures(host), 1);
  // Two reconfigures gave two notices, both read above; the rebuild that was put off must not
  // announce itself a third time.
  EXPECT_TRUE(subscriber.expectSilence());
  subscriber.send("AUTHORIZE x");
  EXPECT_EQ(subscriber.reply(), withNul("AUTHORIZED"));
}

// A reconfigure that leaves an endpoint as it was keeps its listener, socket
// and backlog: connections made all through 300 of them are all accepted,
// none refused.
TEST(Listener, ReconfiguresOfAnUnchangedEndpointRefuseNoConnection) {
  constexpr int kReconfigures = 300;
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  constexpr int kConnectors = 4;
  std::atomic<bool> done{false};
  std::atomic<int> made{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> connectors;
  for (int i = 0; i < kConnectors; ++i) {
    connectors.emplace_back([&] {
      while (!done.load()) ++(acceptsOn(host.port()) ? made : refused);
    });
  }
  host.controlBatch(std::vector<std::string>(kReconfigures, "reconfigure"));
  done = true;
  for (std::thread& connector : connectors) connector.join();
  EXPECT_EQ(refused, 0) << "of " << made + refused << " connections";
  EXPECT_GT(made, 0);
  std::cout << "[e2e] " << made << " connections during " << kReconfigures
            << " reconfigures\n";
  EXPECT_EQ(host.listeners(),
            (std::vector<Endpoint>{{"127.0.0.1", host.port()}}));
}

TEST(Listener, RequireAuthChangeAppliesOnlyToNewClients) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client before(host.port());
  before.send("AUTHORIZE x");
  EXPECT_EQ(before.reply(), withNul("AUTHORIZED"));
  // The port stays the same, so the two clients differ only in whether they connected before or
  // after the change.
  host.writeRc({"Quayport.port: {port}", "Quayport.requireAuth: true"});
  host.control("reconfigure");
  Client after(host.port());
  after.send("GetBBVersion()");
  // A client that has not authorized gets no reply to its command, so silence is the sign that the
  // new setting holds for it.
  EXPECT_TRUE(after.expectSilence());
  before.send("AUTHORIZE x");
  EXPECT_EQ(before.reply(), withNul("AUTHORIZED"));
}

}  // namespace
}  // namespace e2e
