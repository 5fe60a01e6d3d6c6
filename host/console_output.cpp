/*
 * Moves console text from any thread to one writer thread through a bounded queue. The writer
 * takes the whole queue as a batch and calls the sink without the lock, so print can go on
 * queueing while a write blocks. One condition variable wakes both the writer and those waiting in
 * drain.
 */
#include "host/console_output.h"

#include <algorithm>

#include "host/system.h"

namespace quayhost {
namespace {

size_t lineCount(std::string_view text) {
  size_t lines =
      static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  // An unfinished last line counts too: "a\nb" is 2 lines, "a\n" is 1.
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

}  // namespace

ConsoleOutput::ConsoleOutput(Sink sink, size_t maxQueuedBytes)
    : sink_(std::move(sink)), maxBytes_(maxQueuedBytes) {
  writer_ = std::thread([this] { run(); });
}

ConsoleOutput::~ConsoleOutput() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

std::string ConsoleOutput::droppedReport(size_t lines) {
  return "* dropped " + std::to_string(lines) +
         " lines of output (standard output was not read)\n";
}

void ConsoleOutput::queueReportOfDropped() {
  if (droppedLines_ == 0 || outputGone_) return;
  queued_ += droppedReport(droppedLines_);
  droppedLines_ = 0;
}

void ConsoleOutput::print(std::string_view text) {
  if (text.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (outputGone_) return;
    // Bytes the sink is still writing count against the bound. With a limit of 100, 30 queued and
    // 60 in flight, 10 more bytes fit and 11 are dropped.
    size_t pending = queued_.size() + inFlightBytes_;
    if (pending + text.size() > maxBytes_) {
      droppedLines_ += lineCount(text);
      return;
    }
    queueReportOfDropped();  // the gap is where the dropped lines were
    queued_.append(text);
  }
  changed_.notify_all();
}

bool ConsoleOutput::drain(std::chrono::milliseconds patience) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, patience, [this] {
    return queued_.empty() && inFlightBytes_ == 0;
  });
}

void ConsoleOutput::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queued_.empty() || stopping_; });
    // Stopping ends the loop only once the queue is empty, so the destructor still gets queued
    // text written.
    if (queued_.empty()) return;  // stopping, and everything is out
    std::string batch;
    batch.swap(queued_);
    inFlightBytes_ = batch.size();
    lock.unlock();
    bool written = sink_(batch);
    lock.lock();
    inFlightBytes_ = 0;
    if (!written) {
      // A failed sink is final: the queue is emptied, which lets drain succeed, and print discards
      // later texts.
      outputGone_ = true;
      queued_.clear();
      droppedLines_ = 0;
    } else if (queued_.empty()) {
      // Without this, a loss followed by no further print would go unreported. If text is still
      // queued, the count waits for a later pass or for the next text that fits.
      queueReportOfDropped();  // output flows again
    }
    changed_.notify_all();
  }
}

ConsoleOutput& consoleOutput() {
  // Never destroyed: see the header.
  static ConsoleOutput* output =
      new ConsoleOutput(sys::writeStandardOutput, kMaxQueuedOutputBytes);
  return *output;
}

}  // namespace quayhost
