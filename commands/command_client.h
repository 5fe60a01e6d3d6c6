// What commands/ keeps for each client: its menus with the host, its
// subscriptions and its framing. The connection's own record is bbClient
// (net/client.h); every client the runtime makes is a CommandClient, which
// adds this, and whose end gives back what it holds at the host.
//
// Lifetime: the record's, net/client.h's rules. A client that leaves the
// list (kDropped) leaves its menus with the host; one destroyed at plugin end
// (kDestroying) deletes them, smallest id first, before its socket closes.
#ifndef QUAYPORT_COMMANDS_COMMAND_CLIENT_H_
#define QUAYPORT_COMMANDS_COMMAND_CLIENT_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "api/host_api.h"
#include "net/client.h"
#include "platform/platform.h"
#include "protocol/text_stream.h"

namespace quayport {

// The notifications a client is subscribed to, one bit for each message
// there is to subscribe to (BB_BROADCAST, BB_RECONFIGURE, BB_DESKTOPINFO;
// commands/subscriptions.h): a byte rather than a list of its own.
class SubscriptionSet {
 public:
  bool contains(int32_t message) const { return (bits_ & bitOf(message)) != 0; }
  // A message that is none of the three is never held.
  void add(int32_t message) { bits_ |= bitOf(message); }
  void remove(int32_t message) { bits_ &= ~bitOf(message); }

 private:
  static uint8_t bitOf(int32_t message) {
    switch (message) {
      case kBBBroadcast:
        return 1;
      case kBBReconfigure:
        return 2;
      case kBBDesktopInfo:
        return 4;
      default:
        return 0;
    }
  }
  uint8_t bits_ = 0;
};

// A client's menus with the host, made with its first menu or item: most
// clients make none, and two empty maps would cost each of them 96 bytes.
struct ClientMenus {
  std::map<int32_t, Menu*> menus;
  // Items (submenu entries included) the client added to each of its menus,
  // by menu id, and their sum; held within limits().maxMenuItems.
  std::map<int32_t, int32_t> itemCounts;
  int32_t itemTotal = 0;
};

// The rest of a framed read that waits for its turn: the bytes not yet run,
// the reply its last text still owes (one of framing's constant texts, or
// null), and whether the peer's close came meanwhile (it is handled after
// the bytes).
struct ReadRest {
  std::string bytes;
  const char* reply = nullptr;
  bool closeWaiting = false;
};

class CommandClient : public bbClient {
 public:
  // Subscribed to BB_BROADCAST, read framing, no menus.
  explicit CommandClient(SOCKET clientSocket);
  // kDestroying: deletes its host menus, smallest id first. Any other
  // state: nothing. (bbClient's end then closes the socket.)
  ~CommandClient();
  CommandClient(const CommandClient&) = delete;
  CommandClient& operator=(const CommandClient&) = delete;

  // The client's menus, made when first asked for.
  ClientMenus& madeMenus();

  // Fields in this order, so that the two small ones fill the end of
  // bbClient and the record stays as small as it was.
  SubscriptionSet subscriptions;  // {BB_BROADCAST} when accepted
  // The connection's framing: false is read framing (one read is one text),
  // true is framed (every NUL ends a text; commands/framing.h). Only the
  // Framing command changes it.
  bool framed = false;
  // Null while the client has made no menu or item (madeMenus makes it).
  std::unique_ptr<ClientMenus> menus;
  // Framed input: the unfinished text. Made when the client first reads
  // framed, gone when it returns to read framing.
  std::unique_ptr<TextStream> input;
  // A framed read whose turn ran out before its end (commands/framing.h):
  // made then, gone when its turn comes again. Its reads stay held meanwhile.
  std::unique_ptr<ReadRest> readRest;
};

// Makes the record of an accepted connection (the runtime's client maker,
// commands/runtime.h).
ClientRef makeCommandClient(SOCKET accepted);

// What commands/ keeps for `client`.
// REQUIRES: `client` was made by the runtime (NetRuntime::makeClient).
inline CommandClient& commandsOf(bbClient& client) {
  return static_cast<CommandClient&>(client);
}
inline const CommandClient& commandsOf(const bbClient& client) {
  return static_cast<const CommandClient&>(client);
}

}  // namespace quayport

#endif  // QUAYPORT_COMMANDS_COMMAND_CLIENT_H_
