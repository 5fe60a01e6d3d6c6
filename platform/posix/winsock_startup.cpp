// WSAStartup, WSAGetLastError and the translation of system errors.
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/winsock_internal.h"

namespace platform::posix {
namespace {

// Per thread, as WSAGetLastError requires. It changes only through setLastError, so it keeps an
// old code after later successes.
thread_local int lastError = 0;
// Shared by all threads, hence atomic. Nothing sets it back to false.
std::atomic<bool> started{false};

constexpr WORD kHighestVersion = MAKEWORD(2, 2);

// Compares the major number (low byte) before the minor (high byte). Comparing the raw words would
// go wrong: 1.3 is 0x0301, which exceeds 0x0202 for 2.2.
bool versionAbove(WORD version, WORD limit) {
  if (LOBYTE(version) != LOBYTE(limit)) {
    return LOBYTE(version) > LOBYTE(limit);
  }
  return HIBYTE(version) > HIBYTE(limit);
}

void copyText(char* target, size_t capacity, const char* text) {
  // strncpy adds no terminator when the text fills the space, so the last byte is set separately.
  // Capacity must be at least 1.
  std::strncpy(target, text, capacity - 1);
  target[capacity - 1] = '\0';
}

void describe(WORD versionRequested, WSADATA* data) {
  *data = WSADATA{};
  data->wHighVersion = kHighestVersion;
  // A request for 1.1 is answered with 1.1, one for 3.0 with 2.2.
  data->wVersion = versionAbove(versionRequested, kHighestVersion)
                       ? kHighestVersion
                       : versionRequested;
  copyText(data->szDescription, sizeof data->szDescription,
           "Quayport sockets over epoll");
  copyText(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
  data->iMaxSockets = 32767;
  data->iMaxUdpDg = 65467;
}

}  // namespace

int wsaErrorFromErrno(int osError) {
  switch (osError) {
    // EWOULDBLOCK has the same value on Linux, where a second label for it would not compile.
    case EAGAIN:
      return WSAEWOULDBLOCK;
    case EINPROGRESS:
      return WSAEINPROGRESS;
    case EALREADY:
      return WSAEALREADY;
    case EBADF:
    case ENOTSOCK:
      return WSAENOTSOCK;
    case EACCES:
    case EPERM:
      return WSAEACCES;
    case EFAULT:
      return WSAEFAULT;
    case EINVAL:
      return WSAEINVAL;
    case EMFILE:
    case ENFILE:
      return WSAEMFILE;
    case EMSGSIZE:
      return WSAEMSGSIZE;
    case ENOPROTOOPT:
      return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
      return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP:
      return WSAEOPNOTSUPP;
    case EAFNOSUPPORT:
      return WSAEAFNOSUPPORT;
    case EADDRINUSE:
      return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
      return WSAEADDRNOTAVAIL;
    case ENETDOWN:
      return WSAENETDOWN;
    case ENETUNREACH:
      return WSAENETUNREACH;
    case ECONNABORTED:
    // Writing to a connection that can no longer send is reported like an aborted one.
    case EPIPE:
      return WSAECONNABORTED;
    case ECONNRESET:
      return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
      return WSAENOBUFS;
    case EISCONN:
      return WSAEISCONN;
    case ENOTCONN:
      return WSAENOTCONN;
    case ESHUTDOWN:
      return WSAESHUTDOWN;
    case ETIMEDOUT:
      return WSAETIMEDOUT;
    case ECONNREFUSED:
      return WSAECONNREFUSED;
    case EHOSTUNREACH:
      return WSAEHOSTUNREACH;
    // Any unlisted value, 0 included, ends up here, so callers should translate only after a
    // failure.
    default:
      return WSAEINVAL;
  }
}

void setLastError(int wsaError) { lastError = wsaError; }

bool winsockStarted() { return started.load(); }

int startWinsock(WORD versionRequested, WSADATA* data) {
  if (data == nullptr) return WSAEFAULT;
  // Filled in before the version test, so a refused caller can still read the highest version
  // supported.
  describe(versionRequested, data);
  // Only major version 0 is refused; too high a request succeeds with the lower version in
  // wVersion.
  if (LOBYTE(versionRequested) == 0) return WSAVERNOTSUPPORTED;
  started = true;
  return 0;
}

int lastErrorOfThread() { return lastError; }

}  // namespace platform::posix

// Failures are told by the return value alone; WSAGetLastError is not updated.
int WSAStartup(WORD versionRequested, WSADATA* data) {
  return platform::posix::startWinsock(versionRequested, data);
}

int WSAGetLastError() { return platform::posix::lastErrorOfThread(); }
