// The host's file services on Windows: both separators, drive-qualified
// absolute paths, replacing a file in one step, reading only regular files,
// and the settings files over them.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/settings_file.h"
#include "host/system.h"

namespace quayhost::sys {
namespace {

// The result keeps its last separator, so a file name can be appended as it is. The last separator
// of either kind decides, and a bare name gives an empty directory.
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
  // Only a drive's root, such as C:\, already ends in a backslash.
  if (base.back() != '\\') base += '\\';
  EXPECT_EQ(absolutePath("sub/Quayport.rc"), base + "sub\\Quayport.rc");
  // A path from the Unix side of wine, or rooted on the current drive.
  std::string rooted = absolutePath("/tmp/x.rc");
  // Guards the substr below, which throws on an empty string. The drive letter is skipped because
  // it depends on the current drive.
  ASSERT_GE(rooted.size(), 3u);
  EXPECT_EQ(rooted.substr(1), ":\\tmp\\x.rc");
  EXPECT_EQ(absolutePath(""), "");
}

TEST(WindowsFiles, ReplaceFileOverwritesAndOnlyFilesExist) {
  char temp[MAX_PATH];
  ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
  // The process id keeps runs at the same time out of each other's directory.
  std::string dir =
      std::string(temp) + "quay-files-" + std::to_string(processId());
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  std::string target = dir + "\\Quayport.rc", fresh = dir + "\\fresh.tmp";
  std::ofstream(target, std::ios::binary) << "old";
  std::ofstream(fresh, std::ios::binary) << "new";
  EXPECT_TRUE(replaceFile(fresh, target, nullptr));
  // The replacement is a move: the source name is gone afterwards.
  EXPECT_FALSE(isRegularFile(fresh));
  std::ifstream in(target, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  // Closed before removeFile, as an open handle can keep Windows from deleting the file.
  in.close();
  EXPECT_EQ(content, "new");
  EXPECT_FALSE(isRegularFile(dir)) << "a directory is no file";
  EXPECT_TRUE(removeFile(target));
  EXPECT_FALSE(isRegularFile(target));
  std::string reason;
  // The first call already moved fresh away, so the source is missing and the system reports error
  // 2. The rfind with position 0 tests only how the reason starts, since the words after it depend
  // on the system's language.
  EXPECT_FALSE(replaceFile(fresh, target, &reason)) << "nothing to move";
  EXPECT_EQ(reason.rfind("error 2: ", 0), 0u) << reason;
  // Removes only an empty directory, so both files have to be gone by now.
  RemoveDirectoryA(dir.c_str());
}

// A fresh directory under the temporary directory, removed with its files.
class TestDirectory {
 public:
  explicit TestDirectory(const std::string& name) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    path_ = std::string(temp) + name + "-" + std::to_string(processId());
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  // Handles files and empty subdirectories alike: for each entry one of the two delete calls does
  // the work and the other fails harmlessly. A handle still open on an entry would leave it and
  // the directory behind, so tests close theirs first.
  ~TestDirectory() {
    for (const std::string& entry : directoryEntries(path_ + "\\")) {
      std::string file = path_ + "\\" + entry;
      // DeleteFileA refuses a file marked read-only, so the attributes are reset first.
      SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(file.c_str());
      RemoveDirectoryA(file.c_str());
    }
    RemoveDirectoryA(path_.c_str());
  }
  TestDirectory(const TestDirectory&) = delete;
  TestDirectory& operator=(const TestDirectory&) = delete;
  std::string file(const std::string& name) const {
    return path_ + "\\" + name;
  }
  const std::string& path() const { return path_; }
  void write(const std::string& name, const std::string& content) const {
    std::ofstream(file(name), std::ios::binary) << content;
  }
  // Gives an empty string for a missing file, so it cannot show that a file exists; names() can.
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  std::vector<std::string> names() const {
    return directoryEntries(path_ + "\\");
  }

 private:
  std::string path_;
};

TEST(WindowsFiles, OnlyRegularFilesAreReadAndNothingWaits) {
  // A pipe whose server never writes: reading it would wait for ever.
  std::string pipeName =
      "\\\\.\\pipe\\quayhost-test-" + std::to_string(processId());
  HANDLE pipe =
      CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_DUPLEX,
                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  TestDirectory dir("quay-regular");
  // Starts with text in it so that the check after the loop proves the refused reads left it
  // empty.
  std::string content = "left over";
  EXPECT_EQ(readRegularFile(pipeName, kMaxSettingsFileBytes, &content, nullptr),
            ReadStatus::kNotRegular);
  EXPECT_EQ(
      readRegularFile(dir.path(), kMaxSettingsFileBytes, &content, nullptr),
      ReadStatus::kNotRegular);
  EXPECT_EQ(readRegularFile(dir.file("none.rc"), kMaxSettingsFileBytes,
                            &content, nullptr),
            ReadStatus::kAbsent);
  // These names mean devices in any directory. Which status comes back may differ, for instance
  // when there is no COM1, so the test asks only that nothing was read.
  for (const char* device : {"NUL", "CON", "COM1"}) {
    EXPECT_NE(readRegularFile(device, kMaxSettingsFileBytes, &content, nullptr),
              ReadStatus::kRead)
        << device;
    EXPECT_FALSE(isRegularFile(device)) << device;
  }
  EXPECT_EQ(content, "");
  EXPECT_FALSE(isRegularFile(pipeName));
  quayhost::WriteFailure failure;
  // Writing has to refuse the pipe as well, before it reads the old content or puts a file in its
  // place.
  EXPECT_FALSE(quayhost::writeSetting(pipeName, "a:", "1", &failure));
  EXPECT_EQ(failure.reason, "not a regular file");
  CloseHandle(pipe);

  dir.write("small.rc", "k: 12345");
  // The limit is inclusive: "k: 12345" has 8 bytes, so it is read at a limit of 8 and too large at
  // 7.
  EXPECT_EQ(readRegularFile(dir.file("small.rc"), 8, &content, nullptr),
            ReadStatus::kRead);
  EXPECT_EQ(content, "k: 12345");
  EXPECT_EQ(readRegularFile(dir.file("small.rc"), 7, &content, nullptr),
            ReadStatus::kTooLarge);
}

TEST(WindowsFiles, AWriteRemovesTemporaryFilesOfWritersThatAreGone) {
  TestDirectory dir("quay-stale");
  // The rows below count on this id naming no process and on our own being alive, so both are
  // checked before any file is made.
  ASSERT_FALSE(isProcessAlive(4294967280ul));
  ASSERT_TRUE(isProcessAlive(processId()));
  std::string self = std::to_string(processId());
  // A leftover goes when its name is the settings file's name, .tmp-, a process id and a number,
  // and that process has ended or is this one, which has no other write running. The last two rows
  // stay: one belongs to another file, the other lacks the final number.
  const struct {
    std::string name;
    bool stays;
  } cases[] = {
      {"Quayport.rc.tmp-4294967280-1", false},
      {"QUAYPORT.RC.tmp-4294967280-2", false},  // names have no case here
      {"Quayport.rc.tmp-" + self + "-9", false},
      {"Other.rc.tmp-4294967280-1", true},
      {"Quayport.rc.tmp-4294967280", true},
  };
  for (const auto& c : cases) dir.write(c.name, "half a wri");
  dir.write("Quayport.rc", "a: 1\n");
  ASSERT_TRUE(quayhost::writeSetting(dir.file("Quayport.rc"), "a:", "2"));
  EXPECT_EQ(dir.read("Quayport.rc"), "a: 2\n");
  std::vector<std::string> names = dir.names();
  for (const auto& c : cases) {
    bool found = false;
    // Compares the exact spelling, since the directory lists names as they were created.
    for (const std::string& name : names) found = found || name == c.name;
    EXPECT_EQ(found, c.stays) << c.name;
  }
}

TEST(WindowsFiles, AFailedWriteSaysWhyAndLeavesTheFileWhole) {
  TestDirectory dir("quay-failed");
  dir.write("Quayport.rc", "keep: this\n");
  std::string rc = dir.file("Quayport.rc");
  // Another program holds the file open and lets nobody replace it.
  HANDLE holder = CreateFileA(rc.c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  quayhost::WriteFailure failure;
  EXPECT_FALSE(quayhost::writeSetting(rc, "a:", "1", &failure));
  // Closed before the checks, so that the directory can be removed however they turn out.
  CloseHandle(holder);
  EXPECT_EQ(failure.path, rc);
  // Either access denied (5) or a sharing violation (32) is accepted, as both can come from a file
  // held open.
  EXPECT_TRUE(failure.reason.rfind("error 5: ", 0) == 0 ||
              failure.reason.rfind("error 32: ", 0) == 0)
      << failure.reason;
  EXPECT_EQ(dir.read("Quayport.rc"), "keep: this\n");
  // The temporary file of the failed write must be gone too.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"Quayport.rc"});
}

TEST(WindowsFiles, AWriteThroughALinkReplacesItsTargetAndKeepsIt) {
  TestDirectory dir("quay-link");
  dir.write("real.rc", "a: 1\n");
  std::string link = dir.file("Quayport.rc");
  constexpr DWORD kUnprivileged = 0x2;  // ALLOW_UNPRIVILEGED_CREATE
  // Wine answers TRUE and makes nothing.
  bool made = CreateSymbolicLinkA(link.c_str(), dir.file("real.rc").c_str(),
                                  kUnprivileged);
  // Asks about the link itself, not its target, so the reparse flag shows whether a link was
  // really made; the return value alone does not prove it.
  DWORD attributes = GetFileAttributesA(link.c_str());
  if (!made || attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "this system makes no symbolic links here";
  }
  ASSERT_TRUE(quayhost::writeSetting(link, "a:", "2"));
  // The link still leads to the file, which has the new content.
  EXPECT_EQ(dir.read("real.rc"), "a: 2\n");
  // A second write proves that the link outlived the first. Had it been replaced by a plain file,
  // the new line would be missing from real.rc.
  ASSERT_TRUE(quayhost::writeSetting(link, "b:", "3"));
  EXPECT_EQ(dir.read("real.rc"), "a: 2\nb: 3\n");
  EXPECT_EQ(dir.read("Quayport.rc"), "a: 2\nb: 3\n");
}

TEST(WindowsModule, MissingModuleGivesTheSystemsReason) {
  std::string error;
  EXPECT_EQ(loadModule("Z:\\no\\such\\Quayport.dll", &error), nullptr);
  EXPECT_EQ(error.rfind("error ", 0), 0u) << error;
  // Longer than the bare number, so some text from the system has to follow it.
  EXPECT_GT(error.size(), std::string("error 126").size()) << error;
}

}  // namespace
}  // namespace quayhost::sys
