#include "host/settings_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/system.h"
#include "temp_dir.h"

namespace quayhost {
namespace {

using namespace std::string_literals;

class SettingsFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string rc = dir.file("Quayport.rc");
};

TEST_F(SettingsFileTest, TypedReadsFallBackToTheDefault) {
  dir.write("Quayport.rc",
            "flag: TRUE\noff: false\nbadflag: yes\nnumber: -12\n"
            "badnumber: 12abc\nbig: 2147483648\ncolour: #102030\n"
            "badcolour: red\ntext: hello world  \r\nempty:\n");
  EXPECT_TRUE(readBoolSetting(rc, "flag:", false));
  EXPECT_FALSE(readBoolSetting(rc, "off:", true));
  EXPECT_TRUE(readBoolSetting(rc, "badflag:", true));
  EXPECT_FALSE(readBoolSetting(rc, "missing:", false));
  EXPECT_EQ(readIntSetting(rc, "number:", 5), -12);
  EXPECT_EQ(readIntSetting(rc, "badnumber:", 5), 5);
  EXPECT_EQ(readIntSetting(rc, "big:", 5), 5);
  EXPECT_EQ(readColourSetting(rc, "colour:", "#ffffff"), 0x302010u);
  EXPECT_EQ(readColourSetting(rc, "badcolour:", "#0000ff"), 0xff0000u);
  EXPECT_EQ(readColourSetting(rc, "missing:", "nonsense"), 0u);
  EXPECT_EQ(readColourSetting(rc, "missing:", nullptr), 0u);
  EXPECT_EQ(readSetting(rc, "text:"), "hello world");
  EXPECT_EQ(readSetting(rc, "empty:"), "");
  EXPECT_EQ(readSetting(rc, "missing:"), std::nullopt);
}

TEST_F(SettingsFileTest, MissingFilesAndDirectoriesReadAsEmpty) {
  EXPECT_EQ(readIntSetting(dir.file("nothing.rc"), "a:", 7), 7);
  EXPECT_EQ(readIntSetting(dir.path(), "a:", 7), 7);
  EXPECT_EQ(readIntSetting("", "a:", 7), 7);
  EXPECT_FALSE(sys::isRegularFile(dir.path()));
  EXPECT_FALSE(sys::isRegularFile(dir.file("nothing.rc")));
  dir.write("there.rc", "");
  EXPECT_TRUE(sys::isRegularFile(dir.file("there.rc")));
}

// Opens `fifo` for writing if it is still not done after a while, which
// frees a reader that waits for a writer; tells afterwards whether it had to.
class FifoRescue {
 public:
  explicit FifoRescue(const std::string& fifo)
      : thread_([this, fifo] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (done_.wait_for(lock, std::chrono::seconds(5),
                             [this] { return finished_; })) {
            return;
          }
          rescued_ = true;
          int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) close(fd);
        }) {}
  ~FifoRescue() { finish(); }
  FifoRescue(const FifoRescue&) = delete;
  FifoRescue& operator=(const FifoRescue&) = delete;
  // True when the reader had to be freed.
  bool finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    if (thread_.joinable()) thread_.join();
    return rescued_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  bool rescued_ = false;
  std::thread thread_;
};

TEST_F(SettingsFileTest, OnlyRegularFilesAreReadAndNothingWaits) {
  std::string fifo = dir.file("fifo.rc");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    FifoRescue rescue(fifo);
    EXPECT_EQ(readIntSetting(fifo, "a:", 7), 7);
    EXPECT_FALSE(rescue.finish()) << "the read waited for a writer";
  }
  const struct {
    std::string path;
    sys::ReadStatus status;
  } cases[] = {
      {fifo, sys::ReadStatus::kNotRegular},
      {dir.path(), sys::ReadStatus::kNotRegular},
      {"/dev/zero", sys::ReadStatus::kNotRegular},
      {"/dev/null", sys::ReadStatus::kNotRegular},
      {dir.file("nothing.rc"), sys::ReadStatus::kAbsent},
      {dir.file("nothing.rc/below"), sys::ReadStatus::kAbsent},
  };
  for (const auto& c : cases) {
    std::string content = "left over";
    EXPECT_EQ(
        sys::readRegularFile(c.path, kMaxSettingsFileBytes, &content, nullptr),
        c.status)
        << c.path;
    EXPECT_EQ(content, "") << c.path;
    EXPECT_FALSE(sys::isRegularFile(c.path)) << c.path;
  }
  dir.write("small.rc", "k: 12345");
  std::string content;
  EXPECT_EQ(sys::readRegularFile(dir.file("small.rc"), 8, &content, nullptr),
            sys::ReadStatus::kRead);
  EXPECT_EQ(content, "k: 12345");
  EXPECT_EQ(sys::readRegularFile(dir.file("small.rc"), 7, &content, nullptr),
            sys::ReadStatus::kTooLarge);

  // Nothing is written over what is no regular file, and nothing waits.
  FifoRescue rescue(fifo);
  WriteFailure failure;
  EXPECT_FALSE(writeSetting(fifo, "a:", "1", &failure));
  EXPECT_EQ(failure.reason, "not a regular file");
  EXPECT_EQ(failure.path, fifo);
  EXPECT_FALSE(rescue.finish());
  struct stat status;
  ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_FALSE(writeSetting(dir.path(), "a:", "1", &failure));
  EXPECT_EQ(failure.reason, "not a regular file");
}

