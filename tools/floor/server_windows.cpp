// quayfloor.exe: the floor under Winsock. The plugin takes its sockets'
// readiness as WSAAsyncSelect messages on a window of the shell's one GUI
// thread, so the floor does the same with nothing else on that thread: one
// message-only window, every socket registered once (FD_READ | FD_CLOSE, the
// listener FD_ACCEPT), per FD_READ one recv and one send of the reply, and a
// text that begins with '@' sent, with its NUL, to every other connection in
// a plain loop (the fan-out reference). Framed connections as on Linux.
// Winsock 2 before <windows.h>, which would otherwise bring in Winsock 1.1.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/client/system.h"
#include "tools/floor/options.h"

namespace quayfloor {
namespace {

constexpr UINT kSocketMessage = WM_USER + 1;
// How often the loop looks for a stop request and the time limit.
constexpr UINT_PTR kCheckTimerId = 1;
constexpr UINT kCheckMillis = 100;

// The connections in a dense array for the send loop, with each one's place
// by socket so that a close removes it in O(1).
class ConnectionSet {
 public:
  void add(SOCKET socket) {
    placeOf_[socket] = sockets_.size();
    sockets_.push_back({socket, false});
  }
  bool has(SOCKET socket) const { return placeOf_.count(socket) != 0; }
  bool framed(SOCKET socket) const {
    return sockets_[placeOf_.at(socket)].framed;
  }
  void setFramed(SOCKET socket) { sockets_[placeOf_.at(socket)].framed = true; }
  void remove(SOCKET socket) {
    size_t place = placeOf_.at(socket);
    sockets_[place] = sockets_.back();
    placeOf_[sockets_[place].socket] = place;
    sockets_.pop_back();
    placeOf_.erase(socket);
  }
  template <typename Visit>
  void forEach(Visit visit) const {
    for (const Entry& entry : sockets_) visit(entry.socket);
  }

 private:
  struct Entry {
    SOCKET socket;
    bool framed;
  };
  std::vector<Entry> sockets_;
  std::unordered_map<SOCKET, size_t> placeOf_;
};

class Server {
 public:
  Server(SOCKET listener, HWND window, std::string reply)
      : listener_(listener), window_(window), reply_(std::move(reply)) {
    reply_.push_back('\0');
  }

  void onSocket(SOCKET socket, long event) {
    if (socket == listener_) {
      acceptWaiting();
      return;
    }
    // A message may come for a socket closed since it was posted.
    if (!connections_.has(socket)) return;
    if (event == FD_CLOSE) {
      drop(socket);
    } else if (event == FD_READ) {
      connections_.framed(socket) ? serveFramed(socket) : serve(socket);
    }
  }

 private:
  void acceptWaiting() {
    for (;;) {
      SOCKET socket = accept(listener_, nullptr, nullptr);
      if (socket == INVALID_SOCKET) return;
      BOOL one = TRUE;
      setsockopt(socket, IPPROTO_TCP, TCP_NODELAY,
                 reinterpret_cast<const char*>(&one), sizeof one);
      // An accepted socket inherits the listener's FD_ACCEPT: set its own.
      if (WSAAsyncSelect(socket, window_, kSocketMessage, FD_READ | FD_CLOSE) !=
          0) {
        closesocket(socket);
        continue;
      }
      connections_.add(socket);
    }
  }

  void drop(SOCKET socket) {
    connections_.remove(socket);
    closesocket(socket);
  }

  // The read's byte count; 0 when there was nothing to read yet, -1 when
  // the connection is gone (and dropped).
  int receive(SOCKET socket, char* buffer, int size) {
    int received = recv(socket, buffer, size, 0);
    if (received == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      return 0;
    }
    if (received <= 0) {
      drop(socket);
      return -1;
    }
    return received;
  }

  void serve(SOCKET socket) {
    char buffer[kReceiveLimit];
    int received = receive(socket, buffer, sizeof buffer);
    if (received <= 0) return;
    if (buffer[0] == kFanOutMark) {
      sendToOthers(socket, buffer, static_cast<size_t>(received));
      return;
    }
    if (startsFraming(buffer, received)) connections_.setFramed(socket);
    send(socket, reply_.data(), static_cast<int>(reply_.size()), 0);
  }

