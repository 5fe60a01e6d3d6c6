// Files, processes, standard output and the system's name on POSIX systems.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "host/system.h"

namespace quayhost::sys {
namespace {

// Links followed before a chain counts as a loop (Linux's own limit).
constexpr int kMaxLinkHops = 40;
constexpr size_t kReadChunk = size_t{64} * 1024;

void setReason(std::string* reason, int error) {
  if (reason) *reason = std::strerror(error);
}

// Closes `fd` on every way out.
class FileDescriptor {
 public:
  // Takes ownership of `fd`. A negative value is kept but never closed, so a caller can wrap the
  // result of open first and test get() afterwards.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now; false (errno set) when the close reports a failed write.
  bool close() {
    // The member is cleared before the close so that the destructor cannot close the same number
    // again, which by then may belong to another file. A second call passes -1 and merely fails.
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Appends the rest of `fd` to `content`; false (errno set) on a read error
// or when it grows past `maxBytes`, then with errno EFBIG.
bool readToEnd(int fd, size_t maxBytes, std::string* content) {
  char buffer[kReadChunk];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    // Tested before the append, so `content` never exceeds the limit: with a limit of 100 and 60
    // bytes held, a read of 50 fails and leaves the 60. Exactly 100 bytes pass.
    if (content->size() + static_cast<size_t>(got) > maxBytes) {
      errno = EFBIG;
      return false;
    }
    content->append(buffer, static_cast<size_t>(got));
  }
}

// A write may take only part of the text, so the written prefix is dropped and the rest offered
// again. Empty text succeeds without a system call.
bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      // A descriptor someone left non-blocking: wait until it takes more.
      pollfd watched = {fd, POLLOUT, 0};
      // The result is not looked at: whatever ended the wait, the next write tells whether the
      // descriptor works.
      poll(&watched, 1, -1);
      continue;
    }
    // Zero counts as a failure too, since repeating a write that makes no progress could loop
    // forever.
    if (written <= 0) return false;
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

// Joins a relative path to the working directory without resolving links or "..". The buffer
// doubles from 4096 bytes up to 2 MiB while getcwd reports ERANGE; any other error gives an empty
// string, which callers must check.
std::string absolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  std::string directory(buffer.data());
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory + path;
}

// Keeps the slash, so that directory plus name is a path again: "a/b.rc" gives "a/", and "b.rc"
// gives "", which directoryEntries lists as ".".
std::string directoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool isRegularFile(const std::string& path) {
  struct stat status;
  return !path.empty() && stat(path.c_str(), &status) == 0 &&
         S_ISREG(status.st_mode);
}

// `content` is empty unless the result is kRead, and `reason` is set only for kFailed.
ReadStatus readRegularFile(const std::string& path, size_t maxBytes,
                           std::string* content, std::string* reason) {
  content->clear();
  struct stat status;
  if (path.empty() || stat(path.c_str(), &status) != 0) {
    if (path.empty() || errno == ENOENT || errno == ENOTDIR) {
      return ReadStatus::kAbsent;
    }
    setReason(reason, errno);
    return ReadStatus::kFailed;
  }
  if (!S_ISREG(status.st_mode)) return ReadStatus::kNotRegular;
  // Refuses a large file before opening it. readToEnd applies the limit again, because the file
  // may grow after this check.
  if (static_cast<unsigned long long>(status.st_size) > maxBytes) {
    return ReadStatus::kTooLarge;
  }
  // Non-blocking, and checked again once open: the name may have been given
  // to a FIFO meanwhile.
  FileDescriptor file(
      open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return ReadStatus::kAbsent;
    if (errno == ENXIO) return ReadStatus::kNotRegular;
    setReason(reason, errno);
    return ReadStatus::kFailed;
  }
  if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return ReadStatus::kNotRegular;
  }
  if (!readToEnd(file.get(), maxBytes, content)) {
    bool tooLarge = errno == EFBIG;
    if (!tooLarge) setReason(reason, errno);
    content->clear();
    return tooLarge ? ReadStatus::kTooLarge : ReadStatus::kFailed;
  }
  return ReadStatus::kRead;
}

