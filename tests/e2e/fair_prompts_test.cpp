// Prompts are shared fairly between processes: one that opens prompts for
// name after name holds only a few places and is shown only so many a
// minute, and another process's prompt still appears.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// A process that opens `count` connections, sends "AUTHORIZE flood<i>" on
// each, prints "sent" and holds them until it is killed (at most 60 s). With
// `awaitReplies` it first reads each connection's one reply and prints
// "answered" when every connection has had it: the event that the plugin has
// decided every text of the flood.
std::vector<std::string> floodProcess(int port, int count,
                                      bool awaitReplies = false) {
  std::string script =
      "import socket, sys, time\n"
      "held = []\n"
      "for i in range(" +
      std::to_string(count) +
      "):\n"
      "    s = socket.create_connection(('127.0.0.1', " +
      std::to_string(port) +
      "))\n"
      "    s.sendall(b'AUTHORIZE flood%d' % i)\n"
      "    held.append(s)\n"
      "    time.sleep(0.02)\n"
      "print('sent', flush=True)\n"
      "if " +
      std::string(awaitReplies ? "True" : "False") +
      ":\n"
      "    for s in held:\n"
      "        s.settimeout(60)\n"
      "        s.recv(64)\n"
      "    print('answered', flush=True)\n"
      "time.sleep(60)\n";
  return {"python3", "-c", script};
}

bool showsName(const std::vector<std::vector<std::string>>& open,
               const std::string& name) {
  for (const auto& box : open) {
    if (box.size() > 2 && box[2] == promptText(name)) return true;
  }
  return false;
}

// While a process keeps eight names' prompts open, another process's prompt
// appears, and it is answered.
TEST(FairPrompts, AFloodOfOneProcessLeavesRoomForAnother) {
  HostOptions options;
  options.prompt = "ask";
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  ChildProcess flood;
  std::string error;
  ASSERT_TRUE(flood.start(floodProcess(host.port(), 8), "", &error)) << error;
  ASSERT_TRUE(flood.waitForOutput("sent", kReplyTimeoutMs * 2));
  ASSERT_EQ(host.awaitOpenPrompts(4).size(), 4u);

  std::vector<std::string> careful = quayctlCommand();
  careful.insert(careful.end(), {"--port", std::to_string(host.port()),
                                 "--name", "careful", "GetBBWnd()"});
  ChildProcess script;
  ASSERT_TRUE(script.start(careful, "", &error)) << error;
  std::vector<std::vector<std::string>> open = host.awaitOpenPrompts(5);
  ASSERT_TRUE(showsName(open, "careful")) << open.size() << " open";
  EXPECT_EQ(open.size(), 5u) << "the flood holds no more than four";
  host.control("answer yes");  // the newest: careful's
  EXPECT_EQ(script.wait(kReplyTimeoutMs * 2), 0) << script.output();
  EXPECT_EQ(host.rcValue("Quayport.auth.careful:"), "1");
  flood.kill();
  for (int i = 0; i < 4; ++i) host.control("answer no");
}

// A process whose prompts are answered as fast as they come is shown no
// more than its share a minute; the rest are refused with nothing stored.
TEST(FairPrompts, OneProcessIsShownOnlySoManyAMinute) {
  HostOptions options;
  options.prompt = "yes";
  options.rcLines.push_back("Quayport.promptsPerMinute: 3");
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  ChildProcess flood;
  std::string error;
  ASSERT_TRUE(flood.start(floodProcess(host.port(), 6, true), "", &error))
      << error;
  // Every AUTHORIZE is answered, by its box or by the limit's refusal.
  ASSERT_TRUE(flood.waitForOutput("answered", kReplyTimeoutMs * 4));
  EXPECT_EQ(host.messageBoxes().size(), 3u);
  // Each answer is written after its box returned: waited for, as a box
  // seen answered may not have its answer stored yet.
  auto storedAnswers = [&] {
    int stored = 0;
    for (int i = 0; i < 6; ++i) {
      if (host.rcValue("Quayport.auth.flood" + std::to_string(i) + ":")) {
        ++stored;
      }
    }
    return stored;
  };
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(kReplyTimeoutMs);
  while (storedAnswers() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(storedAnswers(), 3);
  flood.kill();
  // Another process still gets its prompt.
  Client other(host.port());
  EXPECT_EQ(other.authorize("other"), withNul("AUTHORIZED"));
}

// Each new process has a share of its own, though it asks the moment it
// has connected, before anything could have named its process: the share
// is charged to the process, not to "unnamed" shared with the others.
TEST(FairPrompts, NewProcessesAskingAtOnceEachHaveTheirOwnShare) {
  HostOptions options;
  options.prompt = "yes";
  options.rcLines.push_back("Quayport.promptsPerMinute: 1");
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  for (const char* name : {"first", "second", "third"}) {
    std::vector<std::string> script = quayctlCommand();
    script.insert(script.end(), {"--port", std::to_string(host.port()),
                                 "--name", name, "GetBBWnd()"});
    ChildProcess process;
    std::string error;
    ASSERT_TRUE(process.start(script, "", &error)) << error;
    EXPECT_EQ(process.wait(kReplyTimeoutMs * 2), 0)
        << name << ": " << process.output();
    EXPECT_EQ(host.rcValue(std::string("Quayport.auth.") + name + ":"), "1");
  }
  EXPECT_EQ(host.messageBoxes().size(), 3u);
}

}  // namespace
}  // namespace e2e
