// The plugin's runtime: every piece of mutable state the plugin keeps between
// two calls from the host, in one object that a start makes and its end
// destroys, so that a plugin started again in the same shell begins from
// nothing by construction. Each folder declares its own part, and each part
// builds on the one below: NetRuntime here, CommandsRuntime in commands/, and
// the whole Runtime in plugin/, the only type that can be made and the only
// one that writes the settings (net/state.h gives the rest a const view).
//
// Lifetime: at most one runtime exists at a time. plugin/ makes it at start
// and destroys it last at end; a unit test makes a fresh one for its cases.
// A client record that a frame still holds when the runtime ends is freed
// later without it (its socket is closed at once, net/socket_close.h).
#ifndef QUAYPORT_NET_RUNTIME_H_
#define QUAYPORT_NET_RUNTIME_H_

#include <array>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <unordered_set>

#include "net/client.h"
#include "net/client_table.h"
#include "net/output_bound.h"
#include "net/peer_owner.h"
#include "net/state.h"
#include "net/turn_state.h"
#include "platform/platform.h"

namespace quayport {

// Descriptors an accept batch holds in reserve (net/client.cpp says why).
constexpr size_t kAcceptReserveSize = 4;

class NetRuntime {
 public:
  NetRuntime(const NetRuntime&) = delete;
  NetRuntime& operator=(const NetRuntime&) = delete;

  const Settings& settings() const { return settings_; }
  HostFlavour hostFlavour() const { return hostFlavour_; }
  HWND eventWindow() const { return eventWindow_; }

  // The clients in accept order (net/client.h), and each listed one by
  // socket with its place in the list, kept in step with it.
  std::list<ClientRef> clientList;
  ClientTable clientIndex;
  // Held only while an accept batch runs.
  std::array<SOCKET, kAcceptReserveSize> acceptReserve = {
      INVALID_SOCKET, INVALID_SOCKET, INVALID_SOCKET, INVALID_SOCKET};
  OutputBounds outputBounds;
  // The pending clients in accept order (net/pending.h).
  std::deque<ClientRef> pendingClients;
  // Sockets whose close message is posted but not yet handled
  // (net/socket_close.h).
  std::unordered_set<SOCKET> pendingCloses;
  // A bind-failure message is open (net/listener.h): one at a time.
  bool bindFailureShown = false;
  // The plugin's share of the GUI thread: work put off, its own timers
  // (net/turns.h).
  TurnState turns;
  // Whose processes the peers are, and the clients waiting for theirs to be
  // named (net/peer_owner.h).
  PeerOwnerState peerOwners;

  // The record of an accepted connection, with what the folders above keep
  // for each client (commands/runtime.h sets the maker).
  ClientRef makeClient(SOCKET accepted) const { return clientMaker_(accepted); }

  // The one runtime. REQUIRES: a runtime exists.
  static NetRuntime& current();
  static bool exists();
  // Makes `made` the runtime; plugin/ owns it (startRuntime).
  // REQUIRES: none exists.
  static void install(NetRuntime* made);
  // From now on no runtime exists; the caller destroys the one it made.
  static void uninstall();

 protected:
  // Only plugin/'s Runtime is made (and writes these). Not polymorphic: the
  // sanitizer checks every access to a polymorphic object, and it cannot do
  // so while the process is out of descriptors.
  NetRuntime() = default;
  ~NetRuntime() = default;
  Settings settings_;
  HostFlavour hostFlavour_ = FlavourOther;
  HWND eventWindow_ = nullptr;
  ClientRef (*clientMaker_)(SOCKET accepted) = nullptr;
};

// REQUIRES: a runtime exists.
inline NetRuntime& netRuntime() { return NetRuntime::current(); }

}  // namespace quayport

#endif  // QUAYPORT_NET_RUNTIME_H_
