// Run under libquaymalloccount.so (see tests/tools/CMakeLists.txt): makes one
// allocation of each kind the counter catches, and one call it must not
// count, and checks that the shared count moved by exactly that much.
// Built without sanitizers, whose runtime would own malloc. Exit status 0
// when every case holds, 1 otherwise (each failure printed).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

int counterFd = -1;

// Reads the count without allocating (no stream, no string).
int64_t currentCount() {
  int64_t count = -1;
  if (pread(counterFd, &count, sizeof count, 0) != sizeof count) return -1;
  return count;
}

// Keeps the compiler from pairing and removing an allocation and its free.
void* volatile sink;

struct Case {
  const char* name;
  int64_t expected;
  void (*run)();
};

void* held = nullptr;  // the block that realloc and free work on

const Case kCases[] = {
    {"malloc", 1, [] { sink = held = std::malloc(24); }},
    {"realloc", 1, [] { sink = held = std::realloc(held, 4096); }},
    {"free", 0, [] { std::free(held); }},
    {"calloc", 1, [] { sink = std::calloc(3, 8); }},
    {"operator new", 1, [] { sink = ::operator new(40); }},
    {"new[]", 1, [] { sink = new char[40]; }},
    {"posix_memalign", 1,
     [] {
       void* block = nullptr;
       if (posix_memalign(&block, 64, 100) == 0) sink = block;
     }},
    {"aligned_alloc", 1, [] { sink = std::aligned_alloc(64, 128); }},
    {"no allocation", 0, [] { sink = nullptr; }},
};

}  // namespace

int main() {
  const char* path = std::getenv("QUAY_MALLOC_COUNT");
  counterFd = path != nullptr ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (currentCount() < 0) {
    std::fprintf(stderr,
                 "malloc_count_probe: no counter file (is the "
                 "library preloaded and QUAY_MALLOC_COUNT set?)\n");
    return 1;
  }
  int failures = 0;
  for (const Case& c : kCases) {
    int64_t before = currentCount();
    c.run();
    int64_t counted = currentCount() - before;
    if (counted != c.expected) {
      std::fprintf(stderr,
                   "malloc_count_probe: %s counted %lld, expected %lld\n",
                   c.name, static_cast<long long>(counted),
                   static_cast<long long>(c.expected));
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
