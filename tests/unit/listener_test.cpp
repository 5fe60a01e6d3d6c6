#include "net/listener.h"

#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "net/state.h"
#include "platform/desktop_agent.h"
#include "tests/unit/free_port.h"
#include "tests/unit/fresh_runtime.h"

namespace quayport {
namespace {

TEST(ListenerEndpointTest, ParsesHostAndPort) {
  FreshRuntime runtime;
  runtime.settings().port = 25225;
  struct Case {
    const char* endpoint;
    const char* host;
    int32_t listenPort;
  } cases[] = {
      {"127.0.0.1:25225", "127.0.0.1", 25225},
      {":8000", "", 8000},
      {"myhost", "myhost", 25225},
      {"a:1:2", "a", 1},
      {"h:1", "h", 1},
      {"h:65535", "h", 65535},
      {"", "", 25225},
      // No port number in 1-65535: the port setting, as without a port.
      {"myhost:", "myhost", 25225},
      {"myhost:abc", "myhost", 25225},
      {"h:0", "h", 25225},
      {"h:65536", "h", 25225},
      {"h:65537", "h", 25225},
      {"h:99999", "h", 25225},
      {"h:-1", "h", 25225},
      {"h:99999999999", "h", 25225},
  };
  for (const Case& c : cases) {
    bbListener listener(c.endpoint, false);
    EXPECT_STREQ(listener.endpoint, c.endpoint);
    EXPECT_STREQ(listener.host, c.host) << c.endpoint;
    EXPECT_EQ(listener.listenPort, c.listenPort) << c.endpoint;
    EXPECT_EQ(listener.socket, 0u) << c.endpoint;
  }
}

TEST(ListenerEndpointTest, LongTextsNeverOverflowTheirFields) {
  FreshRuntime runtime;
  std::string longHost(150, 'h');
  bbListener noPort(longHost.c_str(), false);
  EXPECT_EQ(std::string(noPort.host), std::string(99, 'h'));
  EXPECT_EQ(std::string(noPort.endpoint), std::string(99, 'h'));
  std::string withPort = longHost + ":80";
  bbListener cut(withPort.c_str(), false);
  EXPECT_EQ(std::string(cut.host), std::string(99, 'h'));
  EXPECT_EQ(cut.listenPort, 80);
}

// Counts the message boxes shown and answers each with OK at once.
struct BoxCounter {
  std::vector<std::string> texts;
  static void agent(const platform::MessageBoxRequest& request, void* self) {
    static_cast<BoxCounter*>(self)->texts.push_back(request.text);
    platform::answerMessageBox(request.id, IDOK);
  }
};

class ListenerSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
    platform::setMessageBoxAgent(BoxCounter::agent, &boxes);
  }
  void TearDown() override { platform::setMessageBoxAgent(nullptr, nullptr); }

  FreshRuntime runtime_;

  static int freePort() { return freeLoopbackPort(); }

  BoxCounter boxes;
};

TEST_F(ListenerSocketTest, SetListeningAndToggleTransitions) {
  std::string endpoint = "127.0.0.1:" + std::to_string(freePort());
  bbListener listener(endpoint.c_str(), true);
  SOCKET first = listener.socket;
  ASSERT_NE(first, 0u);
  listener.setListening(true);
  EXPECT_EQ(listener.socket, first) << "listening again keeps the socket";
  listener.setListening(false);
  EXPECT_EQ(listener.socket, 0u);
  listener.setListening(false);
  EXPECT_EQ(listener.socket, 0u);
  listener.toggle();
  EXPECT_NE(listener.socket, 0u);
  listener.toggle();
  listener.toggle();
  EXPECT_NE(listener.socket, 0u);
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(ListenerSocketTest, SecondListenerOnTheSameEndpointShowsTheMessage) {
  std::string endpoint = "127.0.0.1:" + std::to_string(freePort());
  bbListener first(endpoint.c_str(), true);
  bbListener second(endpoint.c_str(), true);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Could not bind to specified Address and Port\r\n" +
                                endpoint + ": the address and port are in use");
  EXPECT_NE(second.socket, 0u) << "a failed bind still counts as listening";
  second.toggle();
  EXPECT_EQ(second.socket, 0u);
  second.toggle();
  EXPECT_EQ(boxes.texts.size(), 2u) << "turning it on again retries the bind";
}

