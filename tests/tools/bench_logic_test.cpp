/*
 * Checks the pure calculations of the bench tool against fixed numbers and texts, so no process is
 * started and no time is waited for. The window tests decide which moments count and turn a count
 * into a rate. The statistics tests reduce rounds to medians and ratios, and the last two read
 * numbers out of process status and strace text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/quaybench/process_info.h"
#include "tools/quaybench/stats.h"
#include "tools/quaybench/window.h"

namespace quaybench {
namespace {

using std::chrono::milliseconds;

TEST(CommonWindow, CountsFromStartUpToButNotIncludingEnd) {
  Clock::time_point release{};
  CommonWindow window =
      CommonWindow::after(release, milliseconds(500), milliseconds(1500));
  const struct {
    int atMs;
    bool counted;
    bool closed;
  } cases[] = {
      {0, false, false},   {499, false, false}, {500, true, false},
      {1999, true, false}, {2000, false, true}, {2500, false, true},
  };
  // Moments are offsets from the release: the window opens at 500 and closes at 500 + 1500 = 2000,
  // so 1999 is the last millisecond counted. Before 500 a moment is neither counted nor closed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.atMs);
    Clock::time_point at = release + milliseconds(c.atMs);
    EXPECT_EQ(window.counts(at), c.counted);
    EXPECT_EQ(window.closed(at), c.closed);
  }
  EXPECT_DOUBLE_EQ(window.seconds(), 1.5);
  EXPECT_DOUBLE_EQ(ratePerSecond(3000, window), 2000.0);
  // A window of no length gives a rate of 0 rather than a division by zero.
  EXPECT_DOUBLE_EQ(ratePerSecond(5, CommonWindow{release, release}), 0.0);
}

TEST(Stats, MedianOfOddEvenAndEmpty) {
  EXPECT_DOUBLE_EQ(median({3, 1, 2}), 2);
  // An even count averages the two middle values after sorting: (2 + 3) / 2.
  EXPECT_DOUBLE_EQ(median({4, 1, 3, 2}), 2.5);
  EXPECT_DOUBLE_EQ(median({}), 0);
}

TEST(Stats, PairsCompareEachHostRoundWithItsFloorRound) {
  // The medians' ratio, and the range of the ratios of each pair (not of
  // the host's best against the floor's worst).
  PairedSummary s = summarizePairs({100, 200, 400}, {90, 100, 400});
  EXPECT_DOUBLE_EQ(s.floorMedian, 200);
  EXPECT_DOUBLE_EQ(s.hostMedian, 100);
  EXPECT_DOUBLE_EQ(s.ratio, 0.5);
  // The pairs give 90/100, 100/200 and 400/400, so the range is 0.5 to 1.0.
  EXPECT_DOUBLE_EQ(s.ratioMin, 0.5);
  EXPECT_DOUBLE_EQ(s.ratioMax, 1.0);

  // A floor round of 0 gives no pair ratio; an empty floor no ratio at all.
  s = summarizePairs({0, 100}, {50, 80});
  // Only 80/100 is left as a pair.
  EXPECT_DOUBLE_EQ(s.ratioMin, 0.8);
  EXPECT_DOUBLE_EQ(s.ratioMax, 0.8);
  s = summarizePairs({}, {});
  EXPECT_DOUBLE_EQ(s.ratio, 0);
}

TEST(ProcessInfo, ResidentSizeFromStatus) {
  // VmHWM stands first with another number, so the row must be picked by its label.
  EXPECT_EQ(residentKiBFromStatus("Name:\tquayhost\nVmHWM:\t  9999 kB\n"
                                  "VmRSS:\t   12345 kB\nRssAnon:\t 1 kB\n"),
            12345);
  // A missing row gives -1, which no real size can be.
  EXPECT_EQ(residentKiBFromStatus("Name:\tzombie\n"), -1);
}

TEST(ProcessInfo, SyscallCountFromStraceSummary) {
  const std::string withErrors =
      "% time     seconds  usecs/call     calls    errors syscall\n"
      "------ ----------- ----------- --------- --------- ----------------\n"
      "100.00    0.012345           1     16054        12 epoll_ctl\n"
      "------ ----------- ----------- --------- --------- ----------------\n"
      "100.00    0.012345           1     16054        12 total\n";
  const std::string withoutErrors =
      "% time     seconds  usecs/call     calls    errors syscall\n"
      "------ ----------- ----------- --------- --------- ----------------\n"
      " 60.00    0.000300           3       100           epoll_wait\n"
      " 40.00    0.000200           2        77           epoll_ctl\n"
      "------ ----------- ----------- --------- --------- ----------------\n"
      "100.00    0.000500           2       177           total\n";
  EXPECT_EQ(syscallCountFromSummary(withErrors, "epoll_ctl"), 16054);
  // The errors column is blank here, so the row has one field fewer, yet the calls are still read
  // from the fourth. The total of 177 differs from 77, which shows that the right row was used.
  EXPECT_EQ(syscallCountFromSummary(withoutErrors, "epoll_ctl"), 77);
  // A readable table without the call means 0; text that is no table means -1.
  EXPECT_EQ(syscallCountFromSummary(withoutErrors, "recvfrom"), 0);
  EXPECT_EQ(syscallCountFromSummary("strace: attach: ptrace(PTRACE_SEIZE, 1): "
                                    "Operation not permitted\n",
                                    "epoll_ctl"),
            -1);
}

}  // namespace
}  // namespace quaybench
