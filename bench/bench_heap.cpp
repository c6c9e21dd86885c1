// Counts the bytes the process holds on the heap, and the most it held since the last reset.
// The allocator entry points are replaced for the whole process (the library's operator new,
// the task and string allocators and the standard containers all end here), forwarding to the
// C library's own allocator.
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "bench_support.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<size_t> in_use{0};
std::atomic<size_t> peak{0};

void Added(void* block) {
  if (block == nullptr) return;
  const size_t now = in_use.fetch_add(malloc_usable_size(block), std::memory_order_relaxed) +
                     malloc_usable_size(block);
  size_t seen = peak.load(std::memory_order_relaxed);
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

void Removed(void* block) {
  if (block != nullptr) in_use.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  void* block = __libc_malloc(size);
  Added(block);
  return block;
}

void* calloc(size_t count, size_t size) {
  void* block = __libc_calloc(count, size);
  Added(block);
  return block;
}

void* realloc(void* block, size_t size) {
  Removed(block);
  void* moved = __libc_realloc(block, size);
  // A failed realloc keeps the old block.
  Added(moved == nullptr && size != 0 ? block : moved);
  return moved;
}

void free(void* block) {
  Removed(block);
  __libc_free(block);
}

void* memalign(size_t alignment, size_t size) {
  void* block = __libc_memalign(alignment, size);
  Added(block);
  return block;
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
  void* block = memalign(alignment, size);
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}

void* valloc(size_t size) { return memalign(4096, size); }

void* pvalloc(size_t size) { return memalign(4096, (size + 4095) & ~size_t{4095}); }

}  // extern "C"

namespace bench {

size_t HeapInUse() { return in_use.load(std::memory_order_relaxed); }
size_t HeapPeak() { return peak.load(std::memory_order_relaxed); }
void ResetHeapPeak() { peak.store(in_use.load(std::memory_order_relaxed)); }

}  // namespace bench
