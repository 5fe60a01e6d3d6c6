// The process's one readiness poller: epoll over the sockets that have
// notifications to give, plus a wake-up that other threads can ring.
//
// Plain types only, like sys_net.h. Everything but wake() runs on the GUI
// thread.
#ifndef QUAYPORT_PLATFORM_POSIX_SYS_POLL_H_
#define QUAYPORT_PLATFORM_POSIX_SYS_POLL_H_

namespace platform::posix::sys {

// How a descriptor is watched. Either way it is registered once and stays
// registered until unwatch, so the poller costs no system call per request:
// - kEdges (a connection): reported when data, the peer's close, an error or
//   room to send arrives, once per arrival (edge-triggered); what still holds
//   when the report has been handled is not reported again.
// - kLevel (a listener): reported at every wait while a connection waits.
enum class Watch { kEdges, kLevel };

// What the poller saw. Hang-up and error are reported whatever the interest.
constexpr unsigned kReadyRead = 1u << 0;
constexpr unsigned kReadyWrite = 1u << 1;
constexpr unsigned kReadyPeerClosed = 1u << 2;
constexpr unsigned kReadyHangup = 1u << 3;
constexpr unsigned kReadyError = 1u << 4;

// How many ready descriptors one waitReady reports at most: the layer asks
// for this many, and again while batches come full.
constexpr int kReadyBatch = 64;

struct ReadyEvent {
  int fd;
  unsigned readiness;
};

// Starts watching `fd`; when `registered` (watched already) it asks the
// poller to look again, so that a condition that holds now is reported at
// the next wait even for kEdges.
void watch(int fd, Watch how, bool registered);
// Stops watching `fd` (before it is closed).
void unwatch(int fd);

// Waits up to timeoutMs (-1: without limit) until a watched descriptor is
// ready or wake() is called, and fills up to `capacity` events (at most
// kReadyBatch). Returns the
// number filled; a wake-up is consumed and not reported.
int waitReady(int timeoutMs, ReadyEvent* events, int capacity);

// Ends a waitReady in progress, or the next one. Safe from any thread.
void wake();

}  // namespace platform::posix::sys

#endif  // QUAYPORT_PLATFORM_POSIX_SYS_POLL_H_