// An unusable endpoint is reported like a failed bind and never resolved or
// bound in a cut form. (A name that does not resolve takes the same path; it
// is not tested here because resolving it would query the network.)
TEST_F(ListenerSocketTest, UnusableEndpointsTakeTheBindFailurePath) {
  std::string longHost = std::string(120, 'h') + ":1";
  std::string longEndpoint = "127.0.0.1:" + std::string(120, '1');
  for (const std::string& endpoint : {longHost, longEndpoint}) {
    boxes.texts.clear();
    bbListener listener(endpoint.c_str(), true);
    ASSERT_EQ(boxes.texts.size(), 1u) << endpoint;
    EXPECT_EQ(boxes.texts[0],
              "Could not bind to specified Address and Port\r\n" +
                  endpoint.substr(0, 99) +
                  "...: the endpoint is longer than 99 characters");
    EXPECT_NE(listener.socket, 0u) << endpoint;
  }
}

// The message's second line names the endpoint as bound and the reason, in
// the plugin's own words for each failure.
TEST(BindFailureTextTest, NamesTheEndpointAndTheReason) {
  FreshRuntime runtime;
  runtime.settings().port = 25225;
  struct Case {
    const char* endpoint;
    BindFailure failure;
    int error;
    const char* secondLine;
  } cases[] = {
      {"127.0.0.1:80", BindFailure::kBind, WSAEADDRINUSE,
       "127.0.0.1:80: the address and port are in use"},
      {"10.9.8.7:80", BindFailure::kBind, WSAEADDRNOTAVAIL,
       "10.9.8.7:80: no such address on this computer"},
      {":80", BindFailure::kBind, WSAEACCES,
       ":80 (all interfaces): access to the port was denied"},
      {"nowhere", BindFailure::kNoSuchHost, 0,
       "nowhere:25225: the host name does not resolve"},
      {"h:0", BindFailure::kNoSocket, WSAEMFILE,
       "h:25225: no socket to be had (too many open)"},
      {"h:1", BindFailure::kNoSocket, WSAENOBUFS,
       "h:1: no socket to be had (no buffer space)"},
      {"h:1", BindFailure::kNoSocket, WSAEINVAL,
       "h:1: no socket to be had (Winsock error 10022)"},
      {"h:1", BindFailure::kBind, WSAEINVAL,
       "h:1: the system refused it (Winsock error 10022)"},
  };
  for (const Case& c : cases) {
    bbListener listener(c.endpoint, false);
    EXPECT_EQ(bindFailureText(listener.endpointName().c_str(),
                              bindFailureReason(c.failure, c.error).c_str()),
              std::string("Could not bind to specified Address and Port\r\n") +
                  c.secondLine)
        << c.endpoint;
  }
}

// With no descriptor to be had, socket() fails: the listener reports it like
// a failed bind and stays closed, never taking INVALID_SOCKET for a socket
// (every later call would name a handle that is not open).
TEST_F(ListenerSocketTest, NoSocketToBeHadIsReportedAndLeavesItClosed) {
  std::string endpoint = "127.0.0.1:" + std::to_string(freePort());
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  int lowestFree = dup(0);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  rlimit exhausted = saved;
  exhausted.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &exhausted), 0);
  bbListener listener(endpoint.c_str(), true);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

  EXPECT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(listener.socket, 0u);
  listener.setListening(true);
  EXPECT_NE(listener.socket, 0u) << "with descriptors back, it listens";
  EXPECT_NE(listener.socket, INVALID_SOCKET);
  EXPECT_EQ(boxes.texts.size(), 1u);
}

}  // namespace
}  // namespace quayport
