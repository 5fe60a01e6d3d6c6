/*
 * Cuts a socket's byte stream into terminated texts. fill() does the reading: it appends to
 * buffer_ and records an end or failure in closed_ and failed_. readText(), waitQuiet() and
 * waitClosed() loop over it until a steady-clock deadline and differ in what they do with the
 * buffer. The free functions at the end check hosts and numbers given as text.
 */
#include "tools/client/connection.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace quayclient {
namespace {

constexpr size_t kReadChunk = 65536;

using Clock = std::chrono::steady_clock;

// Rounds down, so 0 means that less than 1 ms is left. The result is never negative, which poll()
// would take as a wait without limit.
int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - Clock::now())
                  .count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Reads a dotted IPv4 address ("127.0.0.1"); false for anything else.
bool parseIPv4(const std::string& text, unsigned char octets[4]) {
  const char* at = text.c_str();
  for (int i = 0; i < 4; ++i) {
    if (*at < '0' || *at > '9') return false;
    long value = 0;
    for (int digits = 0; *at >= '0' && *at <= '9'; ++at, ++digits) {
      // Refusing a fourth digit keeps value at 999 or less, so it cannot overflow.
      if (digits == 3) return false;
      value = value * 10 + (*at - '0');
    }
    if (value > 255 || *at != (i < 3 ? '.' : '\0')) return false;
    octets[i] = static_cast<unsigned char>(value);
    if (i < 3) ++at;
  }
  return true;
}

}  // namespace

std::unique_ptr<Connection> Connection::open(const std::string& host, int port,
                                             int timeoutMs,
                                             std::string* error) {
  sys::Socket socket = sys::connectTo(host, port, timeoutMs, error);
  if (socket == sys::kNoSocket) return nullptr;
  return std::make_unique<Connection>(socket);
}

Connection::Connection(sys::Socket socket) : fd_(socket) {}

Connection::~Connection() {
  if (fd_ != sys::kNoSocket) sys::closeSocket(fd_);
}

bool Connection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    long sent = sys::sendSome(fd_, bytes.data(), bytes.size());
    if (sent < 0) return false;
    // A send may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

bool Connection::fill(int timeoutMs) {
  if (closed_) return false;
  char chunk[kReadChunk];
  size_t got = 0;
  switch (sys::receiveSome(fd_, chunk, sizeof chunk, timeoutMs, &got)) {
    case sys::Receive::kData:
      buffer_.append(chunk, got);
      return true;
    case sys::Receive::kNothing:
      return false;
    case sys::Receive::kClosed:
      closed_ = true;
      return false;
    case sys::Receive::kFailed:
      // A failure sets closed_ too, so the waiting loops need to test only that; failed_ just
      // selects the status readText() returns.
      closed_ = true;
      failed_ = true;
      return false;
  }
  return false;
}

ReadStatus Connection::readText(int timeoutMs, std::string* text,
                                char terminator) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The buffer is searched before closed_ and the deadline are looked at, so texts received
    // before a close are still delivered, and a timeout of 0 can still return a buffered text.
    size_t end = buffer_.find(terminator);
    if (end != std::string::npos) {
      text->assign(buffer_, 0, end + 1);
      buffer_.erase(0, end + 1);
      return ReadStatus::kText;
    }
    if (closed_) return failed_ ? ReadStatus::kError : ReadStatus::kClosed;
    int left = msLeft(deadline);
    if (left == 0) return ReadStatus::kTimeout;
    // The result is not needed: the next pass sees new bytes, a close or the expired deadline for
    // itself.
    fill(left);
  }
}

bool Connection::waitQuiet(int quietMs, std::string* arrived) {
  auto deadline = Clock::now() + std::chrono::milliseconds(quietMs);
  std::string got;
  // Bytes left over from earlier reads count as arrived. Even then the wait runs its full time
  // unless the connection closes.
  got.swap(buffer_);
  int left;
  while (!closed_ && (left = msLeft(deadline)) > 0) {
    fill(left);
    got += buffer_;
    buffer_.clear();
  }
  bool quiet = got.empty();
  if (arrived != nullptr) *arrived += got;
  return quiet;
}

bool Connection::waitClosed(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int left;
  while (!closed_ && (left = msLeft(deadline)) > 0) fill(left);
  return closed_;
}

bool isLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  unsigned char octets[4];
  return parseIPv4(host, octets) && octets[0] == 127;
}

bool parseInt(const char* text, long min, long max, long* value) {
  if (text == nullptr || *text == '\0') return false;
  // strtol reports overflow only through errno and leaves it alone on success, so an old error
  // must be cleared first.
  errno = 0;
  char* end = nullptr;
  long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed < min || parsed > max) return false;
  *value = parsed;
  return true;
}

}  // namespace quayclient