bool isSymbolicLink(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

TEST_F(SettingsFileTest, AWriteThroughLinksReplacesTheirTargetAndKeepsThem) {
  TempDir elsewhere;
  elsewhere.write("real.rc", "a: 1\nkeep: this\n");
  // A relative link to an absolute link to the file in another directory.
  ASSERT_EQ(symlink(elsewhere.file("real.rc").c_str(),
                    dir.file("absolute.rc").c_str()),
            0);
  ASSERT_EQ(symlink("absolute.rc", rc.c_str()), 0);
  ASSERT_TRUE(writeSetting(rc, "a:", "2"));
  EXPECT_TRUE(isSymbolicLink(rc));
  EXPECT_TRUE(isSymbolicLink(dir.file("absolute.rc")));
  EXPECT_EQ(elsewhere.read("real.rc"), "a: 2\nkeep: this\n");
  EXPECT_EQ(readSetting(rc, "a:"), "2");
  EXPECT_EQ(elsewhere.names(), std::vector<std::string>{"real.rc"});
  std::vector<std::string> names = dir.names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Quayport.rc", "absolute.rc"}));

  // A link to nothing yet: the write makes its target.
  ASSERT_EQ(symlink("later.rc", dir.file("dangling.rc").c_str()), 0);
  ASSERT_TRUE(writeSetting(dir.file("dangling.rc"), "k:", "v"));
  EXPECT_TRUE(isSymbolicLink(dir.file("dangling.rc")));
  EXPECT_EQ(dir.read("later.rc"), "k: v\n");

  // Links in a loop name no file: the write fails and says why.
  ASSERT_EQ(symlink("loop-b.rc", dir.file("loop-a.rc").c_str()), 0);
  ASSERT_EQ(symlink("loop-a.rc", dir.file("loop-b.rc").c_str()), 0);
  WriteFailure failure;
  EXPECT_FALSE(writeSetting(dir.file("loop-a.rc"), "k:", "v", &failure));
  EXPECT_EQ(failure.reason, std::strerror(ELOOP));
  EXPECT_EQ(failure.path, dir.file("loop-a.rc"));
}

// A process that has ended (and been reaped): its id names no process.
unsigned long endedProcessId() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return static_cast<unsigned long>(child);
}

TEST_F(SettingsFileTest, AWriteRemovesTemporaryFilesOfWritersThatAreGone) {
  std::string ended = std::to_string(endedProcessId());
  std::string running = std::to_string(getppid());  // alive, and not us
  std::string self = std::to_string(getpid());
  ASSERT_FALSE(sys::isProcessAlive(std::stoul(ended)));
  ASSERT_TRUE(sys::isProcessAlive(std::stoul(running)));
  dir.write("Quayport.rc", "a: 1\n");
  const struct {
    std::string name;
    bool stays;
  } cases[] = {
      {"Quayport.rc.tmp-" + ended + "-1", false},
      {"Quayport.rc.tmp-" + ended + "-27", false},
      {"Quayport.rc.tmp-" + self + "-3", false},    // ours, and no write runs
      {"Quayport.rc.tmp-" + running + "-1", true},  // may be in flight
      {"Other.rc.tmp-" + ended + "-1", true},       // another file's
      {"Quayport.rc.tmp-" + ended, true},           // not our pattern
      {"Quayport.rc.tmp-" + ended + "-1x", true},
      {"Quayport.rc.tmp--1", true},
      {"Quayport.rc.tmp-" + ended + "-1.rc", true},
      {"quayport.rc.tmp-" + ended + "-1", true},  // names have case here
  };
  for (const auto& c : cases) dir.write(c.name, "half a wri");
  ASSERT_TRUE(writeSetting(rc, "a:", "2"));
  EXPECT_EQ(dir.read("Quayport.rc"), "a: 2\n");
  std::vector<std::string> names = dir.names();
  for (const auto& c : cases) {
    bool found = std::find(names.begin(), names.end(), c.name) != names.end();
    EXPECT_EQ(found, c.stays) << c.name;
  }
}

