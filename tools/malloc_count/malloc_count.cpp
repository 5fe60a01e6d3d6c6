// libquaymalloccount.so: counts a process's heap allocations for the
// benchmark, loaded with LD_PRELOAD.
//
//   QUAY_MALLOC_COUNT=/tmp/count LD_PRELOAD=.../libquaymalloccount.so prog
//
// At load it creates the file named by QUAY_MALLOC_COUNT (8 bytes) and maps it
// shared; every malloc, calloc, realloc, aligned allocation (operator new
// ends in malloc) then adds one to the 64-bit count in it, which another
// process reads from the file at any time. Without the variable it counts
// nothing. The work is handed to glibc's own entry points, so nothing here
// allocates.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// glibc's own allocator entry points, under its reserved names.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

std::atomic<uint64_t>* counter = nullptr;

void countOne() {
  if (counter != nullptr) counter->fetch_add(1, std::memory_order_relaxed);
}

__attribute__((constructor)) void mapCounter() {
  const char* path = std::getenv("QUAY_MALLOC_COUNT");
  if (path == nullptr || *path == '\0') return;
  int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (ftruncate(fd, sizeof(uint64_t)) == 0) {
    void* mapped = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE,
                        MAP_SHARED, fd, 0);
    if (mapped != MAP_FAILED)
      counter = static_cast<std::atomic<uint64_t>*>(mapped);
  }
  close(fd);
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  countOne();
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  countOne();
  return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
  countOne();
  return __libc_realloc(block, size);
}

void free(void* block) { __libc_free(block); }

void* memalign(size_t alignment, size_t size) {
  countOne();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  return memalign(alignment, size);
}

int posix_memalign(void** block, size_t alignment, size_t size) {
  void* got = memalign(alignment, size);
  if (got == nullptr) return ENOMEM;
  *block = got;
  return 0;
}

}  // extern "C"
