// Client, the settings of the run, and what /proc tells about sockets.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "tests/e2e/harness.h"
#include "tools/client/connection.h"

#ifndef QUAY_E2E_HOST
// Used when the build defines no path. The getters below pass it to fromEnvironment as the
// fallback, so a variable such as QUAY_HOST still wins at run time.
#define QUAY_E2E_HOST ""
#endif
#ifndef QUAY_E2E_PLUGIN
#define QUAY_E2E_PLUGIN ""
#endif
#ifndef QUAY_E2E_CTL
#define QUAY_E2E_CTL ""
#endif
#ifndef QUAY_E2E_BENCH
#define QUAY_E2E_BENCH ""
#endif
#ifndef QUAY_E2E_FLOOR
#define QUAY_E2E_FLOOR ""
#endif

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// A variable set to the empty string counts as unset, so either way the fallback is returned.
std::string fromEnvironment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// One row of /proc/net/tcp.
struct TcpRow {
  // A connection with both ends on this machine has two rows, one per socket, with local and
  // remote swapped.
  Endpoint local;
  Endpoint remote;
  int state;
  long rxQueue;
  // The same number appears in the "socket:[N]" links under /proc/<pid>/fd, which is how a row is
  // tied to a process.
  unsigned long inode;
};

constexpr int kTcpListen = 0x0A;

Endpoint parseEndpoint(const std::string& field) {
  size_t colon = field.find(':');
  in_addr address{};
  address.s_addr =
      static_cast<in_addr_t>(std::stoul(field.substr(0, colon), nullptr, 16));
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address, text, sizeof text);
  return {text,
          static_cast<int>(std::stoul(field.substr(colon + 1), nullptr, 16))};
}

// Takes a fresh snapshot of the IPv4 sockets on each call. If the file cannot be opened the result
// is empty.
std::vector<TcpRow> tcpTable() {
  std::vector<TcpRow> rows;
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid,
        timeout;
    unsigned long inode = 0;
    // The two queue sizes are joined by a colon, as are the timer's parts, so each pair reads as
    // one word and the inode is the tenth.
    fields >> slot >> local >> remote >> state >> queues >> timer >>
        retransmits >> uid >> timeout >> inode;
    if (!fields) continue;
    // The queues read as tx:rx in hex: "00000000:0000001A" means 26 bytes waiting to be read.
    size_t colon = queues.find(':');
    rows.push_back(
        {parseEndpoint(local), parseEndpoint(remote),
         static_cast<int>(std::stoul(state, nullptr, 16)),
         static_cast<long>(std::stoul(queues.substr(colon + 1), nullptr, 16)),
         inode});
  }
  return rows;
}

std::set<unsigned long> socketInodes(pid_t pid) {
  std::set<unsigned long> inodes;
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = opendir(dir.c_str());
  // A process that is gone, or whose descriptors we may not list, yields an empty set rather than
  // an error.
  if (listing == nullptr) return inodes;
  while (dirent* entry = readdir(listing)) {
    char target[256];
    std::string path = dir + "/" + entry->d_name;
    // readlink adds no terminator, so one byte is kept free for it. The entries "." and ".." are
    // not links, fail here and are skipped.
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    target[length] = '\0';
    unsigned long inode = 0;
    if (std::sscanf(target, "socket:[%lu]", &inode) == 1) inodes.insert(inode);
  }
  closedir(listing);
  return inodes;
}

// The sockets of host process `pid`, with those QUAY_HOST_SOCKET_PIDS hold.
std::set<unsigned long> hostSocketInodes(pid_t pid) {
  std::set<unsigned long> inodes = socketInodes(pid);
  // The variable holds pids separated by blanks; reading stops at the first word that is not a
  // number.
  std::istringstream holders(fromEnvironment("QUAY_HOST_SOCKET_PIDS", ""));
  for (pid_t holder; holders >> holder;) {
    std::set<unsigned long> held = socketInodes(holder);
    inodes.insert(held.begin(), held.end());
  }
  return inodes;
}

