// Every unit of the plugin's work runs under its turn budget, where the
// bounds meet: one framed write of many texts, each a bro@m to many
// subscribers, lets the shell's timer through and still keeps each text's
// reply after its own bro@m; an open prompt takes the desktop user's key and
// expires on time while another client floods.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using namespace e2e;

constexpr int kSubscribers = 200;
// The texts of one framed write: about 8 KiB.
constexpr int kBroams = 1100;
// Far below what comes when the write is run in turns (one timer message a
// turn or so), far above what comes when it is run in one go (one message
// when it ends).
constexpr long long kTimerMessagesWhileWorking = 10;
// Far above the two seconds a prompt waits and the tick that ends it, and
// above the time a key takes while the plugin works.
constexpr int kEventTimeoutMs = 60 * 1000;

// `what COUNT ...` of `shell`, or -1.
long long countOf(const std::vector<std::string>& lines,
                  const std::string& what) {
  for (const std::string& line : lines) {
    std::vector<std::string> fields = splitFields(line);
    if (fields.size() == 6 && fields[0] == what) return std::stoll(fields[1]);
  }
  ADD_FAILURE() << "no " << what << " line";
  return -1;
}

std::string broam(int i) { return "@turns.t" + std::to_string(i); }

// One framed write of kBroams bro@ms, with a closing command and the end of
// the sender's data behind it, while the shell's timer runs and every client
// is subscribed: the sender gets each bro@m before that text's OK and then
// the last reply (the end of its data waits for the rest of its read), every
// subscriber gets them all in order, and the shell's timer kept coming while
// the write was worked through.
TEST(TurnsUnderLoad, OneFramedWriteOfBroamsLetsTheTimerThroughInOrder) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::vector<std::unique_ptr<Client>> subscribers;
  for (int i = 0; i < kSubscribers; ++i) {
    subscribers.push_back(std::make_unique<Client>(host.port()));
    // Answered before the next connects: the backlog is not flooded.
    subscribers.back()->send("GetBBVersion()");
    ASSERT_NE("", subscribers.back()->reply()) << "subscriber " << i;
  }
  Client sender(host.port());
  sender.send(withNul("Framing(\"NUL\")"));
  ASSERT_EQ(withNul("\"NUL\""), sender.reply());
  std::string bytes;
  for (int i = 0; i < kBroams; ++i) bytes += withNul(broam(i));
  bytes += withNul("GetBBVersion()");
  host.control("timer 10");
  host.control("shell clear");
  sender.sendNow(bytes);
  sender.shutdownSend();

  std::vector<std::string> got, expected;
  for (int i = 0; i < kBroams; ++i) {
    expected.push_back(withNul(broam(i)));
    expected.push_back(withNul("OK"));
  }
  for (size_t i = 0; i < expected.size(); ++i) {
    got.push_back(sender.reply(kEventTimeoutMs));
    if (got.back() == "") break;
  }
  std::string version = sender.reply();
  EXPECT_NE("", version);
  EXPECT_EQ(std::string::npos, version.find("ERROR"));
  long long timers = countOf(host.control("shell"), "timer");
  EXPECT_GE(timers, kTimerMessagesWhileWorking)
      << "the shell's timer waited for the whole write";
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_LT(i, got.size());
    ASSERT_EQ(expected[i], got[i]) << "text " << i / 2;
  }
  EXPECT_TRUE(sender.isClosedByPeer()) << "its end of data was handled last";
  for (int s = 0; s < kSubscribers; ++s) {
    for (int i = 0; i < kBroams; ++i) {
      ASSERT_EQ(withNul(broam(i)), subscribers[s]->reply())
          << "subscriber " << s << ", text " << i;
    }
  }
  host.control("timer 0");
}

