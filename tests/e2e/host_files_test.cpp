// The stand-in host's settings files under bad input, as a client reaches
// them through ReadString and WriteString: a FIFO, a symbolic link, the
// leftovers of a writer that was killed, and writes that cannot be done.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/command_support.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

bool underWine() {
  for (const std::string& word : hostWrapper()) {
    if (word.find("wine") != std::string::npos) return true;
  }
  return false;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The first console line of the host that holds `needle`, waiting for it;
// "" when none comes.
std::string awaitConsoleLine(HostProcess& host, std::string_view needle) {
  auto deadline = Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
  do {
    std::istringstream lines(host.output());
    for (std::string line; std::getline(lines, line);) {
      if (line.find(needle) != std::string::npos) return line;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < deadline);
  return "";
}

// Opens `fifo` for writing and closes it again, which frees a reader that
// waits in open or read for a writer (a host without the mend), so that the
// test ends with its failures instead of hanging.
void releaseReaders(const std::string& fifo) {
  int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) close(fd);
}

// A FIFO without a writer reads as a missing file at once, and is never
// written: reading it would keep the GUI thread, and every client, waiting.
TEST(HostFiles, AFifoReadsAsMissingAtOnceAndIsNeverWritten) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::string fifo = host.dir() + "/pipe.rc";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Client client(host.port());
  client.send("ReadString(\"pipe.rc\", \"k:\", \"absent\")");
  EXPECT_EQ(client.reply(), withNul("\"absent\""));
  client.send("WriteString(\"pipe.rc\", \"k:\", \"v\")");
  Client other(host.port());
  other.send("ReadInt(\"pipe.rc\", \"k:\", 7)");
  EXPECT_EQ(other.reply(), withNul("7"));
  std::string report = awaitConsoleLine(host, "* write failed ");
  EXPECT_NE(report.find("pipe.rc"), std::string::npos) << report;
  EXPECT_NE(report.find("; the file is unchanged"), std::string::npos)
      << report;
  // Wine cannot open a FIFO at all and says so in its own words.
  if (!underWine()) {
    EXPECT_NE(report.find(": not a regular file;"), std::string::npos)
        << report;
  }
  releaseReaders(fifo);
  struct stat status;
  ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// A settings file that is a symbolic link stays one: the write replaces the
// file it leads to.
TEST(HostFiles, AWriteThroughALinkReplacesItsTarget) {
  HostOptions options = openAccessOptions();
  options.extraFiles.push_back({"real.rc", {"keep: this", "k: old"}});
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::string link = host.dir() + "/link.rc";
  ASSERT_EQ(symlink("real.rc", link.c_str()), 0);
  Client client(host.port());
  host.clearCalls();
  client.send("WriteString(\"link.rc\", \"k:\", \"new\")");
  ASSERT_EQ(
      callsAfter(host, client),
      std::vector<std::string>{"WriteString(\"link.rc\", \"k:\", \"new\")"});
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  std::string written = readFile(host.dir() + "/real.rc");
  EXPECT_NE(written.find("keep: this"), std::string::npos) << written;
  EXPECT_NE(written.find("k: new"), std::string::npos) << written;
  EXPECT_EQ(written.find("old"), std::string::npos) << written;
  client.send("ReadString(\"link.rc\", \"k:\", \"\")");
  EXPECT_EQ(client.reply(), withNul("\"new\""));
  EXPECT_EQ(host.output().find("write failed"), std::string::npos);
}

// A writer killed during a write leaves its temporary file behind; the next
// write of the same file removes it, and leaves other files' alone.
TEST(HostFiles, AWriteRemovesTheTemporaryFilesOfAKilledWriter) {
  // No process has this id on either system.
  const std::string gone = "4294967280";
  HostOptions options = openAccessOptions();
  options.extraFiles = {{"out.rc", {"k: 1"}},
                        {"out.rc.tmp-" + gone + "-1", {"k: half a wri"}},
                        {"out.rc.tmp-" + gone + "-7", {"k: half"}},
                        {"other.rc.tmp-" + gone + "-1", {"x: 1"}}};
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  host.clearCalls();
  client.send("WriteString(\"out.rc\", \"k:\", \"2\")");
  ASSERT_EQ(callsAfter(host, client).size(), 1u);
  std::vector<std::string> names = namesIn(host.dir());
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& name) {
                            return name.rfind("out.rc.tmp-", 0) == 0;
                          }),
            0)
      << ::testing::PrintToString(names);
  EXPECT_NE(
      std::find(names.begin(), names.end(), "other.rc.tmp-" + gone + "-1"),
      names.end());
  client.send("ReadInt(\"out.rc\", \"k:\", 0)");
  EXPECT_EQ(client.reply(), withNul("2"));
}

// A write that cannot be done says so on the host's console, and the file
// stays as it was, with no temporary file left beside it.
TEST(HostFiles, AFailedWriteIsReportedOnTheConsole) {
  HostOptions options = openAccessOptions();
  const std::string before = "keep: " + std::string(3000, 'k');
  options.extraFiles.push_back({"big.rc", {before}});
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  client.send("WriteString(\"no/such/dir/out.rc\", \"k:\", \"v\")");
  std::string report = awaitConsoleLine(host, "* write failed ");
  EXPECT_NE(report.find("out.rc\": "), std::string::npos) << report;
  EXPECT_NE(report.find("; the file is unchanged"), std::string::npos)
      << report;

  if (!underWine()) {
    // A file system that fills up during the write: a file size limit (that
    // binds root too). Wine's process would die of SIGXFSZ.
    rlimit limit{3500, 3500};  // the file has 3007 bytes
    ASSERT_EQ(prlimit(host.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
    client.send("WriteString(\"big.rc\", \"more:\", \"" +
                std::string(700, 'm') + "\")");
    report = awaitConsoleLine(host, "big.rc");
    EXPECT_EQ(report, "* write failed " +
                          operatorLiteral(host.dir() + "/big.rc") + ": " +
                          std::strerror(EFBIG) + "; the file is unchanged");
    EXPECT_EQ(readFile(host.dir() + "/big.rc"), before + "\n");
    std::vector<std::string> names = namesIn(host.dir());
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& name) {
                              return name.find(".tmp-") != std::string::npos;
                            }),
              0)
        << ::testing::PrintToString(names);
  }
  client.send("GetBBWnd()");
  EXPECT_NE(client.reply(), "");
}

}  // namespace
}  // namespace e2e
