// The threads that feed the GUI thread on Windows: a standard-input reader,
// and the console control handler that stands in for SIGINT and SIGTERM
// (Ctrl-C or Ctrl-Break, and closing the console window, logoff, shutdown).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <mutex>

#include "host/system.h"

namespace quayhost::sys {
namespace {

// The reader thread may outlive its ConsoleReader when a read cannot be
// cancelled; it only ever touches this, which it co-owns.
struct ReaderShared {
  std::mutex mutex;  // held while a callback runs, so stop() waits for it
  bool stopped = false;
  std::function<void(std::string)> onData;
  std::function<void()> onEnd;
};

// How long stop() waits for a cancelled read to return before it leaves the
// thread behind, blocked in its read until the process ends (it can no
// longer call back). Not every system cancels a read of a pipe: wine does
// not.
constexpr DWORD kReaderStopWaitMs = 100;

DWORD WINAPI readerMain(void* parameter) {
  auto* owned = static_cast<std::shared_ptr<ReaderShared>*>(parameter);
  std::shared_ptr<ReaderShared> shared = std::move(*owned);
  delete owned;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  for (;;) {
    char buffer[4096];
    DWORD got = 0;
    // A console gives 0 bytes for Ctrl-Z, a pipe fails with
    // ERROR_BROKEN_PIPE once its writer is gone: both end the input.
    BOOL ok = input != nullptr && input != INVALID_HANDLE_VALUE &&
              ReadFile(input, buffer, sizeof buffer, &got, nullptr);
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->stopped) return 0;
    if (!ok || got == 0) {
      shared->onEnd();
      return 0;
    }
    shared->onData(std::string(buffer, got));
  }
}

// The one StopSignalWatcher callback in force (a console has one set of
// control handlers per process).
std::mutex controlMutex;
std::function<void(int)>* controlCallback = nullptr;  // guarded by controlMutex

// Windows ends the process about five seconds after a close event's handler
// was called, or as soon as it returns.
constexpr DWORD kCloseGraceMs = 4500;

BOOL WINAPI onConsoleControl(DWORD event) {
  bool closing = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT ||
                 event == CTRL_SHUTDOWN_EVENT;
  {
    std::lock_guard<std::mutex> lock(controlMutex);
    if (!controlCallback) return FALSE;
    (*controlCallback)(closing ? SIGTERM : SIGINT);
  }
  // Returning would end the process at once: let the GUI thread stop the
  // plugin and return from main first, which ends this thread too.
  if (closing) Sleep(kCloseGraceMs);
  return TRUE;
}

}  // namespace

// ---- ConsoleReader ----------------------------------------------------------

struct ConsoleReader::Impl {
  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  std::shared_ptr<ReaderShared> shared = std::make_shared<ReaderShared>();
  HANDLE thread = nullptr;  // the reader's, until stop() closes it
};

ConsoleReader::ConsoleReader(std::function<void(std::string)> onData,
                             std::function<void()> onEnd)
    : impl_(new Impl) {
  impl_->shared->onData = std::move(onData);
  impl_->shared->onEnd = std::move(onEnd);
}

ConsoleReader::~ConsoleReader() { stop(); }

bool ConsoleReader::start() {
  if (impl_->thread) return true;
  auto* parameter = new std::shared_ptr<ReaderShared>(impl_->shared);
  impl_->thread = CreateThread(nullptr, 0, readerMain, parameter, 0, nullptr);
  if (!impl_->thread) delete parameter;
  return impl_->thread != nullptr;
}

void ConsoleReader::stop() {
  if (!impl_->thread) return;
  {
    std::lock_guard<std::mutex> lock(impl_->shared->mutex);
    impl_->shared->stopped = true;
  }
  CancelSynchronousIo(impl_->thread);
  WaitForSingleObject(impl_->thread, kReaderStopWaitMs);
  CloseHandle(impl_->thread);
  impl_->thread = nullptr;
}

// ---- Stop signals -----------------------------------------------------------

// Nothing to block on Windows; this is the first thing main does, so it also
// sets the process up: standard streams carry bytes unchanged (the operator
// language ends lines with LF, as on every other system), and failures are
// reported to the caller instead of in a system dialog nobody may see.
void blockStopSignals() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX |
               SEM_NOOPENFILEERRORBOX);
}

struct StopSignalWatcher::Impl {
  std::function<void(int)> onSignal;
  bool started = false;
};

StopSignalWatcher::StopSignalWatcher(std::function<void(int)> onSignal)
    : impl_(new Impl) {
  impl_->onSignal = std::move(onSignal);
}

StopSignalWatcher::~StopSignalWatcher() { stop(); }

bool StopSignalWatcher::start() {
  if (impl_->started) return true;
  {
    std::lock_guard<std::mutex> lock(controlMutex);
    if (controlCallback) return false;
    controlCallback = &impl_->onSignal;
  }
  impl_->started = SetConsoleCtrlHandler(onConsoleControl, TRUE) != 0;
  if (!impl_->started) {
    std::lock_guard<std::mutex> lock(controlMutex);
    controlCallback = nullptr;
  }
  return impl_->started;
}

void StopSignalWatcher::stop() {
  if (!impl_->started) return;
  SetConsoleCtrlHandler(onConsoleControl, FALSE);
  std::lock_guard<std::mutex> lock(controlMutex);
  controlCallback = nullptr;
  impl_->started = false;
}

}  // namespace quayhost::sys
