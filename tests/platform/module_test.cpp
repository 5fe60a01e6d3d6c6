// GetModuleFileNameA for the executable and for a module loaded with dlopen.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "posix_peer.h"

namespace {

// Calls with a buffer one byte longer than the size it admits to. The extra byte keeps its '\x7f'
// unless the call writes too far.
std::string moduleFileName(HMODULE module, DWORD size = MAX_PATH) {
  std::string buffer(size + 1, '\x7f');
  DWORD length = GetModuleFileNameA(module, &buffer[0], size);
  EXPECT_EQ('\x7f', buffer[size]) << "wrote past the size";
  if (length == 0) return "";
  // A length below the size means the whole path fitted and the terminator follows it. A length
  // equal to the size means the path was cut, with the terminator in the last byte allowed.
  EXPECT_EQ('\0', buffer[length < size ? length : size - 1]);
  return buffer.substr(0, buffer.find('\0'));
}

TEST(ModuleFileNameTest, NullNamesTheExecutable) {
  std::string executable = peer::executablePath();
  ASSERT_FALSE(executable.empty());
  EXPECT_EQ(executable, moduleFileName(nullptr));
  // dlopen with a null path gives a real handle for the main program, which must lead to the same
  // name as a null module.
  void* program = dlopen(nullptr, RTLD_LAZY);
  EXPECT_EQ(executable, moduleFileName(static_cast<HMODULE>(program)))
      << "the main program's own handle";
  dlclose(program);
}

// The path as it was given to dlopen, a symbolic link left as it is.
TEST(ModuleFileNameTest, LoadedModuleIsNamedByItsDlopenPath) {
  std::string directory = peer::makeTempDirectory();
  ASSERT_FALSE(directory.empty());
  std::string link = directory + "/Linked.so";
  ASSERT_TRUE(peer::makeSymlink(QUAY_TEST_MODULE_PATH, link));
  for (const std::string& path : {std::string(QUAY_TEST_MODULE_PATH), link}) {
    SCOPED_TRACE(path);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, handle) << dlerror();
    EXPECT_EQ(path, moduleFileName(static_cast<HMODULE>(handle)));
    // Closed before the next round because the loader recognises a file it already has, and the
    // link leads to the same file; still loaded, it could keep its first name.
    dlclose(handle);
  }
  unlink(link.c_str());
  rmdir(directory.c_str());
}

TEST(ModuleFileNameTest, LongPathsAreCutAsWindowsCutsThem) {
  void* handle = dlopen(QUAY_TEST_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, handle);
  HMODULE module = static_cast<HMODULE>(handle);
  const std::string path = QUAY_TEST_MODULE_PATH;
  const DWORD length = static_cast<DWORD>(path.size());
  struct Case {
    DWORD size;
    DWORD result;
    std::string text;
  };
  // A cut path returns the size itself, not the characters stored: size 5 returns 5 but holds 4
  // characters and a terminator, and size 1 returns 1 with an empty string.
  const Case cases[] = {
      {length + 1, length, path},                    // exactly fits
      {length, length, path.substr(0, length - 1)},  // one short
      {5, 5, path.substr(0, 4)},
      {1, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string buffer(c.size + 1, '\x7f');
    EXPECT_EQ(c.result, GetModuleFileNameA(module, &buffer[0], c.size));
    EXPECT_EQ(c.text, std::string(buffer.c_str()));
    EXPECT_EQ('\x7f', buffer[c.size]);
  }
  // A size of 0 leaves no room even for a terminator, so the byte must stay as it was.
  char untouched = 'u';
  EXPECT_EQ(0u, GetModuleFileNameA(module, &untouched, 0));
  EXPECT_EQ('u', untouched);
  EXPECT_EQ(0u, GetModuleFileNameA(module, nullptr, 10));
  dlclose(handle);
}

TEST(ModuleFileNameTest, AHandleOfNoLoadedModuleGivesNothing) {
  // The address of a local variable is not null, yet no dlopen returned it. The call must give 0
  // and empty the buffer, so a caller that ignores the result does not read old text.
  int notAModule = 0;
  char buffer[16] = "unchanged";
  EXPECT_EQ(0u, GetModuleFileNameA(reinterpret_cast<HMODULE>(&notAModule),
                                   buffer, sizeof buffer));
  EXPECT_STREQ("", buffer);
}

}  // namespace