// Local port and inode of every TCP socket, IPv4 and IPv6, in any state.
// Sockets no process holds (TIME_WAIT) have inode 0.
std::vector<std::pair<int, unsigned long>> tcpPortInodes() {
  std::vector<std::pair<int, unsigned long>> found;
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, skipped;
      unsigned long inode = 0;
      fields >> slot >> local;
      // Skips remote address, state, queues, timer, retransmits, uid and timeout, the seven
      // columns before the inode.
      for (int i = 0; i < 7; ++i) fields >> skipped;
      fields >> inode;
      size_t colon = local.rfind(':');
      if (!fields || colon == std::string::npos) continue;
      found.emplace_back(
          static_cast<int>(std::stoul(local.substr(colon + 1), nullptr, 16)),
          inode);
    }
  }
  return found;
}

// Gives the peer's end when `peer` is true, ours otherwise. A failed call or a socket that is not
// IPv4 gives an empty address and port 0.
Endpoint socketName(int fd, bool peer) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  int rc =
      peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
           : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (rc != 0 || address.sin_family != AF_INET) return {"", 0};
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return {text, ntohs(address.sin_port)};
}

// Bytes that the host has received on its side of our connection but not yet
// read; -1 when its socket cannot be found.
long peerReceiveQueue(const Endpoint& ours, const Endpoint& theirs) {
  for (const TcpRow& row : tcpTable()) {
    // The wanted row is the host's socket, so its local end is our remote one. Our own row has
    // them the other way round and does not match.
    if (row.local == theirs && row.remote == ours) return row.rxQueue;
  }
  return -1;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one quoted literal starting at line[*at] == '"'.
std::string unquote(std::string_view line, size_t* at) {
  std::string text;
  size_t i = *at + 1;
  while (i < line.size() && line[i] != '"') {
    char c = line[i++];
    // A backslash that ends the line has nothing to escape and is kept as it is.
    if (c != '\\' || i >= line.size()) {
      text += c;
      continue;
    }
    char escape = line[i++];
    switch (escape) {
      case 'r':
        text += '\r';
        break;
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      case 'x': {
        int high = i < line.size() ? hexDigit(line[i]) : -1;
        int low = i + 1 < line.size() ? hexDigit(line[i + 1]) : -1;
        // Without two hex digits the "\x" is kept literally, and what follows is read as ordinary
        // text.
        if (high < 0 || low < 0) {
          text += "\\x";
          break;
        }
        // For example, \x41 gives 4 * 16 + 1 = 65, the letter A.
        text += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        // Covers \" and \\, which stand for the second character itself.
        text += escape;
        break;
    }
  }
  *at = i + 1;
  return text;
}

}  // namespace

std::string withNul(std::string_view text) {
  std::string bytes(text);
  bytes.push_back('\0');
  return bytes;
}

std::string hostPath() { return fromEnvironment("QUAY_HOST", QUAY_E2E_HOST); }
std::string pluginPath() {
  return fromEnvironment("QUAY_PLUGIN", QUAY_E2E_PLUGIN);
}
std::string quayctlPath() { return fromEnvironment("QUAY_CTL", QUAY_E2E_CTL); }
// Ignores QUAY_CTL, so it names the build's own program even when quayctlPath() is redirected.
std::string linuxQuayctlPath() { return QUAY_E2E_CTL; }
std::string quaybenchPath() {
  return fromEnvironment("QUAY_BENCH", QUAY_E2E_BENCH);
}
std::string quayfloorPath() {
  return fromEnvironment("QUAY_FLOOR", QUAY_E2E_FLOOR);
}

namespace {

// Splits at whitespace only and knows no quoting, so a word cannot contain a blank.
std::vector<std::string> wordsFromEnvironment(const char* name) {
  std::vector<std::string> words;
  std::istringstream text(fromEnvironment(name, ""));
  for (std::string word; text >> word;) words.push_back(word);
  return words;
}

// The words of the environment variable `wrapper`, then `program`.
std::vector<std::string> wrappedCommand(const char* wrapper,
                                        std::string program) {
  // With the wrapper set to "env -i" the result is env, -i, program; with it unset, the program
  // alone.
  std::vector<std::string> words = wordsFromEnvironment(wrapper);
  words.push_back(std::move(program));
  return words;
}

}  // namespace

std::vector<std::string> hostWrapper() {
  return wordsFromEnvironment("QUAY_HOST_WRAPPER");
}

std::vector<std::string> quayfloorCommand() {
  return wrappedCommand("QUAY_FLOOR_WRAPPER", quayfloorPath());
}

std::vector<std::string> quayctlCommand() {
  return wrappedCommand("QUAY_CTL_WRAPPER", quayctlPath());
}

// Joins two views by inode: the descriptors the host holds and the rows in listening state. Only
// IPv4 listeners are found, since tcpTable reads no IPv6 table.
std::vector<Endpoint> listeningEndpoints(pid_t pid) {
  std::set<unsigned long> inodes = hostSocketInodes(pid);
  std::vector<Endpoint> found;
  for (const TcpRow& row : tcpTable()) {
    if (row.state == kTcpListen && inodes.count(row.inode) > 0) {
      found.push_back(row.local);
    }
  }
  return found;
}

std::vector<int> portsTakenByOthers(pid_t pid, const std::vector<int>& ports) {
  // The table first: a socket opened after it was read cannot be missed
  // among ours below.
  std::vector<std::pair<int, unsigned long>> sockets = tcpPortInodes();
  std::set<unsigned long> ours = hostSocketInodes(pid);
  // The test process's own sockets, such as client connections to the host, must not count as
  // someone else's.
  std::set<unsigned long> mine = socketInodes(getpid());
  ours.insert(mine.begin(), mine.end());
  // One port can have several sockets, on IPv4 and IPv6 or one per connection; the set reports it
  // once, in ascending order.
  std::set<int> taken;
  for (const auto& [port, inode] : sockets) {
    // Inode 0 has no owning process, so a port left only in TIME_WAIT is not reported as taken.
    if (inode != 0 && ours.count(inode) == 0 &&
        std::find(ports.begin(), ports.end(), port) != ports.end()) {
      taken.insert(port);
    }
  }
  return {taken.begin(), taken.end()};
}

// GoogleTest finds this by argument type and uses it to print endpoints in failure messages.
void PrintTo(const Endpoint& endpoint, std::ostream* out) {
  *out << endpoint.address << ":" << endpoint.port;
}

bool acceptsOn(int port, const std::string& host) {
  std::string error;
  return quayclient::Connection::open(host, port, kReplyTimeoutMs, &error) !=
         nullptr;
}

long residentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    // The line looks like "VmRSS:    1234 kB"; atol skips the blanks after the six-character label
    // and stops at the unit. A process without such a line gives -1.
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Runs of blanks make no empty fields, but a quoted "" does. The line a "b c" d gives three
// fields: a, b c and d.
std::vector<std::string> splitFields(std::string_view line) {
  std::vector<std::string> fields;
  size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ') {
      ++at;
    } else if (line[at] == '"') {
      fields.push_back(unquote(line, &at));
    } else {
      // A quote inside a bare word is plain text, so x="a b" splits at the blank into two fields.
      size_t end = line.find(' ', at);
      if (end == std::string_view::npos) end = line.size();
      fields.emplace_back(line.substr(at, end - at));
      at = end;
    }
  }
  return fields;
}

