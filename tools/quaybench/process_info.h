// What quaybench reads about the processes it measures, and the summary that
// `strace -c` writes.
#ifndef QUAYPORT_TOOLS_QUAYBENCH_PROCESS_INFO_H_
#define QUAYPORT_TOOLS_QUAYBENCH_PROCESS_INFO_H_

#include <cstdint>
#include <string>

namespace quaybench {

// VmRSS of process `pid` in KiB, or -1 when it cannot be read.
long residentKiB(long pid);

// The VmRSS value in KiB from the text of /proc/PID/status, or -1.
long residentKiBFromStatus(const std::string& statusText);

// The count that libquaymalloccount.so keeps in `path`, or -1.
int64_t readAllocationCount(const std::string& path);

// The number of calls of `syscall` in the summary table `strace -c` wrote:
// 0 when the table has no row for it, -1 when `text` holds no table at all.
long syscallCountFromSummary(const std::string& text,
                             const std::string& syscall);

}  // namespace quaybench

#endif  // QUAYPORT_TOOLS_QUAYBENCH_PROCESS_INFO_H_
