// A platform layer without a system under it, for fuzzing the plugin's whole
// receive path: windows, the message queue and Winsock 1.1 as the plugin uses
// them, with the far end of every connection driven by the fuzz target.
//
// It keeps Windows' harsher rules where the Linux layer is kinder:
// closesocket leaves queued notifications in place, the lowest free handle is
// given out again at once, and a send may take part of its bytes. Each
// notification is posted once and re-enabled by its matching call (FD_READ by
// recv, FD_ACCEPT by accept, FD_WRITE by a send that would block). The shell
// is the null window (the fake host's GetBBWnd): registrations and bro@ms
// sent to it reach the registered windows at once.
//
// Time passes only where the script says so (passTime): the clock that
// deadlines read (GetTickCount, platform::tickCount) starts at 1 ms and
// moves by nothing else, and window timers (the plugin's housekeeping timer)
// fire in pump once it passed their due time. Each open message box is a
// window of class "#32770" titled with its caption and owned by its owner,
// as the plugin finds the box of an overdue prompt and ends it (EndDialog).
//
// A call on a socket handle that is not open (a stale or twice-closed handle:
// under Windows it may name another connection by then) is a fault; it is
// reported through fail(), as are message storms.
#ifndef QUAYPORT_TESTS_FUZZ_SCRIPTED_PLATFORM_H_
#define QUAYPORT_TESTS_FUZZ_SCRIPTED_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/platform.h"

namespace scripted {

constexpr size_t kUnlimitedRoom = SIZE_MAX;

// The far end of one connection, as its peer sees it.
struct Peer {
  std::string inbound;             // sent by the peer, not yet read
  std::string received;            // every byte the plugin's socket took
  size_t room = kUnlimitedRoom;    // bytes the socket takes before blocking
  SOCKET handle = INVALID_SOCKET;  // the accepted socket; none while waiting
  bool accepted = false;
  bool peerClosed = false;    // the peer closed its end
  bool pluginClosed = false;  // the plugin closed (or refused) it
  size_t closedAs = 0;        // 1 for the first the plugin closed, and on
};

// Called with the connection's number and the bytes the plugin took from it,
// after each recv that succeeded (no bytes: the peer's close); and before
// each send that the socket takes, with the bytes it takes.
struct Observer {
  std::function<void(size_t id, const std::string&)> onRead;
  std::function<void(size_t id, SOCKET, const std::string&)> onSend;
  // Runs a modal message box; returns its answer. It stops once
  // innermostBoxEnded says its box was ended (what it returns then is not
  // looked at: the box returns what EndDialog gave it).
  std::function<int(UINT type)> modalLoop;
};

// Forgets every socket, window, class, message and peer.
void reset(const Observer& observer);

// Reports a broken rule and aborts.
[[noreturn]] void fail(const std::string& what);

// The peer of connection number `id` (numbers count from 0 in connect order).
Peer& peer(size_t id);
size_t peerCount();

// A new connection to the first listening socket; false (refused) when none
// listens or its backlog is full. `id` receives the connection's number.
bool connectPeer(size_t& id);
// The peer sends bytes / closes its end / lets its socket take `room` more
// bytes (it read everything sent so far).
void peerSends(size_t id, const std::string& bytes);
void peerCloses(size_t id);
void peerMakesRoom(size_t id, size_t room);

// Sockets beyond this many open ones fail with WSAEMFILE.
void setDescriptorLimit(size_t limit);
size_t openSocketCount();

// The shell sends `message` to every window registered for it.
void hostSendsToRegistered(UINT message, WPARAM wParam, LPARAM lParam);
size_t registeredWindowCount();
size_t windowCount();

// Dispatches queued messages, and the WM_TIMER of each window timer that is
// due, until none is left.
void pump();

// `millis` milliseconds pass: the timers that fall due meanwhile fire at
// the next pump.
void passTime(uint64_t millis);

// From now on every recv and send takes `micros` microseconds of the fine
// clock (platform::nowMicros) that the turns measure their budget by; the
// clock of deadlines does not move for it.
void workTakes(uint64_t micros);

// Whether the innermost open box was ended (EndDialog); *result is what it
// was given then.
bool innermostBoxEnded(int* result);

}  // namespace scripted

#endif  // QUAYPORT_TESTS_FUZZ_SCRIPTED_PLATFORM_H_
