/*
 * Carries standard input from the reader thread to the GUI thread, where each posted message runs
 * at most one operator line. The reader queues chunks under the mutex and posts a message; onInput
 * takes the chunks, cuts out a line and prints its result. A pending flag keeps at most one
 * message under way.
 */
#include "host/console.h"

#include "host/host_state.h"
#include "host/main_window.h"
#include "host/operator.h"

namespace quayhost {

Console::Console()
    : reader_([this](std::string chunk) { arrived(std::move(chunk), false); },
              [this] { arrived(std::string(), true); }) {}

bool Console::start(HWND window) {
  window_ = window;
  return reader_.start();
}

void Console::stop() { reader_.stop(); }

void Console::arrived(std::string chunk, bool ended) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!chunk.empty()) chunks_.push_back(std::move(chunk));
    ended_ = ended_ || ended;
  }
  requestInputMessage();
}

void Console::requestInputMessage() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (messagePending_) return;
    messagePending_ = true;
  }
  PostMessageA(window_, kConsoleInputMessage, 0, 0);
}

LineSplitter::Next Console::nextLine(std::string* line, bool* ended) {
  for (;;) {
    LineSplitter::Next next = lines_.next(line);
    if (next != LineSplitter::Next::kNone) return next;
    std::string chunk;
    {
      // The end flag and the emptiness of the queue are read under one lock, so kNone with
      // `*ended` true means that no chunk is left.
      std::lock_guard<std::mutex> lock(mutex_);
      *ended = ended_;
      if (chunks_.empty()) return next;
      chunk = std::move(chunks_.front());
      chunks_.pop_front();
    }
    lines_.append(chunk);
  }
}

void Console::onInput() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared before the queue is examined: a chunk arriving afterwards posts a new message
    // instead of relying on this one.
    messagePending_ = false;
  }
  bool ended = false;
  std::string line;
  LineSplitter::Next next = nextLine(&line, &ended);
  if (next != LineSplitter::Next::kNone) {
    // Asked for before the line runs: a line that waits in a message box
    // lets the lines after it run meanwhile (an `answer`, say).
    requestInputMessage();
    printText(next == LineSplitter::Next::kTooLong
                  ? "error: line too long (over " +
                        std::to_string(kMaxOperatorLineBytes) + " bytes)\n"
                  : runOperatorLine(line));
    return;
  }
  if (!ended || endHandled_) return;
  // Set before the last line runs, since that line may wait in a message box whose loop dispatches
  // onInput again.
  endHandled_ = true;
  // Input may end without a line end; what is left then still runs as a line.
  std::string rest = lines_.takeRest();
  if (!rest.empty()) printText(runOperatorLine(rest));
  PostQuitMessage(0);
}

}  // namespace quayhost
