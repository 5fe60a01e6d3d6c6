// Files, processes, standard output and the system's name on Windows.
#include <windows.h>

#include "host/system.h"
#include "host/windows/error_text.h"

namespace quayhost::sys {
namespace {

// Other programs may go on reading, writing, renaming or deleting a file while the host has it
// open.
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kReadChunk = 64 * 1024;
// OpenProcess's right that any process may ask for (Vista and later).
constexpr DWORD kQueryLimitedInformation = 0x1000;

void setReason(std::string* reason, DWORD error) {
  if (reason) *reason = errorText(error);
}

bool isAbsence(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME;
}

// Names in the device namespace (\\.\PIPE\..., \\.\COM1) are never
// files, and opening one may act on the device (a pipe counts it as a
// client).
bool isDeviceName(const std::string& path) {
  return path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0;
}

// Closes a file handle on every way out.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() { close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  void reset(HANDLE handle) {
    close();
    handle_ = handle;
  }
  // The handle is forgotten before it is closed, so closing again, as the destructor does, has no
  // effect. The result matters to writeNewFile, which counts a failed close as a failed write.
  bool close() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle == INVALID_HANDLE_VALUE || CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

// WriteFile may take less than it is given, so the text moves on by what was written: 150000 bytes
// go out as 65536, 65536 and 18928 when each write is whole. A write of nothing counts as failure,
// or the loop might never end.
bool writeAll(HANDLE handle, std::string_view text) {
  while (!text.empty()) {
    DWORD chunk =
        text.size() > kReadChunk ? kReadChunk : static_cast<DWORD>(text.size());
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), chunk, &written, nullptr) ||
        written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

// Strips the \\?\ that GetFinalPathNameByHandle puts before every name.
std::string withoutLongPathPrefix(std::string path) {
  // The UNC form is tested first, as the shorter prefix matches it too: \\?\UNC\srv\share becomes
  // \\srv\share, while \\?\C:\a becomes C:\a.
  if (path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + path.substr(8);
  if (path.rfind("\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

// RtlGetVersion tells the real version; GetVersionExA answers what the
// program's manifest promised to know about.
using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);

bool realVersion(OSVERSIONINFOW* version) {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (!ntdll) return false;
  auto getVersion = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  version->dwOSVersionInfoSize = sizeof(*version);
  return getVersion && getVersion(version) == 0;
}

const char* machineName() {
  SYSTEM_INFO info;
  GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
      return "x86";
    case PROCESSOR_ARCHITECTURE_AMD64:
      return "x64";
    case PROCESSOR_ARCHITECTURE_ARM64:
      return "arm64";
    default:
      return "unknown";
  }
}

}  // namespace

std::string absolutePath(const std::string& path) {
  if (path.empty()) return std::string();
  // The first call gives the size with its NUL, the second the length without. A length of
  // `needed` or more means the path grew in between, say by a change of working directory, and the
  // buffer was not filled.
  DWORD needed = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::string();
  std::string result(needed, '\0');
  DWORD length = GetFullPathNameA(path.c_str(), needed, result.data(), nullptr);
  if (length == 0 || length >= needed) return std::string();
  result.resize(length);
  return result;
}

std::string directoryOf(const std::string& path) {
  size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string()
                                        : path.substr(0, separator + 1);
}

namespace {

// Opens `path` for `access` when it is a regular file; else says what it is.
ReadStatus openRegularFile(const std::string& path, DWORD access,
                           FileHandle* file, std::string* reason) {
  if (path.empty()) return ReadStatus::kAbsent;
  if (isDeviceName(path)) return ReadStatus::kNotRegular;
  // A directory is told apart here because CreateFileA would refuse it with access denied, which
  // would come out as kFailed.
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (isAbsence(error)) return ReadStatus::kAbsent;
    setReason(reason, error);
    return ReadStatus::kFailed;
  }
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
    return ReadStatus::kNotRegular;
  }
  file->reset(CreateFileA(path.c_str(), access, kShareAll, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file->valid()) {
    DWORD error = GetLastError();
    if (isAbsence(error)) return ReadStatus::kAbsent;
    setReason(reason, error);
    return ReadStatus::kFailed;
  }
  // A console, a pipe or another device (CON, NUL, COM1) would be read as a
  // stream that may never end or make the reader wait.
  if (GetFileType(file->get()) != FILE_TYPE_DISK) {
    file->close();
    return ReadStatus::kNotRegular;
  }
  return ReadStatus::kRead;
}

}  // namespace

bool isRegularFile(const std::string& path) {
  FileHandle file(INVALID_HANDLE_VALUE);
  // Access 0 asks for no right to read, so a file the host may not read still counts as regular.
  return openRegularFile(path, 0, &file, nullptr) == ReadStatus::kRead;
}

ReadStatus readRegularFile(const std::string& path, size_t maxBytes,
                           std::string* content, std::string* reason) {
  content->clear();
  FileHandle file(INVALID_HANDLE_VALUE);
  ReadStatus status = openRegularFile(path, GENERIC_READ, &file, reason);
  if (status != ReadStatus::kRead) return status;
  LARGE_INTEGER size;
  // Spares reading a file that is plainly too large. The loop keeps the limit as well, for a file
  // that grows meanwhile or whose size could not be had.
  if (GetFileSizeEx(file.get(), &size) &&
      static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
    return ReadStatus::kTooLarge;
  }
  char buffer[kReadChunk];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      setReason(reason, GetLastError());
      content->clear();
      return ReadStatus::kFailed;
    }
    if (got == 0) return ReadStatus::kRead;
    if (content->size() + got > maxBytes) {
      content->clear();
      return ReadStatus::kTooLarge;
    }
    content->append(buffer, got);
  }
}