// A framed client that sends GetBBVersion() without pause, never waiting
// for a reply (another thread reads them), so that its socket always has
// bytes.
//
// The plugin reads a client's texts whether or not it takes their replies,
// and drops a client whose queue of replies passes its bounds: a writer that
// ran ahead of a reader starved on a loaded machine had its connection ended
// mid-run. So the writer keeps at most kWindowTexts unanswered, waiting for
// the reader's progress to send more: several of the plugin's framed reads
// (8 KiB, about 550 texts) stay waiting on the socket, and their replies are
// a small part of the soft output bound (256 KiB).
class Flood {
 public:
  explicit Flood(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 ||
        connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
            0 ||
        !authorize()) {
      failed_ = true;
      return;
    }
    reader_ = std::thread([this] { read(); });
    writer_ = std::thread([this] { write(); });
  }
  ~Flood() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      progress_.notify_one();
    }
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (writer_.joinable()) writer_.join();
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  long answered() const { return answered_.load(); }
  bool failed() const { return failed_.load(); }

 private:
  // One text and its reply.
  bool exchange(const std::string& text, const std::string& reply) {
    const std::string bytes = withNul(text);
    if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(bytes.size())) {
      return false;
    }
    std::string got;
    char byte = 1;
    while (byte != 0 && ::recv(fd_, &byte, 1, 0) == 1) got += byte;
    return got == withNul(reply);
  }
  bool authorize() {
    return exchange("AUTHORIZE Flood", "AUTHORIZED") &&
           exchange("Framing(\"NUL\")", "\"NUL\"");
  }
  void read() {
    char buffer[4096];
    for (;;) {
      ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      long replies = 0;
      for (ssize_t i = 0; i < got; ++i) {
        if (buffer[i] == 0) ++replies;
      }
      if (replies > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        answered_ += replies;
        progress_.notify_one();
      }
    }
    if (!stop_.load()) failed_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    readerDone_ = true;
    progress_.notify_one();
  }
  // True once `sent` texts leave room for another chunk in the window, false
  // when the flood ends first.
  bool awaitRoom(long sent) {
    std::unique_lock<std::mutex> lock(mutex_);
    progress_.wait(lock, [&] {
      return stop_.load() || readerDone_ ||
             sent - answered_.load() + kChunkTexts <= kWindowTexts;
    });
    return !stop_.load() && !readerDone_;
  }
  void write() {
    std::string chunk;
    for (int i = 0; i < kChunkTexts; ++i) chunk += withNul("GetBBVersion()");
    long sent = 0;
    while (awaitRoom(sent)) {
      if (::send(fd_, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
      sent += kChunkTexts;
    }
  }

  static constexpr long kChunkTexts = 64;
  static constexpr long kWindowTexts = 2048;

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::atomic<long> answered_{0};
  std::mutex mutex_;  // guards readerDone_ and the wakeups of progress_
  std::condition_variable progress_;
  bool readerDone_ = false;
  std::thread reader_, writer_;
};

// While a prompt is open and another client floods, the desktop user's key
// press arrives and the prompt expires: both while the flood goes on (a box
// whose loop served sockets for as long as they had bytes kept both waiting
// until the flood ended).
TEST(TurnsUnderLoad, APromptTakesAKeyAndExpiresWhileAClientFloods) {
  HostOptions options;
  options.prompt = "ask";
  options.rcLines = {"Quayport.port: {port}", "Quayport.requireAuth: true",
                     "Quayport.promptSeconds: 2", "Quayport.auth.Flood: 1"};
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  host.control("timer 10");
  Flood flood(host.port());
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(kEventTimeoutMs);
  while (flood.answered() == 0 && !flood.failed() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(flood.answered(), 0) << "the flooding client is answered";

  Client eve(host.port());
  eve.send("AUTHORIZE Eve");
  ASSERT_EQ(1u, host.awaitOpenPrompts(1).size());
  host.control("shell clear");
  host.control("input");
  long long keys = 0;
  while (keys < 1 && std::chrono::steady_clock::now() < deadline) {
    keys = countOf(host.control("shell"), "input");
    if (keys < 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  long floodAtKey = flood.answered();
  EXPECT_GE(keys, 1) << "the key press arrived";
  EXPECT_EQ(withNul("NOT AUTHORIZED"), eve.reply(kEventTimeoutMs))
      << "the prompt expired";
  long floodAtExpiry = flood.answered();
  // The flood is answered on after both: it went on meanwhile.
  deadline = std::chrono::steady_clock::now() +
             std::chrono::milliseconds(kEventTimeoutMs);
  while (flood.answered() <= floodAtExpiry && !flood.failed() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(flood.failed());
  EXPECT_GT(flood.answered(), floodAtExpiry);
  EXPECT_LE(floodAtKey, floodAtExpiry);
  host.control("timer 0");
}

}  // namespace
