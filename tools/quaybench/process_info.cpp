/*
 * Gets figures about other processes: resident memory from /proc, an allocation count from a
 * binary file and call counts from an strace table. Parsing is kept apart from reading, so
 * residentKiB only fetches the text for residentKiBFromStatus. A file that cannot be read gives
 * -1, which keeps 0 free as a real count.
 */
#include "tools/quaybench/process_info.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace quaybench {
namespace {

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> found;
  for (std::string word; in >> word;) found.push_back(word);
  return found;
}

bool allDigits(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

long residentKiBFromStatus(const std::string& statusText) {
  std::istringstream in(statusText);
  for (std::string line; std::getline(in, line);) {
    // atol skips the blanks after the six characters of "VmRSS:" and stops at the unit: "VmRSS:
    // 5120 kB" gives 5120.
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

long residentKiB(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  if (!in) return -1;
  std::stringstream text;
  text << in.rdbuf();
  return residentKiBFromStatus(text.str());
}

int64_t readAllocationCount(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  int64_t count = 0;
  // A file shorter than eight bytes fails here too.
  if (!in.read(reinterpret_cast<char*>(&count), sizeof count)) return -1;
  return count;
}

// A row is "% time, seconds, usecs/call, calls, [errors,] syscall"; the
// header row names the columns and holds "calls".
long syscallCountFromSummary(const std::string& text,
                             const std::string& syscall) {
  std::istringstream in(text);
  bool sawHeader = false;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> row = words(line);
    if (row.size() >= 5 && row[0] == "%" && row[1] == "time") {
      sawHeader = true;
      continue;
    }
    // With the errors column blank a row has five words, otherwise six; calls is row[3] either
    // way.
    if (!sawHeader || row.size() < 5 || row.back() != syscall) continue;
    if (allDigits(row[3])) return std::atol(row[3].c_str());
  }
  return sawHeader ? 0 : -1;
}

}  // namespace quaybench
