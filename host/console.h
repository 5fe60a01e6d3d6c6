// The operator console on standard input: a reader thread hands chunks to
// the GUI thread, which cuts them into lines and runs them. End of input
// stops the host like `quit`.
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
  // On the GUI thread: runs every complete line that has arrived.
  void onInput();

 private:
  bool takeChunk(std::string* chunk, bool* ended);
  void runLines();

  std::mutex mutex_;  // guards chunks_ and ended_
  std::deque<std::string> chunks_;
  bool ended_ = false;
  HWND window_ = nullptr;
  LineSplitter lines_;
  bool endHandled_ = false;
  sys::ConsoleReader reader_;
};

}  // namespace quayhost

#endif  // QUAYPORT_HOST_CONSOLE_H_
