// Notifications: host messages reach exactly the clients that are allowed
// (authorization state 1) and subscribed.
#include <gtest/gtest.h>

#include <map>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// Puts clients into different authorization and subscription states, triggers host messages
// through the control channel and checks who hears them. Client texts and control commands travel
// separately, so each test waits until its setup has been handled before it triggers anything.
// Expected receivers read their message first; silence is checked afterwards, which also catches a
// second copy.
struct Event {
  const char* operatorCommand;
  std::string text;                    // as sent, NUL included
  std::vector<std::string> receivers;  // every other client gets nothing
};

TEST(Notify, OnlyAllowedAndSubscribedClientsReceive) {
  HostOptions options;
  options.rcLines = {"Quayport.port: {port}", "Quayport.auth.Good: 1",
                     "Quayport.auth.Bad: 0", "Quayport.auth.Two: 2"};
  options.extraArgs = {"--desktops", "Main,Web,Mail,Misc"};
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());

  std::map<std::string, std::unique_ptr<Client>> clients;
  // Creates a client under a label, authorizes it if a name is given, then sends its subscriptions
  // and waits until they are consumed. An empty name leaves the client pending.
  auto connect = [&](const std::string& label, const std::string& name,
                     const std::vector<std::string>& texts) {
    clients[label] = std::make_unique<Client>(host.port());
    Client& client = *clients[label];
    if (!name.empty()) {
      // Any answer will do here, because "Bad" goes through the same path as the allowed names.
      EXPECT_NE(client.authorize(name), "") << label;
    }
    for (const std::string& text : texts) client.send(text);
    client.awaitConsumed();
  };
  connect("allowed, all three", "Good",
          {"Subscribe(\"BB_RECONFIGURE\")", "Subscribe('bb_desktopinfo')"});
  connect("allowed, default", "Good", {});
  connect("allowed, unsubscribed", "Good", {"Unsubscribe(\"BB_BROADCAST\")"});
  connect("stored 2, all three", "Two",
          {"Subscribe(\"BB_RECONFIGURE\")", "Subscribe(\"BB_DESKTOPINFO\")"});
  connect("refused", "Bad", {});
  connect("pending", "", {"Subscribe(\"BB_RECONFIGURE\")"});
  // Subscribing while pending is ignored; once allowed only the default holds.
  connect("pending, then allowed", "", {"Subscribe(\"BB_RECONFIGURE\")"});
  // Reads the authorization reply as well, so it cannot be mistaken for the first event.
  clients["pending, then allowed"]->authorize("Good");

  // Desktops count from 0, so desktop 2 of Main, Web, Mail, Misc is "Mail". The client stored as 2
  // appears in no row despite asking for all three messages.
  const std::vector<Event> events = {
      {"broam @Elsewhere.Plugin go",
       withNul("@Elsewhere.Plugin go"),
       {"allowed, all three", "allowed, default", "pending, then allowed"}},
      {"reconfigure", withNul("[BB_RECONFIGURE]"), {"allowed, all three"}},
      {"desktop 2",
       withNul("[BB_DESKTOPINFO <\"Mail\",1,2,4>]"),
       {"allowed, all three"}},
  };
  for (const Event& event : events) {
    SCOPED_TRACE(event.operatorCommand);
    host.control(event.operatorCommand);
    for (const std::string& label : event.receivers) {
      EXPECT_EQ(clients[label]->reply(), event.text) << label;
    }
    // Includes the receivers, whose message has been read by now, so a duplicate fails as well.
    for (auto& [label, client] : clients) {
      EXPECT_TRUE(client->expectSilence(20)) << label;
    }
  }
  // 16 characters and the NUL.
  EXPECT_EQ(events[1].text.size(), 17u);
}

TEST(Notify, SubscribingTwiceDeliversOnce) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  client.send("Subscribe(\"BB_RECONFIGURE\")");
  client.send("Subscribe(\"BB_RECONFIGURE\")");
  // New clients already have this subscription, so a single request makes it the second.
  client.send("Subscribe(\"BB_BROADCAST\")");
  client.awaitConsumed();
  host.control("reconfigure");
  host.control("broam @Twice");
  EXPECT_EQ(client.reply(), withNul("[BB_RECONFIGURE]"));
  // A doubled [BB_RECONFIGURE] would turn up here; a doubled @Twice would break the silence below.
  EXPECT_EQ(client.reply(), withNul("@Twice"));
  EXPECT_TRUE(client.expectSilence());
}

TEST(Notify, ClosedClientsReceiveNothingAndOthersStillDo) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 6; ++i) {
    clients.push_back(std::make_unique<Client>(host.port()));
  }
  // Closes 0, 2 and 4, leaving closed clients between the open ones 1, 3 and 5.
  for (int i = 0; i < 6; i += 2) clients[i]->close();
  Client probe(host.port());  // the closes are handled before its reply
  probe.send("AUTHORIZE x");
  EXPECT_EQ(probe.reply(), withNul("AUTHORIZED"));
  host.control("broam @After.Close");
  for (int i = 1; i < 6; i += 2) {
    EXPECT_EQ(clients[i]->reply(), withNul("@After.Close")) << i;
  }
  // The probe never subscribed, so it receives this through the default subscription.
  EXPECT_EQ(probe.reply(), withNul("@After.Close"));
}

}  // namespace
}  // namespace e2e
