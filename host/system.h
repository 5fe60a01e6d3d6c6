// The few services of the operating system that the host needs beyond the
// platform layer: files, the loadable module, the system's name, and the
// threads that watch standard input and stop signals. Implemented in
// host/posix/ (a Windows build supplies its own small files).
//
// This header uses only the C++ standard library, so that the files that
// implement it need not include the platform header.
#ifndef QUAYPORT_HOST_SYSTEM_H_
#define QUAYPORT_HOST_SYSTEM_H_

#include <functional>
#include <memory>
#include <string>

namespace quayhost::sys {

// ---- Files ------------------------------------------------------------------

// `path` made absolute against the working directory; symbolic links are
// not resolved. Empty on failure.
std::string absolutePath(const std::string& path);
// The directory part of `path`, with its trailing separator ("" for none).
std::string directoryOf(const std::string& path);
// True when `path` names an existing file that is not a directory.
bool isExistingFile(const std::string& path);
// Renames `from` over `to` in one step, replacing `to` if it exists.
bool replaceFile(const std::string& from, const std::string& to);
bool removeFile(const std::string& path);
unsigned long processId();

// ---- The system -------------------------------------------------------------

// "SYSTEM RELEASE MACHINE" of the running system, e.g. "Linux 6.1.0 x86_64".
std::string systemDescription();

// ---- Loadable modules -------------------------------------------------------

// Loads the module at `path` with every symbol bound at once. Null on
// failure, with the system's reason in `error`.
void* loadModule(const std::string& path, std::string* error);
void* moduleSymbol(void* module, const char* name);
void unloadModule(void* module);

// ---- Threads that feed the GUI thread ---------------------------------------

// Reads standard input on a thread of its own. Calls `onData` with each
// chunk read and `onEnd` once at end of input or on a read error; both run
// on the reader's thread. stop() ends the thread even when no input comes
// (then `onEnd` is not called).
class ConsoleReader {
 public:
  ConsoleReader(std::function<void(std::string)> onData,
                std::function<void()> onEnd);
  ~ConsoleReader();  // stops
  ConsoleReader(const ConsoleReader&) = delete;
  ConsoleReader& operator=(const ConsoleReader&) = delete;
  bool start();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Blocks SIGINT and SIGTERM (and ignores SIGPIPE) for the calling thread and
// every thread it creates later. Call first thing in main.
void blockStopSignals();

// Waits for SIGINT or SIGTERM on a thread of its own and calls `onSignal`
// with the signal number there, for every such signal.
class StopSignalWatcher {
 public:
  explicit StopSignalWatcher(std::function<void(int)> onSignal);
  ~StopSignalWatcher();  // stops
  StopSignalWatcher(const StopSignalWatcher&) = delete;
  StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;
  bool start();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quayhost::sys

#endif  // QUAYPORT_HOST_SYSTEM_H_
