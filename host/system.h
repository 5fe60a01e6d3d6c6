// The few services of the operating system that the host needs beyond the
// platform layer: files, the loadable module, the system's name, and the
// threads that watch standard input and stop signals. Implemented in
// host/posix/ (a Windows build supplies its own small files).
//
// This header uses only the C++ standard library, so that the files that
// implement it need not include the platform header.
#ifndef QUAYPORT_HOST_SYSTEM_H_
#define QUAYPORT_HOST_SYSTEM_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quayhost::sys {

// ---- Files ------------------------------------------------------------------

// True where the file system matches names without regard to letter case.
#ifdef _WIN32
inline constexpr bool kFileNamesIgnoreCase = true;
#else
inline constexpr bool kFileNamesIgnoreCase = false;
#endif

// `path` made absolute against the working directory; symbolic links are
// not resolved. Empty on failure.
std::string absolutePath(const std::string& path);
// The directory part of `path`, with its trailing separator ("" for none).
std::string directoryOf(const std::string& path);
// True when `path` names a regular file (links followed): not a directory,
// FIFO, device or socket.
bool isRegularFile(const std::string& path);

enum class ReadStatus {
  kRead,        // the whole file is in `content`
  kAbsent,      // nothing of that name
  kNotRegular,  // a directory, FIFO, device or socket: not opened for reading
  kTooLarge,    // larger than the limit: not read
  kFailed,      // it exists but cannot be read; `reason` says why
};
// Reads the whole of `path` when it is a regular file (links followed) of at
// most `maxBytes`. Never waits for another process: a FIFO without a writer
// or a terminal is kNotRegular at once. `reason` may be null.
ReadStatus readRegularFile(const std::string& path, size_t maxBytes,
                           std::string* content, std::string* reason);

// What tells one version of a file from the next without reading it: its
// size, modification time and identity (links followed). Equal stamps of a
// file read twice mean, short of a change within one tick of the file
// system's clock that kept the size, that nothing changed.
struct FileStamp {
  unsigned long long size = 0;
  long long modified = 0;  // in the system's finest unit
  unsigned long long identity = 0;
  bool operator==(const FileStamp& other) const {
    return size == other.size && modified == other.modified &&
           identity == other.identity;
  }
};
// False when `path` names no regular file.
bool fileStamp(const std::string& path, FileStamp* stamp);

// The file that `path` names once symbolic links are followed: the last
// link's target (also when that target does not exist yet), or `path` itself
// when it is no link. Empty, with the reason, when the links loop.
std::string resolveLinks(const std::string& path, std::string* reason);

// Creates the file `path`, which must not exist, with `content`, and returns
// only once the content is on disk. It gets the permissions of the file
// `permissionsOf` when that exists. False, with the system's reason, when
// any step fails; nothing is left behind then.
bool writeNewFile(const std::string& path, std::string_view content,
                  const std::string& permissionsOf, std::string* reason);
// Renames `from` over `to` in one step, replacing `to` if it exists. False,
// with the system's reason, on failure; `to` is then unchanged.
bool replaceFile(const std::string& from, const std::string& to,
                 std::string* reason);
bool removeFile(const std::string& path);
// The names in `directory` ("" for the working directory), without "." and
// "..". Empty when it cannot be listed.
std::vector<std::string> directoryEntries(const std::string& directory);

unsigned long processId();
// False only when no process `pid` runs on this machine now (one that runs
// but is not ours to inspect counts as running).
bool isProcessAlive(unsigned long pid);

// Writes all of `text` to standard output, waiting as long as that takes.
// False when standard output is gone (closed, broken pipe).
bool writeStandardOutput(std::string_view text);

// ---- The system -------------------------------------------------------------

// "SYSTEM RELEASE MACHINE" of the running system, e.g. "Linux 6.1.0 x86_64".
std::string systemDescription();

// ---- Loadable modules -------------------------------------------------------

// Loads the module at `path` with every symbol bound at once. Null on
// failure, with the system's reason in `error`.
void* loadModule(const std::string& path, std::string* error);
// Moves the clock of a module loaded after this call (platform::tickCount)
// by `offset` milliseconds from GetTickCount.
void setModuleTickOffset(unsigned long offset);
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

// Blocks SIGINT and SIGTERM for the calling thread and every thread it
// creates later, and ignores SIGPIPE and SIGXFSZ, so that a closed peer or a
// file size limit fails a write instead of ending the host. Call first thing
// in main.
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
