// The client tools' system services over Winsock 2 and the console's control
// events.
// Winsock 2 before <windows.h>, which would otherwise bring in Winsock 1.1.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <climits>
#include <cstdio>
#include <string>

#include "tools/client/system.h"

namespace quayclient::sys {
namespace {

// Written on the console handler's thread and read on others, hence the Interlocked calls on both
// sides.
volatile LONG stopFlag = 0;

// Windows ends the process as soon as the handler of a close event returns;
// this leaves the main thread time to finish what it prints.
constexpr DWORD kCloseGraceMs = 1000;

// Windows runs this on a thread of its own, so the Sleep does not hold up the main thread.
// Returning TRUE marks the event as handled; for Ctrl-C and Ctrl-Break this keeps the default
// handler from ending the process.
BOOL WINAPI onConsoleControl(DWORD event) {
  InterlockedExchange(&stopFlag, 1);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT ||
      event == CTRL_SHUTDOWN_EVENT) {
    Sleep(kCloseGraceMs);
  }
  return TRUE;
}

std::string systemMessage(int code) {
  char text[512] = "";
  // Inserts such as %1 are left as they are, because no arguments are passed to fill them. The
  // result is 0 when the system has no text for the code.
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  // System messages end in a full stop and a line break, which would look wrong inside a longer
  // error line: "Access is denied.\r\n" becomes "Access is denied".
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == ' ' || text[length - 1] == '.')) {
    --length;
  }
  if (length == 0) return "Winsock error " + std::to_string(code);
  return std::string(text, length);
}

bool startWinsock(std::string* error) {
  // WSAStartup returns 0 or a positive code, so -1 can stand for "not called yet". The result is
  // kept: a failure is not retried but reported again on each call.
  static int started = -1;  // WSAStartup's result, once
  if (started == -1) {
    WSADATA data;
    started = WSAStartup(MAKEWORD(2, 2), &data);
  }
  if (started != 0) *error = "WSAStartup: " + systemMessage(started);
  return started == 0;
}

// On success the caller owns the list in *found and must release it with freeaddrinfo.
bool resolve(const std::string& host, int port, addrinfo** found,
             std::string* error) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, found);
  if (rc != 0 || *found == nullptr) {
    *error = "cannot resolve host '" + host + "': " + systemMessage(rc);
    return false;
  }
  return true;
}

bool setBlocking(SOCKET socket, bool blocking) {
  // FIONBIO takes 1 for non-blocking, the reverse of this function's parameter.
  u_long nonBlocking = blocking ? 0 : 1;
  return ioctlsocket(socket, FIONBIO, &nonBlocking) == 0;
}

// Splits the time because the microseconds part must stay below one million: 1500 ms becomes 1 s
// and 500000 us.
timeval toTimeval(int timeoutMs) {
  timeval limit;
  limit.tv_sec = timeoutMs / 1000;
  limit.tv_usec = (timeoutMs % 1000) * 1000;
  return limit;
}

// Finishes a non-blocking connect within `timeoutMs`. A refused connect is
// reported in the exception set (WSAPoll would not report it everywhere).
bool awaitConnect(SOCKET socket, int timeoutMs, std::string* error) {
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(socket, &writable);
  FD_SET(socket, &failed);
  timeval limit = toTimeval(timeoutMs);
  // Winsock ignores the first argument, which POSIX uses for the highest descriptor plus one.
  int rc = select(0, nullptr, &writable, &failed, &limit);
  if (rc == 0) {
    *error = "connection timed out";
    return false;
  }
  if (rc == SOCKET_ERROR) {
    *error = systemMessage(WSAGetLastError());
    return false;
  }
  if (FD_ISSET(socket, &failed)) {
    // Stays 0 if getsockopt fails or has no error to give; the message then falls back to a
    // refused connection.
    int socketError = 0;
    int length = sizeof socketError;
    getsockopt(socket, SOL_SOCKET, SO_ERROR,
               reinterpret_cast<char*>(&socketError), &length);
    *error = systemMessage(socketError != 0 ? socketError : WSAECONNREFUSED);
    return false;
  }
  return true;
}