// Accepts lines of the form MessageBox("Caption", "Text", 30) = 1. The type is read as hex, so 30
// here is 48, while the result is decimal.
std::optional<MessageBoxCall> parseMessageBoxCall(std::string_view line) {
  constexpr std::string_view kPrefix = "MessageBox(\"";
  if (line.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  MessageBoxCall call;
  // The prefix includes the opening quote, and unquote must start on it, hence the step back by
  // one.
  size_t at = kPrefix.size() - 1;
  call.caption = unquote(line, &at);
  if (line.substr(at, 3) != ", \"") return std::nullopt;
  at += 2;
  call.text = unquote(line, &at);
  if (line.substr(at, 2) != ", ") return std::nullopt;
  // strtoul needs a terminated string, which a view does not promise. `end` points into this copy,
  // so it must outlive the checks below.
  std::string rest(line.substr(at + 2));
  char* end = nullptr;
  call.type = static_cast<unsigned>(std::strtoul(rest.c_str(), &end, 16));
  if (std::string_view(end).substr(0, 4) != ") = ") return std::nullopt;
  call.result = std::atoi(end + 4);
  return call;
}

// A failed open is not reported here: connection_ stays null, error_ holds the reason, and the
// other methods test for null.
Client::Client(int port, const std::string& host) {
  connection_ =
      quayclient::Connection::open(host, port, kReplyTimeoutMs, &error_);
}

Client::~Client() = default;

// Returns once the host has read everything sent so far. Bytes can wait in our send queue or in
// the host's receive queue, so both must be empty.
void Client::awaitConsumed() {
  if (connection_ == nullptr) return;
  Endpoint ours = socketName(connection_->fd(), false);
  Endpoint theirs = socketName(connection_->fd(), true);
  auto deadline = Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
  while (Clock::now() < deadline) {
    int unacknowledged = 0;
    // Must be sampled before the host's queue. Once nothing is unacknowledged, all bytes have
    // reached the host, so an empty queue there means they were read. In the reverse order, bytes
    // arriving between the two samples would be missed.
    ioctl(connection_->fd(), SIOCOUTQ, &unacknowledged);
    long unread = peerReceiveQueue(ours, theirs);
    if (unread < 0) break;  // not observable: fall back to a pause
    if (unacknowledged == 0 && unread == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Reached on timeout too; neither case is recorded as a test failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(kCommandPauseMs));
}

void Client::send(std::string_view text) {
  if (connection_ == nullptr) {
    ADD_FAILURE() << "send on a client that is not connected: " << error_;
    return;
  }
  // Waiting until the host has emptied its queue keeps this text from being merged with the
  // previous one into a single read.
  if (unanswered_) awaitConsumed();
  if (!connection_->send(text)) ADD_FAILURE() << "send failed";
  unanswered_ = true;
}

// Neither waits nor sets unanswered_, so these bytes may reach the host together with earlier
// ones, and a later send() does not wait on their account.
void Client::sendNow(std::string_view bytes) {
  if (connection_ == nullptr) {
    ADD_FAILURE() << "send on a client that is not connected: " << error_;
    return;
  }
  if (!connection_->send(bytes)) ADD_FAILURE() << "send failed";
}

// Anything but text, a timeout included, gives "", the same as no connection. unanswered_ then
// stays set, so the next send() still waits.
std::string Client::reply(int timeoutMs) {
  if (connection_ == nullptr) return "";
  std::string text;
  if (connection_->readText(timeoutMs, &text) !=
      quayclient::ReadStatus::kText) {
    return "";
  }
  unanswered_ = false;
  return text;
}

// Without a connection nothing can arrive, so that counts as silence.
bool Client::expectSilence(int ms) {
  if (connection_ == nullptr) return true;
  std::string arrived;
  if (connection_->waitQuiet(ms, &arrived)) return true;
  ADD_FAILURE() << "expected silence, received " << arrived.size()
                << " bytes: " << ::testing::PrintToString(arrived);
  return false;
}

std::string Client::authorize(std::string_view name) {
  send("AUTHORIZE " + std::string(name));
  return reply();
}

// A client that never connected, or was closed on our side, also counts as closed.
bool Client::isClosedByPeer(int timeoutMs) {
  return connection_ == nullptr || connection_->waitClosed(timeoutMs);
}

// Later calls see a null connection: send() records a failure and reply() returns "".
void Client::close() { connection_.reset(); }

// Closes only our sending direction: the host sees end of input, while its replies can still be
// read.
void Client::shutdownSend() {
  if (connection_ != nullptr) shutdown(connection_->fd(), SHUT_WR);
}

int Client::localPort() const {
  return connection_ == nullptr ? 0 : socketName(connection_->fd(), false).port;
}

}  // namespace e2e