// Sets a file size limit for this process while it lives (a file system
// that fills up during a write, as root too); the signal that would end the
// process is ignored as the host ignores it.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before_);
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &before_);
    signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit before_;
  sighandler_t previousHandler_;
};

TEST_F(SettingsFileTest, AFailedWriteSaysWhyAndLeavesTheFileWhole) {
  const std::string before = "keep: " + std::string(3000, 'k') + "\n";
  dir.write("Quayport.rc", before);
  WriteFailure failure;
  {
    FileSizeLimit limit(4096);
    EXPECT_FALSE(writeSetting(rc, "more:", std::string(2000, 'm'), &failure));
  }
  EXPECT_EQ(failure.path, rc);
  EXPECT_EQ(failure.reason, std::strerror(EFBIG));
  EXPECT_EQ(dir.read("Quayport.rc"), before);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"Quayport.rc"});

  // A directory this process may not write in (root may write anywhere but
  // in sysfs).
  std::string denied = dir.file("read-only");
  ASSERT_EQ(mkdir(denied.c_str(), 0555), 0);
  if (geteuid() == 0) denied = "/sys";
  EXPECT_FALSE(writeSetting(denied + "/Quayport.rc", "a:", "1", &failure));
  EXPECT_EQ(failure.path, denied + "/Quayport.rc");
  EXPECT_TRUE(failure.reason == std::strerror(EACCES) ||
              failure.reason == std::strerror(EROFS))
      << failure.reason;

  EXPECT_FALSE(writeSetting(dir.file("no/such/dir.rc"), "a:", "1", &failure));
  EXPECT_EQ(failure.reason, std::strerror(ENOENT));
}

TEST_F(SettingsFileTest, WriteReplacesOneLineAndKeepsEveryOtherByte) {
  const std::string before =
      "# comment\r\nQuayport.port: 1\r\nodd\0line\nquayport.PORT: 2\nlast"s;
  dir.write("Quayport.rc", before);
  ASSERT_TRUE(writeSetting(rc, "Quayport.port:", "25226"));
  EXPECT_EQ(dir.read("Quayport.rc"),
            "# comment\r\nQuayport.port: 25226\r\nodd\0line\nquayport.PORT: "
            "2\nlast"s);
  EXPECT_EQ(readIntSetting(rc, "QUAYPORT.PORT:", 0), 25226);
  // The temporary file is gone: only the settings file is left.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"Quayport.rc"});
}

TEST_F(SettingsFileTest, WriteCreatesOrAppendsAndFailsCleanly) {
  ASSERT_TRUE(writeSetting(rc, "a:", "1"));
  ASSERT_TRUE(writeSetting(rc, "b:", "two words"));
  EXPECT_EQ(dir.read("Quayport.rc"), "a: 1\nb: two words\n");
  EXPECT_FALSE(writeSetting(dir.file("no/such/dir.rc"), "a:", "1"));
  EXPECT_FALSE(writeSetting(dir.path(), "a:", "1"));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"Quayport.rc"});
}

TEST_F(SettingsFileTest, RelativeNamesAreTakenAgainstTheWorkingDirectory) {
  std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.path());
  EXPECT_TRUE(writeSetting("relative.rc", "k:", "v"));
  EXPECT_EQ(readSetting("relative.rc", "k:"), "v");
  std::filesystem::current_path(previous);
  EXPECT_EQ(dir.read("relative.rc"), "k: v\n");
}

