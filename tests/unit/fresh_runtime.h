// A runtime of its own for a test: made when the fixture is, destroyed with
// it, so that no test sees what another left and none restores state by
// hand. A test that starts the plugin gets its runtime from beginPlugin
// instead.
#ifndef QUAYPORT_TESTS_UNIT_FRESH_RUNTIME_H_
#define QUAYPORT_TESTS_UNIT_FRESH_RUNTIME_H_

#include "plugin/runtime.h"

namespace quayport {

class FreshRuntime {
 public:
  FreshRuntime() { startRuntime(); }
  ~FreshRuntime() { endRuntime(); }
  FreshRuntime(const FreshRuntime&) = delete;
  FreshRuntime& operator=(const FreshRuntime&) = delete;

  // What a test sets up that plugin/ would have read or made.
  Settings& settings() { return runtime().writableSettings(); }
  ResourceLimits& limits() { return settings().limits; }
};

}  // namespace quayport

#endif  // QUAYPORT_TESTS_UNIT_FRESH_RUNTIME_H_
