// The operator console on standard input: a reader thread hands chunks to
// the GUI thread, which cuts them into lines and runs one line per message,
// so that a burst of console lines never keeps the GUI thread from its other
// messages (clients, the control endpoint) for longer than one line takes.
// End of input stops the host like `quit`.
#ifndef QUAYPORT_HOST_CONSOLE_H_
#define QUAYPORT_HOST_CONSOLE_H_

#include <deque>
#include <mutex>
#include <string>

#include "host/line_splitter.h"
#include "host/system.h"
#include "platform/platform.h"

namespace quayhost {

class Console {
 public:
  Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Starts reading; input is announced to `window` (kConsoleInputMessage).
  bool start(HWND window);
  void stop();
  // On the GUI thread: runs the next complete line that has arrived, if any,
  // and asks for another message while more may follow.
  void onInput();

 private:
  // Called by the reader thread with what it read.
  void arrived(std::string chunk, bool ended);
  // The next line, taking the reader's chunks into lines_ one at a time so
  // that it never holds much more than one chunk. `*ended` tells whether the
  // input has ended.
  LineSplitter::Next nextLine(std::string* line, bool* ended);
  // Posts kConsoleInputMessage unless one is on its way. Any thread.
  void requestInputMessage();

  std::mutex mutex_;  // guards chunks_, ended_ and messagePending_
  std::deque<std::string> chunks_;
  bool ended_ = false;
  bool messagePending_ = false;
  HWND window_ = nullptr;
  LineSplitter lines_;
  bool endHandled_ = false;
  sys::ConsoleReader reader_;
};

}  // namespace quayhost

#endif  // QUAYPORT_HOST_CONSOLE_H_
