#include "net/listener.h"

#include <cstring>
#include <string>

#include "base/require.h"
#include "base/text.h"
#include "net/runtime.h"
#include "net/settings_table.h"
#include "net/socket_events.h"
#include "net/state.h"
#include "net/turns.h"

namespace quayport {
namespace {

constexpr char kBindFailureText[] =
    "Could not bind to specified Address and Port";
constexpr char kBindFailureCaption[] = "Quayport Error";
// Connections the system holds for accept. A burst larger than this is
// refused in part (or, on Linux, left to the client's retries, one second
// and more later) however fast accept goes. 511, as Redis and nginx have
// it.
constexpr int kBacklog = 511;

}  // namespace

std::string bindFailureText(const char* endpointText, const char* reason) {
  std::string text = kBindFailureText;
  text += "\r\n";
  text += endpointText;
  text += ": ";
  text += reason;
  return text;
}

std::string bindFailureReason(BindFailure failure, int error) {
  switch (failure) {
    case BindFailure::kTooLong:
      return "the endpoint is longer than 99 characters";
    case BindFailure::kNoSuchHost:
      return "the host name does not resolve";
    case BindFailure::kNone:
    case BindFailure::kNoSocket:
    case BindFailure::kBind:
      break;
  }
  // The plugin's own words, not the system's message: the same on every
  // system and in every language.
  switch (error) {
    case WSAEADDRINUSE:
      return "the address and port are in use";
    case WSAEADDRNOTAVAIL:
      return "no such address on this computer";
    case WSAEACCES:
      return "access to the port was denied";
    case WSAEMFILE:
      return "no socket to be had (too many open)";
    case WSAENOBUFS:
      return "no socket to be had (no buffer space)";
    default:
      break;
  }
  // Any other: the Winsock error number, which a search finds.
  std::string code = " (Winsock error " + std::to_string(error) + ")";
  return (failure == BindFailure::kNoSocket ? "no socket to be had"
                                            : "the system refused it") +
         code;
}

namespace {

void showBindFailure(const bbListener& listener, BindFailure failure,
                     int error) {
  // One bind-failure message at a time, so that failures cannot stack modal
  // loops without bound.
  if (netRuntime().bindFailureShown) return;
  netRuntime().bindFailureShown = true;
  std::string text = bindFailureText(listener.endpointName().c_str(),
                                     bindFailureReason(failure, error).c_str());
  modalMessageBox(eventWindow(), text.c_str(), kBindFailureCaption, MB_OK);
  netRuntime().bindFailureShown = false;
}

}  // namespace

bbListener::bbListener(const char* endpointText, bool listenNow) {
  textTooLong_ = !copyBounded(endpoint, endpointText, sizeof(endpoint));
  const char* colon = std::strchr(endpointText, ':');
  if (colon) {
    size_t hostLength = static_cast<size_t>(colon - endpointText);
    if (hostLength > sizeof(host) - 1) {
      hostLength = sizeof(host) - 1;
      textTooLong_ = true;
    }
    std::memcpy(host, endpointText, hostLength);
    host[hostLength] = 0;
    listenPort = parseDecimal(colon + 1);
    // No port, or no port number: as if none were given.
    if (!isPortNumber(listenPort)) listenPort = settings().port;
  } else {
    if (!copyBounded(host, endpointText, sizeof(host))) textTooLong_ = true;
    listenPort = settings().port;
  }
  if (listenNow) setListening(true);
}

// A listening socket closes at once, not through closeSocket: a rebuild binds
// the same endpoint right after. So an FD_ACCEPT queued before the close can
// arrive when the handle is closed or names another socket: the plugin acts
// on FD_ACCEPT only for a handle that is a listener's (isListenerSocket).
bbListener::~bbListener() { setListening(false); }

void bbListener::setListening(bool on) {
  if (on && socket == kNoSocket) {
    open();
  } else if (!on && socket != kNoSocket) {
    closesocket(socket);
    socket = kNoSocket;
    bound_ = false;
  }
}

std::string bbListener::endpointName() const {
  if (textTooLong_) return std::string(endpoint) + "...";
  std::string name = host;
  name += ':';
  name += std::to_string(listenPort);
  if (host[0] == 0) name += " (all interfaces)";
  return name;
}

bool bbListener::sameEndpoint(const bbListener& other) const {
  return !textTooLong_ && !other.textTooLong_ &&
         listenPort == other.listenPort && std::strcmp(host, other.host) == 0;
}

void bbListener::takeSocketOf(bbListener& other) {
  QUAYPORT_REQUIRE(socket == kNoSocket && other.listensBound());
  socket = other.socket;
  bound_ = true;
  other.socket = kNoSocket;
  other.bound_ = false;
}

BindFailure bbListener::buildAddress(sockaddr_in& address) const {
  std::memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(listenPort & 0xffff));
  if (textTooLong_) return BindFailure::kTooLong;
  if (host[0] == 0) return BindFailure::kNone;
  hostent* resolved = gethostbyname(host);
  if (!resolved || !resolved->h_addr_list || !resolved->h_addr_list[0]) {
    return BindFailure::kNoSuchHost;
  }
  size_t length = static_cast<size_t>(resolved->h_length);
  if (length > sizeof(address.sin_addr)) length = sizeof(address.sin_addr);
  std::memcpy(&address.sin_addr, resolved->h_addr_list[0], length);
  return BindFailure::kNone;
}

void bbListener::open() {
  SOCKET opened = ::socket(AF_INET, SOCK_STREAM, 0);
  // Without a socket (no descriptor or buffer left) there is nothing to
  // listen on: reported like a failed bind, and the listener stays closed,
  // so a later start tries again.
  if (opened == INVALID_SOCKET) {
    showBindFailure(*this, BindFailure::kNoSocket, WSAGetLastError());
    return;
  }
  socket = opened;
  // On Windows a socket of another process that binds the same address and
  // port with SO_REUSEADDR would otherwise share the port and could take
  // connections meant for the plugin. Set before bind, as Windows requires.
  int exclusive = 1;
  setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&exclusive), sizeof(exclusive));
  sockaddr_in address;
  // An endpoint that cannot be used is reported like a failed bind; the
  // socket stays unbound, so it accepts nothing.
  BindFailure failure = buildAddress(address);
  int error = 0;
  if (failure == BindFailure::kNone &&
      bind(socket, reinterpret_cast<const sockaddr*>(&address),
           sizeof(address)) == SOCKET_ERROR) {
    failure = BindFailure::kBind;
    error = WSAGetLastError();
  }
  bool bound = failure == BindFailure::kNone;
  if (!bound) showBindFailure(*this, failure, error);
  // The message box may have let a nested bro@m close this listener.
  if (socket == kNoSocket) return;
  int keepAlive = 1;
  setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE,
             reinterpret_cast<const char*>(&keepAlive), sizeof(keepAlive));
  selectSocketEvents(socket);
  bound_ = listen(socket, kBacklog) == 0 && bound;
}

}  // namespace quayport
