// The few system services the client tools need, behind one interface so that
// the same client code builds on Linux (POSIX sockets and signals) and on
// Windows (Winsock 2 and console control events). system_posix.cpp and
// system_windows.cpp implement it; every other client file is portable.
#ifndef QUAYPORT_TOOLS_CLIENT_SYSTEM_H_
#define QUAYPORT_TOOLS_CLIENT_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace quayclient::sys {

#ifdef _WIN32
using Socket = std::uintptr_t;  // Winsock's SOCKET
constexpr Socket kNoSocket = ~static_cast<Socket>(0);
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
#endif

// Opens a TCP connection to `host` (a numeric address or a name the system
// resolves; "localhost" is answered locally) at `port`, waiting at most
// `timeoutMs`. The socket is blocking, with Nagle's delay off (each text must
// leave at once). Returns kNoSocket and sets *error on failure.
Socket connectTo(const std::string& host, int port, int timeoutMs,
                 std::string* error);

void closeSocket(Socket socket);

// Sends what the socket takes at once; the count sent, or -1 on failure.
// Never raises SIGPIPE.
long sendSome(Socket socket, const char* bytes, std::size_t size);

// What one wait for incoming bytes found.
enum class Receive {
  kData,     // *got bytes were received
  kNothing,  // no byte within the time given, or the wait was interrupted
  kClosed,   // the peer closed or reset the connection
  kFailed,   // any other socket error
};
// Waits up to `timeoutMs` for bytes and receives at most `size` of them.
Receive receiveSome(Socket socket, char* buffer, std::size_t size,
                    int timeoutMs, std::size_t* got);

// From the first call on, Ctrl-C and termination requests (SIGINT and SIGTERM;
// on Windows the console's Ctrl-C, Ctrl-Break and close events) no longer end
// the process but set the flag that stopRequested() reads. A blocked
// receiveSome() returns kNothing at once or within its wait.
void watchStopRequests();
bool stopRequested();

// The shell's text `text` in UTF-8: on Windows the shell's texts are in the
// ANSI code page, elsewhere they are UTF-8 already.
std::string toUtf8(const std::string& text);

// Makes standard output carry bytes unchanged (no CR added before LF on
// Windows), so that the tools print the same bytes on every system.
void binaryStdout();

}  // namespace quayclient::sys

#endif  // QUAYPORT_TOOLS_CLIENT_SYSTEM_H_
