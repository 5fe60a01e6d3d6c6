// SetTimer's timers. GUI thread only, like the calls that use them.
#ifndef QUAYPORT_PLATFORM_POSIX_TIMERS_H_
#define QUAYPORT_PLATFORM_POSIX_TIMERS_H_

#include "platform/platform.h"
#include "platform/posix/message_ring.h"

namespace platform::posix {

// Fills `out` with the WM_TIMER of the due timer that matches the filter and
// has waited longest; with `remove`, counts that timer again from now.
bool takeDueTimer(const Filter& filter, bool remove, MSG* out);
// Whether a timer that matches is due.
bool timerDue(const Filter& filter);
// Whether a timer fell due since the last call.
bool timerNewlyDue();
// Milliseconds until the next timer that matches falls due (0 when one is
// due), -1 when there is none.
int millisecondsToNextTimer(const Filter& filter);
// Stops the timers of a window that is destroyed.
void killWindowTimers(HWND window);

}  // namespace platform::posix

#endif  // QUAYPORT_PLATFORM_POSIX_TIMERS_H_
