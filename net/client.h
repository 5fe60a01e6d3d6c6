// Accepted connections: bbClient, clientList, the receive path with its
// authorization gate, and the reply convention.
//
// Lifetime: clientList holds shared ownership of its clients, and every frame
// that works on a client (a read, a dispatch, an open prompt) holds a
// reference too, because modal prompts and bro@ms nest message handling and an
// inner call may drop the client. A client that leaves the list is unlinked at
// once (its socket closed) and freed when the last frame lets go; freeing such
// a record deletes none of its menus and closes nothing again. Only clients
// still in the list when the plugin ends are destroyed for real: their menus
// are deleted and their sockets closed.
#ifndef QUAYPORT_NET_CLIENT_H_
#define QUAYPORT_NET_CLIENT_H_

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "plugin/host_api.h"

enum AuthState : int32_t {
  AuthPending = -1,
  AuthDenied = 0,
  AuthGranted = 1,
};

class bbClient {
 public:
  static constexpr size_t kNameSize = 1024;  // including the NUL

  // Starts AuthPending when requireAuth is set now, else AuthGranted.
  explicit bbClient(SOCKET clientSocket);
  // For a client still in clientList: deletes its host menus, smallest id
  // first, and closes its socket. For one that left the list: nothing.
  ~bbClient();
  bbClient(const bbClient&) = delete;
  bbClient& operator=(const bbClient&) = delete;

  std::map<int32_t, Menu*> menus;
  std::vector<int32_t> subscriptions;
  SOCKET socket;
  int32_t authState;
  char name[kNameSize];
  // False once the client has left clientList; its socket is closed then.
  bool inList = true;
};

typedef std::shared_ptr<bbClient> ClientRef;

// In accept order.
extern std::list<ClientRef> clientList;

// The client in clientList with this socket, or null. Constant time.
ClientRef findClient(SOCKET socket);

// Notification actions for WM_SOCKETNOTIFY.
void acceptClient(SOCKET listeningSocket);
void readClient(SOCKET socket);
void clientClosed(SOCKET socket);

// Closes the client's socket and removes it from clientList, deleting none of
// its menus: how a closed or killed client leaves.
void dropClient(const ClientRef& client);

// Plugin end: destroys every client still in the list, in list order.
void destroyAllClients();

// The reply convention: the text and its NUL in one send, result not examined.
void sendText(const bbClient& client, const char* text);
inline void sendText(const bbClient& client, const std::string& text) {
  sendText(client, text.c_str());
}
void sendBytes(SOCKET socket, const char* bytes, size_t count);

#endif  // QUAYPORT_NET_CLIENT_H_