// Size, time in nanoseconds and identity together tell one state of a file from another. A file
// renamed over the old one brings its own inode number, and the change time moves even when a
// writer sets the modification time back.
bool fileStamp(const std::string& path, FileStamp* stamp) {
  struct stat status;
  if (path.empty() || stat(path.c_str(), &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    return false;
  }
  stamp->size = static_cast<unsigned long long>(status.st_size);
  stamp->modified =
      static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL +
      status.st_mtim.tv_nsec;
  stamp->identity =
      static_cast<unsigned long long>(status.st_ino) ^
      (static_cast<unsigned long long>(status.st_dev) << 40) ^
      (static_cast<unsigned long long>(status.st_ctim.tv_nsec) << 20);
  return true;
}

// Follows links at the last component only. A name that does not exist is returned as it is, so a
// write through a dangling link creates the link's destination. An empty result means failure.
std::string resolveLinks(const std::string& path, std::string* reason) {
  std::string current = path;
  std::vector<char> target(PATH_MAX);
  // The last pass has to see something other than a link, so 39 links in a row resolve and 40 give
  // ELOOP.
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat status;
    if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      return current;
    }
    ssize_t length = readlink(current.c_str(), target.data(), target.size());
    if (length < 0) {
      setReason(reason, errno);
      return std::string();
    }
    // readlink does not terminate its text, so the length bounds it. A relative target counts from
    // the link's own directory: "/a/rc" pointing to "../b/rc" becomes "/a/../b/rc".
    std::string next(target.data(), static_cast<size_t>(length));
    if (next.empty() || next.front() != '/')
      next.insert(0, directoryOf(current));
    current = std::move(next);
  }
  setReason(reason, ELOOP);
  return std::string();
}

// O_EXCL makes an existing name an error, so nothing is overwritten and the unlink below removes
// only a file created here. When `permissionsOf` cannot be examined, the mode stays 0666 less the
// umask.
bool writeNewFile(const std::string& path, std::string_view content,
                  const std::string& permissionsOf, std::string* reason) {
  FileDescriptor file(
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (file.get() < 0) {
    setReason(reason, errno);
    return false;
  }
  struct stat model;
  // The steps stop at the first failure. The data is synced before the caller renames the file
  // into place, so that the new name does not stand for content still waiting to reach the disk.
  bool written = (stat(permissionsOf.c_str(), &model) != 0 ||
                  fchmod(file.get(), model.st_mode & 07777) == 0) &&
                 writeAll(file.get(), content) && fsync(file.get()) == 0 &&
                 file.close();
  if (!written) {
    // Saved first, because the close and unlink that follow may overwrite errno.
    int error = errno;
    file.close();
    unlink(path.c_str());
    setReason(reason, error);
  }
  return written;
}

bool replaceFile(const std::string& from, const std::string& to,
                 std::string* reason) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  setReason(reason, errno);
  return false;
}

bool removeFile(const std::string& path) {
  return std::remove(path.c_str()) == 0;
}

std::vector<std::string> directoryEntries(const std::string& directory) {
  std::vector<std::string> names;
  DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
  if (!listing) return names;
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(listing);
  return names;
}

unsigned long processId() { return static_cast<unsigned long>(getpid()); }

// Signal 0 delivers nothing and only checks the target; EPERM means that the process exists under
// another user. Zero is refused because kill would address the caller's own process group, and
// values above INT_MAX because they could turn negative, which also names a group.
bool isProcessAlive(unsigned long pid) {
  if (pid == 0 || pid > static_cast<unsigned long>(INT_MAX)) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool writeStandardOutput(std::string_view text) {
  return writeAll(STDOUT_FILENO, text);
}

std::string systemDescription() {
  struct utsname names;
  if (uname(&names) != 0) return "unknown";
  return std::string(names.sysname) + " " + names.release + " " + names.machine;
}

}  // namespace quayhost::sys