  // One recv, then one send of a reply for every text the read ended.
  void serveFramed(SOCKET socket) {
    char buffer[kFramedReceiveLimit];
    int received = receive(socket, buffer, sizeof buffer);
    if (received <= 0) return;
    auto ended = std::count(buffer, buffer + received, '\0');
    if (ended == 0) return;
    replies_.clear();
    for (long i = 0; i < ended; ++i) replies_ += reply_;
    send(socket, replies_.data(), static_cast<int>(replies_.size()), 0);
  }

  void sendToOthers(SOCKET from, const char* text, size_t length) {
    std::string message(text, length);
    message.push_back('\0');
    connections_.forEach([&](SOCKET socket) {
      if (socket != from) {
        send(socket, message.data(), static_cast<int>(message.size()), 0);
      }
    });
  }

  SOCKET listener_;
  HWND window_;
  std::string reply_;
  std::string replies_;  // kept, so a framed read allocates nothing
  ConnectionSet connections_;
};

Server* server = nullptr;
std::chrono::steady_clock::time_point deadline;

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam,
                            LPARAM lParam) {
  if (message == kSocketMessage && server) {
    server->onSocket(static_cast<SOCKET>(wParam), WSAGETSELECTEVENT(lParam));
    return 0;
  }
  if (message == WM_TIMER && wParam == kCheckTimerId) {
    if (quayclient::sys::stopRequested() ||
        std::chrono::steady_clock::now() >= deadline) {
      PostQuitMessage(kExitOk);
    }
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

std::string lastError(const char* what) {
  return std::string(what) + " failed (Winsock error " +
         std::to_string(WSAGetLastError()) + ")";
}

SOCKET listenOn(const Options& options, std::string* where) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(options.port));
  std::string host = options.host == "localhost" ? "127.0.0.1" : options.host;
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    *where = "'" + host + "' is not an IPv4 address";
    return INVALID_SOCKET;
  }
  SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) {
    *where = "cannot listen: " + lastError("socket");
    return INVALID_SOCKET;
  }
  int length = sizeof address;
  if (bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
          0 ||
      listen(socket, static_cast<int>(options.backlog)) != 0 ||
      getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) !=
          0) {
    *where = "cannot listen on " + host + ":" + std::to_string(options.port) +
             ": " + lastError("bind or listen");
    closesocket(socket);
    return INVALID_SOCKET;
  }
  *where = host + ":" + std::to_string(ntohs(address.sin_port));
  return socket;
}

HWND createWindow() {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "quayfloor";
  if (!RegisterClassA(&windowClass)) return nullptr;
  return CreateWindowExA(0, windowClass.lpszClassName, "quayfloor", 0, 0, 0, 0,
                         0, HWND_MESSAGE, nullptr, windowClass.hInstance,
                         nullptr);
}

}  // namespace

int serve(const Options& options) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    std::fprintf(stderr, "quayfloor: WSAStartup failed\n");
    return kExitSystem;
  }
  quayclient::sys::watchStopRequests();
  std::string where;
  SOCKET listener = listenOn(options, &where);
  if (listener == INVALID_SOCKET) {
    std::fprintf(stderr, "quayfloor: %s\n", where.c_str());
    return kExitSystem;
  }
  HWND window = createWindow();
  if (!window ||
      WSAAsyncSelect(listener, window, kSocketMessage, FD_ACCEPT) != 0) {
    std::fprintf(stderr, "quayfloor: %s\n",
                 window ? lastError("WSAAsyncSelect").c_str()
                        : "cannot create its window");
    return kExitSystem;
  }
  deadline = std::chrono::steady_clock::now() +
             std::chrono::seconds(options.timeLimitS);
  SetTimer(window, kCheckTimerId, kCheckMillis, nullptr);
  Server served(listener, window, options.reply);
  server = &served;
  std::printf("quayfloor: listening on %s\n", where.c_str());
  std::fflush(stdout);

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    DispatchMessageA(&message);
  }
  server = nullptr;
  DestroyWindow(window);
  closesocket(listener);
  WSACleanup();
  return kExitOk;
}

}  // namespace quayfloor
