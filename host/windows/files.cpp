// Files and the system's name on Windows.
#include <windows.h>

#include "host/system.h"

namespace quayhost::sys {
namespace {

// RtlGetVersion tells the real version; GetVersionExA answers what the
// program's manifest promised to know about.
typedef LONG(WINAPI* RtlGetVersionFn)(OSVERSIONINFOW*);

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

bool isExistingFile(const std::string& path) {
  if (path.empty()) return false;
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool replaceFile(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool removeFile(const std::string& path) {
  return DeleteFileA(path.c_str()) != 0;
}

unsigned long processId() { return GetCurrentProcessId(); }

std::string systemDescription() {
  OSVERSIONINFOW version = {};
  if (!realVersion(&version)) return std::string("Windows ") + machineName();
  return "Windows " + std::to_string(version.dwMajorVersion) + "." +
         std::to_string(version.dwMinorVersion) + "." +
         std::to_string(version.dwBuildNumber) + " " + machineName();
}

}  // namespace quayhost::sys
