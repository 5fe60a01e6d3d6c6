// quayfloor: the least a server can do for Quayport's request pattern, so
// that the benchmark has a floor to measure the plugin against. See kUsage
// (tools/floor/options.cpp).
#include <cstdio>
#include <string>

#include "tools/floor/options.h"

int main(int argc, char** argv) {
  quayfloor::Options options;
  std::string error;
  if (!quayfloor::parseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "quayfloor: %s (try --help)\n", error.c_str());
    return quayfloor::kExitUsage;
  }
  if (options.help) {
    std::fputs(quayfloor::kUsage, stdout);
    return quayfloor::kExitOk;
  }
  return quayfloor::serve(options);
}
