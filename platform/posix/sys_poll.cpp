#include "platform/posix/sys_poll.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::posix::sys {
namespace {

// Reads errno for its message, so call it straight after the failed call.
[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "quayport platform: %s failed: %s\n", what,
               std::strerror(errno));
  std::abort();
}

// Created on first use and kept for the life of the process, so that a
// thread that posts while the process exits never finds it gone.
struct Poller {
  int epollFd;
  int wakeFd;

  Poller() {
    epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (epollFd < 0) fatal("epoll_create1");
    // Non-blocking, because drainWakeups() reads until the counter is empty and would otherwise
    // hang on its last read.
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) fatal("eventfd");
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wakeFd;
    if (epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &event) != 0) {
      fatal("epoll_ctl");
    }
  }
};

Poller& poller() {
  static Poller* const instance = new Poller;
  return *instance;
}

uint32_t epollMask(Watch how) {
  if (how == Watch::kLevel) return EPOLLIN;
  return EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
}

unsigned readinessOf(uint32_t mask) {
  unsigned readiness = 0;
  if (mask & EPOLLIN) readiness |= kReadyRead;
  if (mask & EPOLLOUT) readiness |= kReadyWrite;
  if (mask & EPOLLRDHUP) readiness |= kReadyPeerClosed;
  if (mask & EPOLLHUP) readiness |= kReadyHangup;
  if (mask & EPOLLERR) readiness |= kReadyError;
  return readiness;
}

void drainWakeups() {
  uint64_t count;
  // One read returns the whole count and resets it to 0, so several wake() calls merge into one.
  // The next read fails and ends the loop.
  while (read(poller().wakeFd, &count, sizeof count) > 0) {
  }
}

}  // namespace

void watch(int fd, Watch how, bool registered) {
  epoll_event event{};
  event.events = epollMask(how);
  event.data.fd = fd;
  int operation = registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
  if (epoll_ctl(poller().epollFd, operation, fd, &event) == 0) return;
  // Keep the kernel's view and ours in step whatever went before.
  if (errno == EEXIST) {
    epoll_ctl(poller().epollFd, EPOLL_CTL_MOD, fd, &event);
  } else if (errno == ENOENT) {
    epoll_ctl(poller().epollFd, EPOLL_CTL_ADD, fd, &event);
  }
}

void unwatch(int fd) {
  epoll_ctl(poller().epollFd, EPOLL_CTL_DEL, fd, nullptr);
}

int waitReady(int timeoutMs, ReadyEvent* events, int capacity) {
  epoll_event ready[kReadyBatch];
  // Capacity must be at least 1: epoll_wait rejects less, which ends in fatal().
  if (capacity > kReadyBatch) capacity = kReadyBatch;
  int count = epoll_wait(poller().epollFd, ready, capacity, timeoutMs);
  if (count < 0) {
    // A signal gives an early return with no events, before the timeout has passed.
    if (errno == EINTR) return 0;
    fatal("epoll_wait");
  }
  int filled = 0;
  for (int i = 0; i < count; ++i) {
    if (ready[i].data.fd == poller().wakeFd) {
      // Left unread, the level-triggered eventfd would end every later wait at once.
      drainWakeups();
      continue;
    }
    events[filled++] = {ready[i].data.fd, readinessOf(ready[i].events)};
  }
  return filled;
}

void wake() {
  uint64_t one = 1;
  // A full counter already means "wake up"; nothing else can go wrong here.
  if (write(poller().wakeFd, &one, sizeof one) < 0) {
  }
}

}  // namespace platform::posix::sys
