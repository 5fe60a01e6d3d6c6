#include "net/client.h"

#include <cstring>
#include <unordered_map>

#include "net/auth.h"
#include "net/socket_close.h"
#include "plugin/plugin.h"
#include "plugin/text_util.h"
#include "protocol/command_table.h"

namespace {

constexpr int kReceiveLimit = 1023;
constexpr int32_t kBroadcastMessage = kBBBroadcast;
constexpr char kAuthorizeWord[] = "AUTHORIZE ";
constexpr size_t kAuthorizeLength = sizeof(kAuthorizeWord) - 1;

// clientList position of each client, by socket: kept in step with the list.
std::unordered_map<SOCKET, std::list<ClientRef>::iterator> clientIndex;

void unlinkClient(const ClientRef& client) {
  auto found = clientIndex.find(client->socket);
  if (found == clientIndex.end() || found->second->get() != client.get()) {
    return;
  }
  clientList.erase(found->second);
  clientIndex.erase(found);
  client->inList = false;
}

void passGate(const ClientRef& client, const char* text) {
  switch (client->authState) {
    case AuthPending:
      if (!startsWithIgnoreCase(text, kAuthorizeWord)) return;
      authorize(*client, text + kAuthorizeLength);
      // A client that left while its prompt was open gets no reply: its old
      // socket number may belong to another connection by now.
      if (client->inList) dispatchCommand(text, *client);
      return;
    case AuthDenied:
      sendText(*client, "NOT AUTHORIZED");
      return;
    default:
      dispatchCommand(text, *client);
      return;
  }
}

}  // namespace

std::list<ClientRef> clientList;

bbClient::bbClient(SOCKET clientSocket)
    : subscriptions{kBroadcastMessage},
      socket(clientSocket),
      authState(requireAuth ? AuthPending : AuthGranted) {
  copyBounded(name, "Unidentified", sizeof(name));
}

bbClient::~bbClient() {
  if (!inList) return;
  while (!menus.empty()) {
    auto first = menus.begin();
    DelMenu(first->second);
    menus.erase(first);
  }
  closeSocket(socket);
}

ClientRef findClient(SOCKET socket) {
  auto found = clientIndex.find(socket);
  return found == clientIndex.end() ? nullptr : *found->second;
}

void acceptClient(SOCKET listeningSocket) {
  SOCKET accepted = accept(listeningSocket, nullptr, nullptr);
  if (accepted == INVALID_SOCKET) return;
  auto client = std::make_shared<bbClient>(accepted);
  clientList.push_back(client);
  clientIndex[accepted] = std::prev(clientList.end());
}

void readClient(SOCKET socket) {
  char buffer[kReceiveLimit + 1];
  ClientRef client = findClient(socket);
  if (!client) {
    recv(socket, buffer, kReceiveLimit, 0);
    return;
  }
  int received = recv(client->socket, buffer, kReceiveLimit, 0);
  // A failed read carries no bytes of this read: nothing to handle.
  if (received < 0) return;
  buffer[received] = 0;
  passGate(client, buffer);
}

void clientClosed(SOCKET socket) {
  ClientRef client = findClient(socket);
  if (client) unlinkClient(client);
  closeSocket(socket);
}

void dropClient(const ClientRef& client) {
  if (!client->inList) return;
  closeSocket(client->socket);
  unlinkClient(client);
}

void destroyAllClients() {
  // Each record's destructor deletes its menus and closes its socket, in list
  // order, unless a frame still holds it (then it does so when released).
  while (!clientList.empty()) {
    ClientRef first = clientList.front();
    clientList.pop_front();
    clientIndex.erase(first->socket);
  }
}

void sendText(const bbClient& client, const char* text) {
  sendBytes(client.socket, text, std::strlen(text) + 1);
}

void sendBytes(SOCKET socket, const char* bytes, size_t count) {
  send(socket, bytes, static_cast<int>(count), 0);
}
