// Runtime checks of the contracts headers state as `REQUIRES:`. In the
// sanitizer build (QUAYPORT_CHECKS, set with QUAY_SANITIZE: the default
// preset, the tests and the fuzz targets) a broken contract stops the process
// at once with the condition and its place, where the sanitizers would only
// see its effects later, if at all. In the release builds a check costs
// nothing and its condition is not evaluated.
#ifndef QUAYPORT_BASE_REQUIRE_H_
#define QUAYPORT_BASE_REQUIRE_H_

#include <cstdio>
#include <cstdlib>

namespace quayport {

[[noreturn]] inline void requireFailed(const char* condition, const char* file,
                                       int line) {
  std::fprintf(stderr, "%s:%d: REQUIRES broken: %s\n", file, line, condition);
  std::abort();
}

}  // namespace quayport

#if defined(QUAYPORT_CHECKS)
#define QUAYPORT_REQUIRE(condition)   \
  ((condition) ? static_cast<void>(0) \
               : ::quayport::requireFailed(#condition, __FILE__, __LINE__))
#else
#define QUAYPORT_REQUIRE(condition) static_cast<void>(0)
#endif

#endif  // QUAYPORT_BASE_REQUIRE_H_