bool fileStamp(const std::string& path, FileStamp* stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || isDeviceName(path) ||
      !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  // Widened before the shift, as a DWORD has no upper half to shift into: high 1 and low 5 give
  // 4294967301.
  stamp->size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
                data.nFileSizeLow;
  stamp->modified = static_cast<long long>(
      (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime)
       << 32) |
      data.ftLastWriteTime.dwLowDateTime);
  // The creation time serves as the identity, so a replacement of equal size and write time is
  // noticed when it was created at another moment.
  stamp->identity =
      (static_cast<unsigned long long>(data.ftCreationTime.dwHighDateTime)
       << 32) |
      data.ftCreationTime.dwLowDateTime;
  return true;
}

std::string resolveLinks(const std::string& path, std::string* reason) {
  if (path.empty() || isDeviceName(path)) return path;
  // CreateFileA follows links, so the handle is the final target's. Access 0 needs no read right,
  // and FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened too.
  FileHandle file(CreateFileA(path.c_str(), 0, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr));
  if (!file.valid()) {
    DWORD error = GetLastError();
    if (isAbsence(error)) return path;  // a link to nothing yet
    setReason(reason, error);
    return std::string();
  }
  char buffer[4 * MAX_PATH];
  DWORD length = GetFinalPathNameByHandleA(file.get(), buffer, sizeof buffer,
                                           FILE_NAME_NORMALIZED);
  // A length at or over the buffer's size is the size needed, not a failure the system records, so
  // the error is named here.
  if (length == 0 || length >= sizeof buffer) {
    setReason(reason,
              length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
    return std::string();
  }
  return withoutLongPathPrefix(std::string(buffer, length));
}

bool writeNewFile(const std::string& path, std::string_view content,
                  const std::string&, std::string* reason) {
  // CREATE_NEW fails on an existing file, which is then left alone. Sharing 0 keeps others from
  // opening the file half written.
  FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    setReason(reason, GetLastError());
    return false;
  }
  // Flushed before closing, so that true means the content reached the disk; each step runs only
  // if the one before succeeded.
  bool written = writeAll(file.get(), content) &&
                 FlushFileBuffers(file.get()) && file.close();
  if (!written) {
    // Read first, since the next calls may overwrite it. The close must come before the delete:
    // the handle shares nothing, so the file could not be deleted while open.
    DWORD error = GetLastError();
    file.close();
    DeleteFileA(path.c_str());
    setReason(reason, error);
  }
  return written;
}

bool replaceFile(const std::string& from, const std::string& to,
                 std::string* reason) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails rather than turning into a copy,
  // which would not be one step.
  if (MoveFileExA(from.c_str(), to.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  setReason(reason, GetLastError());
  return false;
}

bool removeFile(const std::string& path) {
  return DeleteFileA(path.c_str()) != 0;
}

std::vector<std::string> directoryEntries(const std::string& directory) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  // The star is appended as is, so `directory` must end in its separator, as directoryOf returns
  // it; "" gives "*", the working directory.
  HANDLE search = FindFirstFileA((directory + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(std::move(name));
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

unsigned long processId() { return GetCurrentProcessId(); }

bool isProcessAlive(unsigned long pid) {
  if (pid == 0) return false;
  HANDLE process =
      OpenProcess(kQueryLimitedInformation, FALSE, static_cast<DWORD>(pid));
  // Access denied proves that the process exists; other errors are taken to mean that none has
  // this number.
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  // An ended process can still be opened while someone holds a handle to it, so its exit code
  // decides; one whose code cannot be read counts as running.
  bool running = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

bool writeStandardOutput(std::string_view text) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  // A process without standard output gets a null handle, a failed query INVALID_HANDLE_VALUE.
  return output != nullptr && output != INVALID_HANDLE_VALUE &&
         writeAll(output, text);
}

std::string systemDescription() {
  OSVERSIONINFOW version = {};
  if (!realVersion(&version)) return std::string("Windows ") + machineName();
  return "Windows " + std::to_string(version.dwMajorVersion) + "." +
         std::to_string(version.dwMinorVersion) + "." +
         std::to_string(version.dwBuildNumber) + " " + machineName();
}

}  // namespace quayhost::sys
