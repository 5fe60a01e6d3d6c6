// The host's file services on Windows: both separators, drive-qualified
// absolute paths, and replacing a file in one step.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>

#include "host/system.h"

namespace quayhost::sys {
namespace {

// These tests run the host's path, file and module services against the real system. directoryOf
// cuts after the last separator of either kind and keeps it, so a file name can be appended
// directly.
TEST(WindowsFiles, DirectoryOfTakesEitherSeparator) {
  struct Case {
    const char* path;
    const char* directory;
  };
  for (const Case& c :
       {Case{"C:\\shell\\plugins\\Quayport.dll", "C:\\shell\\plugins\\"},
        Case{"Z:/tmp/dir/Quayport.dll", "Z:/tmp/dir/"},
        Case{"C:\\mixed/dir\\file", "C:\\mixed/dir\\"},
        Case{"Quayport.dll", ""}, Case{"", ""}}) {
    EXPECT_EQ(directoryOf(c.path), c.directory) << c.path;
  }
}

TEST(WindowsFiles, AbsolutePathHasADriveAndBackslashes) {
  char current[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryA(sizeof current, current), 0u);
  std::string base = current;
  // The current directory ends with a backslash only at a drive's root, such as "C:\"; adding
  // another there would double it.
  if (base.back() != '\\') base += '\\';
  EXPECT_EQ(absolutePath("sub/Quayport.rc"), base + "sub\\Quayport.rc");
  // A path from the Unix side of wine, or rooted on the current drive.
  std::string rooted = absolutePath("/tmp/x.rc");
  ASSERT_GE(rooted.size(), 3u);
  // The drive letter depends on the current drive, so the comparison starts after it.
  EXPECT_EQ(rooted.substr(1), ":\\tmp\\x.rc");
  EXPECT_EQ(absolutePath(""), "");
}

TEST(WindowsFiles, ReplaceFileOverwritesAndOnlyFilesExist) {
  char temp[MAX_PATH];
  ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
  std::string dir =
      std::string(temp) + "quay-files-" + std::to_string(processId());
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  std::string target = dir + "\\Quayport.rc", fresh = dir + "\\fresh.tmp";
  // Each temporary stream closes at the end of its statement, so both files are complete and
  // unlocked before the replacement.
  std::ofstream(target, std::ios::binary) << "old";
  std::ofstream(fresh, std::ios::binary) << "new";
  EXPECT_TRUE(replaceFile(fresh, target));
  EXPECT_FALSE(isExistingFile(fresh));
  std::ifstream in(target, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  // An open stream would keep Windows from deleting the file below.
  in.close();
  EXPECT_EQ(content, "new");
  EXPECT_FALSE(isExistingFile(dir)) << "a directory is no file";
  EXPECT_TRUE(removeFile(target));
  EXPECT_FALSE(isExistingFile(target));
  EXPECT_FALSE(replaceFile(fresh, target)) << "nothing to move";
  // Removes only an empty directory, hence after both files are gone.
  RemoveDirectoryA(dir.c_str());
}

TEST(WindowsModule, MissingModuleGivesTheSystemsReason) {
  std::string error;
  EXPECT_EQ(loadModule("Z:\\no\\such\\Quayport.dll", &error), nullptr);
  EXPECT_EQ(error.rfind("error ", 0), 0u) << error;
  // Longer than "error " plus a three-digit code: some message text must follow the number.
  EXPECT_GT(error.size(), std::string("error 126").size()) << error;
}

}  // namespace
}  // namespace quayhost::sys
