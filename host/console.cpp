#include "host/console.h"

#include "host/host_state.h"
#include "host/main_window.h"
#include "host/operator.h"

namespace quayhost {

Console::Console()
    : reader_(
          [this](std::string chunk) {
            {
              std::lock_guard<std::mutex> lock(mutex_);
              chunks_.push_back(std::move(chunk));
            }
            PostMessageA(window_, kConsoleInputMessage, 0, 0);
          },
          [this] {
            {
              std::lock_guard<std::mutex> lock(mutex_);
              ended_ = true;
            }
            PostMessageA(window_, kConsoleInputMessage, 0, 0);
          }) {}

bool Console::start(HWND window) {
  window_ = window;
  return reader_.start();
}

void Console::stop() { reader_.stop(); }

bool Console::takeChunk(std::string* chunk, bool* ended) {
  std::lock_guard<std::mutex> lock(mutex_);
  *ended = ended_;
  if (chunks_.empty()) return false;
  *chunk = std::move(chunks_.front());
  chunks_.pop_front();
  return true;
}

void Console::runLines() {
  std::string line;
  for (;;) {
    LineSplitter::Next next = lines_.next(&line);
    if (next == LineSplitter::Next::kNone) return;
    if (next == LineSplitter::Next::kTooLong) {
      printText("error: line too long (over " +
                std::to_string(kMaxOperatorLineBytes) + " bytes)\n");
    } else {
      printText(runOperatorLine(line));
    }
  }
}

void Console::onInput() {
  std::string chunk;
  bool ended = false;
  while (takeChunk(&chunk, &ended)) {
    lines_.append(chunk);
    runLines();
  }
  if (!ended || endHandled_) return;
  endHandled_ = true;
  std::string rest = lines_.takeRest();
  if (!rest.empty()) printText(runOperatorLine(rest));
  PostQuitMessage(0);
}

}  // namespace quayhost
