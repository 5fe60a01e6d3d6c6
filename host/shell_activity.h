// The shell's own messages: a timer, the desktop user's key presses and
// paint requests, on a window of the host's own. They are what the plugin
// must not starve: Windows takes them only after every posted message (and
// so every socket notification), so the host counts them and measures how
// long they waited (the `timer`, `input`, `paint` and `shell` operator
// commands, host/OPERATOR.md).
#ifndef QUAYPORT_HOST_SHELL_ACTIVITY_H_
#define QUAYPORT_HOST_SHELL_ACTIVITY_H_

#include <string>
#include <vector>

namespace quayhost {

// The window that receives them. False when it cannot be made.
bool createShellWindow();
void destroyShellWindow();

// Starts the shell's timer, every `milliseconds` (restarting it), and the
// posted probes at the same period; 0 stops both.
void setShellTimer(int milliseconds);
// The desktop user presses and releases a key (F24) on the shell's window.
bool pressShellKey();
// Marks the shell's window as needing paint.
bool invalidateShellWindow();

// "timer COUNT gap US mean US", "input COUNT wait US mean US", "paint ...",
// "posted ...": how many came, and the longest and mean gap between timer
// messages (the first from the start of the timer), or wait from press,
// invalidation or post to arrival, in microseconds. While the timer runs, a
// thread of the host posts a message to the shell's window at its period;
// its wait is the posted queue's. With `clear` the counts start again after
// this report.
std::vector<std::string> shellActivityLines(bool clear);

}  // namespace quayhost

#endif  // QUAYPORT_HOST_SHELL_ACTIVITY_H_