// The plugin's loop over "Quayport.bind:" values: it passes a counter from 0,
// adds 1 after every call on a host of the Other flavour, and stops at null.
std::vector<std::string> readEveryValueAsThePluginDoes(const std::string& file,
                                                       const char* version) {
  PositionRule rule = positionRuleFor(version);
  bool pluginSeesOther = rule == PositionRule::kOccurrence;
  std::vector<std::string> values;
  int32_t counter = 0;
  for (int calls = 0; calls < 100; ++calls) {
    auto value = readNextSetting(file, "Quayport.bind:", &counter, rule);
    if (pluginSeesOther) ++counter;
    if (!value) break;
    values.push_back(*value);
  }
  return values;
}

TEST_F(SettingsFileTest, EveryFlavourReadsEachValueExactlyOnce) {
  dir.write("Quayport.rc",
            "Quayport.bind: first\nQuayport.port: 1\nquayport.BIND:\n"
            "\n  Quayport.bind: third:3\r\nQuayport.bind: fourth");
  const std::vector<std::string> expected = {"first", "", "third:3", "fourth"};
  for (const char* version : {"bbLean 1.17.1", "0.0.5", "Blackbox 0.70"}) {
    EXPECT_EQ(readEveryValueAsThePluginDoes(rc, version), expected) << version;
  }
}

TEST_F(SettingsFileTest, LineIndexAndOccurrenceRulesMoveThePositionTheirWay) {
  dir.write("Quayport.rc", "x: 0\nk: a\nx: 2\nk: b\n");
  int32_t position = 0;
  EXPECT_EQ(readNextSetting(rc, "k:", &position, PositionRule::kLineIndex),
            "a");
  EXPECT_EQ(position, 2);
  EXPECT_EQ(readNextSetting(rc, "k:", &position, PositionRule::kLineIndex),
            "b");
  EXPECT_EQ(position, 4);
  EXPECT_EQ(readNextSetting(rc, "k:", &position, PositionRule::kLineIndex),
            std::nullopt);
  EXPECT_EQ(position, 4);  // left as it was on null

  position = 1;
  EXPECT_EQ(readNextSetting(rc, "k:", &position, PositionRule::kOccurrence),
            "b");
  EXPECT_EQ(position, 1);
  position = -5;  // counts as 0
  EXPECT_EQ(readNextSetting(rc, "k:", &position, PositionRule::kOccurrence),
            "a");
  for (PositionRule rule :
       {PositionRule::kLineIndex, PositionRule::kOccurrence}) {
    EXPECT_EQ(readNextSetting(rc, "k:", nullptr, rule), "a");
  }
}

}  // namespace
}  // namespace quayhost

namespace quayhost {
namespace {

// A key written with leading blanks is the key without them, to writes as to
// reads: a client cannot add line after line under one key.
TEST_F(SettingsFileTest, LeadingBlanksOfAKeyNameTheSameKey) {
  dir.write("Quayport.rc", "name: old\n");
  ASSERT_TRUE(writeSetting(rc, "  \tname:", "new"));
  ASSERT_TRUE(writeSetting(rc, " NAME", "newer"));
  EXPECT_EQ(dir.read("Quayport.rc"), "NAME: newer\n");
  EXPECT_EQ(readSetting(rc, "   name:"), "newer");
}

// What is read is kept while the file stays as it is; a write of this
// process, or any change of the file by another, is seen by the next read.
TEST_F(SettingsFileTest, ReadsSeeEveryChange) {
  dir.write("Quayport.rc", "k: 1\nbind: a\nbind: b\n");
  EXPECT_EQ(readIntSetting(rc, "k:", 0), 1);
  ASSERT_TRUE(writeSetting(rc, "k:", "2"));
  EXPECT_EQ(readIntSetting(rc, "k:", 0), 2);
  dir.write("Quayport.rc", "k: 33\nbind: c\n");
  EXPECT_EQ(readIntSetting(rc, "k:", 0), 33);
  int32_t position = 0;
  EXPECT_EQ(readNextSetting(rc, "bind:", &position, PositionRule::kLineIndex),
            "c");
  EXPECT_EQ(position, 2);
  EXPECT_EQ(readNextSetting(rc, "bind:", &position, PositionRule::kLineIndex),
            std::nullopt);
  unlink(rc.c_str());
  EXPECT_EQ(readIntSetting(rc, "k:", 0), 0);
}

}  // namespace
}  // namespace quayhost
