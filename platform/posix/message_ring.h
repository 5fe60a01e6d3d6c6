// A first-in first-out list of messages for the message queue.
#ifndef QUAYPORT_PLATFORM_POSIX_MESSAGE_RING_H_
#define QUAYPORT_PLATFORM_POSIX_MESSAGE_RING_H_

#include <cstddef>
#include <vector>

#include "platform/platform.h"

namespace platform::posix {

struct QueuedMessage {
  MSG message;
};

// Which messages GetMessageA or PeekMessageA asks for.
struct Filter {
  HWND window;
  UINT first;
  UINT last;

  bool admits(UINT message) const {
    if (first == 0 && last == 0) return true;
    return message >= first && message <= last;
  }
  bool matches(const MSG& message) const {
    if (window != nullptr && message.hwnd != window) return false;
    return admits(message.message);
  }
};

// Messages in one buffer that is kept when it empties, so that a steady flow
// of messages allocates nothing (a deque frees and takes a block every few
// messages). Grows by doubling.
class MessageRing {
 public:
  size_t size() const { return count_; }
  const QueuedMessage& operator[](size_t index) const {
    return slots_[(head_ + index) % slots_.size()];
  }

  void push_back(const QueuedMessage& message) {
    if (count_ == slots_.size()) grow();
    slots_[(head_ + count_) % slots_.size()] = message;
    ++count_;
  }

  // Removes the message at `index`, keeping the order of the others.
  void erase(size_t index) {
    if (index == 0) {
      head_ = (head_ + 1) % slots_.size();
    } else {
      for (size_t i = index; i + 1 < count_; ++i) slot(i) = slot(i + 1);
    }
    --count_;
  }

  // The index of the first message that matches; size() when none.
  size_t firstMatch(const Filter& filter) const {
    size_t index = 0;
    while (index < count_ && !filter.matches((*this)[index].message)) ++index;
    return index;
  }

 private:
  QueuedMessage& slot(size_t index) {
    return slots_[(head_ + index) % slots_.size()];
  }

  void grow() {
    std::vector<QueuedMessage> larger(slots_.empty() ? 64 : 2 * slots_.size());
    for (size_t i = 0; i < count_; ++i) larger[i] = slot(i);
    slots_.swap(larger);
    head_ = 0;
  }

  std::vector<QueuedMessage> slots_;
  size_t head_ = 0;
  size_t count_ = 0;
};

}  // namespace platform::posix

#endif  // QUAYPORT_PLATFORM_POSIX_MESSAGE_RING_H_
