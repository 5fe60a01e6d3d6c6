// A tiny HTTP/1.1 server on loopback for tests that drive a real browser.
//
// It has three ports.
// - The page port serves one page and the page's own small requests:
//     GET /page.html      the page given to setPage()
//     GET /captured       the head length, in bytes, of the newest request on
//                         the capture port ("-1" when there is none yet)
//     GET /done?RESULT    the page is finished; awaitDone() returns RESULT
//                         (percent-decoded)
// - The capture port keeps every request that comes to it, answers 404 and
//   closes: a page measures there what its browser sends.
// - The relay port passes each connection on to 127.0.0.1:relayTarget, byte
//   for byte both ways, and records what each side sent and which side ended
//   it. When the target ends a connection, the browser's side is shut for
//   writing (the browser sees the end) but still read to its end, so that
//   every byte the browser sent is recorded.
// Every answer of the page and capture ports closes its connection, so each
// request arrives on a connection of its own.
#ifndef QUAYPORT_TESTS_E2E_PAGE_SERVER_H_
#define QUAYPORT_TESTS_E2E_PAGE_SERVER_H_

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// One request as it arrived: `head` through its blank line, `body` the
// Content-Length bytes after it.
struct CapturedRequest {
  std::string head;
  std::string body;
};

// One connection through the relay, as far as it has gone.
struct RelayedConnection {
  std::string fromBrowser;    // every byte the browser sent
  std::string fromTarget;     // every byte the target answered
  bool targetEnded = false;   // the target closed or reset it...
  bool browserEnded = false;  // ...the browser closed it
  bool targetEndedFirst = false;
};

class PageServer {
 public:
  // Listens on three free loopback ports and serves them on a thread of its
  // own until destroyed. Check ok().
  PageServer();
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  bool ok() const;
  int capturePort() const { return capturePort_; }
  int relayPort() const { return relayPort_; }
  std::string pageUrl() const;
  // The page /page.html serves (empty until set).
  void setPage(std::string page);
  // Where the relay port passes connections on to; set it before a browser
  // connects there.
  void setRelayTarget(int port) { relayTarget_ = port; }

  // Waits until the page requested /done; its result, or nullopt when the
  // page did not finish within `timeoutMs`.
  std::optional<std::string> awaitDone(int timeoutMs);
  // Every request the capture port received, in order of arrival.
  std::vector<CapturedRequest> captured() const;
  // Every connection through the relay, in order of arrival.
  std::vector<RelayedConnection> relayed() const;

 private:
  enum class Role { kPage, kCapture, kRelayBrowser, kRelayTarget };
  struct Connection {
    Role role = Role::kPage;
    std::string received;   // page and capture: the request so far
    int peer = -1;          // relay: the other side's descriptor
    size_t relayIndex = 0;  // relay: its entry in relayed_
  };

  void serve();
  void acceptOn(int listener, Role role);
  void startRelay(int browserFd);
  // Reads what `fd` has; true when the connection is finished with.
  bool readFrom(int fd, Connection& connection);
  bool readRequest(int fd, Connection& connection);
  bool relayFrom(int fd, Connection& connection);
  std::string answerPageRequest(const std::string& target);
  void closeConnection(int fd);

  std::string page_;
  int pageListener_ = -1;
  int captureListener_ = -1;
  int relayListener_ = -1;
  int pagePort_ = 0;
  int capturePort_ = 0;
  int relayPort_ = 0;
  std::atomic<int> relayTarget_{0};
  std::atomic<bool> stopping_{false};
  std::map<int, Connection> connections_;  // by descriptor; serve() only
  mutable std::mutex mutex_;
  std::condition_variable doneChanged_;
  std::optional<std::string> done_;
  std::vector<CapturedRequest> captured_;
  std::vector<RelayedConnection> relayed_;
  std::thread thread_;
};

}  // namespace e2e

#endif  // QUAYPORT_TESTS_E2E_PAGE_SERVER_H_
