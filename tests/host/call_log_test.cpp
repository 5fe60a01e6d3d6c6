#include "host/call_log.h"

#include <gtest/gtest.h>

#include <string>

namespace quayhost {
namespace {

// The log keeps its newest lines within a bound in bytes, however long they
// are, and in order.
TEST(CallLogTest, KeepsTheNewestLinesWithinItsBytes) {
  CallLog log;
  const std::string line(8000, 'x');
  constexpr int kLines = 2000;  // 16 MB offered
  for (int i = 0; i < kLines; ++i) log.add(std::to_string(i) + line);
  size_t bytes = 0;
  for (const std::string& kept : log.lines()) bytes += kept.size();
  EXPECT_LE(bytes, CallLog::kMaxBytes);
  EXPECT_GT(bytes, CallLog::kMaxBytes - 2 * line.size());
  EXPECT_EQ(log.lines().back(), std::to_string(kLines - 1) + line);
  log.clear();
  EXPECT_TRUE(log.lines().empty());
  log.add("short");
  EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
}  // namespace quayhost