bool connectSocket(SOCKET socket, const addrinfo& address, int timeoutMs,
                   std::string* error) {
  if (!setBlocking(socket, false)) {
    *error = "ioctlsocket: " + systemMessage(WSAGetLastError());
    return false;
  }
  if (connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) !=
      0) {
    // Saved at once, since later calls may replace the thread's last error. WSAEWOULDBLOCK is
    // Winsock's way of saying that the connect is under way, where POSIX has EINPROGRESS.
    int code = WSAGetLastError();
    if (code != WSAEWOULDBLOCK) {
      *error = systemMessage(code);
      return false;
    }
    if (!awaitConnect(socket, timeoutMs, error)) return false;
  }
  // Back to blocking for sendSome(), which would otherwise report a full send buffer as a failure.
  if (!setBlocking(socket, true)) {
    *error = "ioctlsocket: " + systemMessage(WSAGetLastError());
    return false;
  }
  BOOL one = TRUE;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&one),
             sizeof one);
  return true;
}

// Winsock counts in an int: a larger size is taken in parts (the caller
// sends or reads the rest), never cut to its low 32 bits on x64.
int winsockCount(std::size_t size) {
  return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX
                                                  : static_cast<int>(size);
}

}  // namespace

Socket connectTo(const std::string& host, int port, int timeoutMs,
                 std::string* error) {
  // Has to come first: getaddrinfo and socket fail until WSAStartup has succeeded.
  if (!startWinsock(error)) return kNoSocket;
  addrinfo* found = nullptr;
  if (!resolve(host, port, &found, error)) return kNoSocket;
  SOCKET socket = ::socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) {
    *error = "socket: " + systemMessage(WSAGetLastError());
    freeaddrinfo(found);
    return kNoSocket;
  }
  bool connected = connectSocket(socket, *found, timeoutMs, error);
  // The address list is needed until the connect has ended, and is then freed on success and
  // failure alike. The error text is already built, so the cleanup calls cannot disturb it.
  freeaddrinfo(found);
  if (!connected) {
    closesocket(socket);
    return kNoSocket;
  }
  // SOCKET and Socket are both unsigned and pointer-sized, and INVALID_SOCKET has the same
  // all-ones value as kNoSocket.
  return socket;
}

void closeSocket(Socket socket) { closesocket(socket); }

long sendSome(Socket socket, const char* bytes, std::size_t size) {
  int sent = ::send(socket, bytes, winsockCount(size), 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

Receive receiveSome(Socket socket, char* buffer, std::size_t size,
                    int timeoutMs, std::size_t* got) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket, &readable);
  timeval limit = toTimeval(timeoutMs);
  int rc = select(0, &readable, nullptr, nullptr, &limit);
  if (rc == SOCKET_ERROR) {
    return WSAGetLastError() == WSAEINTR ? Receive::kNothing : Receive::kFailed;
  }
  if (rc == 0) return Receive::kNothing;
  int received = ::recv(socket, buffer, winsockCount(size), 0);
  if (received > 0) {
    *got = static_cast<std::size_t>(received);
    return Receive::kData;
  }
  if (received == 0) return Receive::kClosed;
  switch (WSAGetLastError()) {
    case WSAEINTR:
    case WSAEWOULDBLOCK:
      return Receive::kNothing;
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return Receive::kClosed;
    default:
      return Receive::kFailed;
  }
}

void watchStopRequests() { SetConsoleCtrlHandler(onConsoleControl, TRUE); }

// Exchanging 0 for 0 never changes the flag; the call serves as an atomic read.
bool stopRequested() { return InterlockedCompareExchange(&stopFlag, 0, 0); }

// Goes through UTF-16, as the Windows calls convert only to or from it. Each conversion runs
// twice, first without a buffer to learn the size. With code page 1252, the byte E9 becomes one
// UTF-16 unit and then the two bytes C3 A9. If either size query fails, the text is returned
// unchanged.
std::string toUtf8(const std::string& text) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return text;
  int size = static_cast<int>(text.size());
  int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (wide <= 0) return text;
  std::wstring utf16(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, &utf16[0], wide);
  int bytes = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0,
                                  nullptr, nullptr);
  if (bytes <= 0) return text;
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, &utf8[0], bytes, nullptr,
                      nullptr);
  return utf8;
}

void binaryStdout() { _setmode(_fileno(stdout), _O_BINARY); }

}  // namespace quayclient::sys
