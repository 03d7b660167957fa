#include <heapscout/alloc.hpp>

#include <base/panic.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace heapscout::alloc {

constinit Counters COUNTERS;

namespace {

// Plain thread-locals, trivially constructible, so the allocator never allocates for them.
thread_local std::uint64_t THREAD_ALLOCS = 0;
thread_local std::uint64_t THREAD_BYTES = 0;
thread_local std::uint32_t TAG = 0;

template <class T>
void atomic_max(std::atomic<T>& a, T v) {
  T seen = a.load(std::memory_order_relaxed);
  while (seen < v && !a.compare_exchange_weak(seen, v, std::memory_order_relaxed)) {
  }
}

void grow(std::size_t size) {
  const auto s = static_cast<std::int64_t>(size);
  const std::int64_t live = COUNTERS.live.fetch_add(s, std::memory_order_relaxed) + s;
  atomic_max(COUNTERS.peak, live);
  atomic_max(COUNTERS.largest, static_cast<std::uint64_t>(size));
  if (size >= BIG_BLOCK) {
    COUNTERS.big_live.fetch_add(s, std::memory_order_relaxed);
    COUNTERS.big_blocks.fetch_add(1, std::memory_order_relaxed);
  }
  COUNTERS.tag_net[TAG].fetch_add(s, std::memory_order_relaxed);
}

void shrink(std::size_t size) {
  const auto s = static_cast<std::int64_t>(size);
  COUNTERS.live.fetch_sub(s, std::memory_order_relaxed);
  if (size >= BIG_BLOCK) {
    COUNTERS.big_live.fetch_sub(s, std::memory_order_relaxed);
    COUNTERS.big_blocks.fetch_sub(1, std::memory_order_relaxed);
  }
  COUNTERS.tag_net[TAG].fetch_sub(s, std::memory_order_relaxed);
}

void count(std::size_t size) {
  COUNTERS.allocs.fetch_add(1, std::memory_order_relaxed);
  ++THREAD_ALLOCS;
  THREAD_BYTES += size;
}

bool plain(std::size_t size, std::size_t align) { return align <= 16 && align <= size; }

void* raw(std::size_t size, std::size_t align) {
  if (plain(size, align)) return std::malloc(size);
  if (align > (std::size_t{1} << 31)) return nullptr;
  void* p = nullptr;
  if (::posix_memalign(&p, std::max<std::size_t>(align, sizeof(void*)), size) != 0) return nullptr;
  return p;
}

}  // namespace

ThreadCounts thread_counts() { return {THREAD_ALLOCS, THREAD_BYTES}; }

void set_tag(std::uint32_t tag) {
  if (tag >= TAGS) base::panic("allocation tag outside 0..15");
  TAG = tag;
}
std::uint32_t tag() { return TAG; }

void* Counting::allocate(std::size_t size, std::size_t align) {
  COUNTERS.installed.store(true, std::memory_order_relaxed);
  void* p = raw(size, align);
  if (p == nullptr) return nullptr;
  count(size);
  grow(size);
  return p;
}

void* Counting::allocate_zeroed(std::size_t size, std::size_t align) {
  COUNTERS.installed.store(true, std::memory_order_relaxed);
  void* p = plain(size, align) ? std::calloc(1, size) : raw(size, align);
  if (p == nullptr) return nullptr;
  if (!plain(size, align)) std::memset(p, 0, size);
  count(size);
  grow(size);
  return p;
}

void Counting::free(void* block, std::size_t size) {
  if (block == nullptr) return;
  std::free(block);
  shrink(size);
}

void* Counting::reallocate(void* block, std::size_t old_size, std::size_t align, std::size_t new_size) {
  void* p = nullptr;
  if (plain(new_size, align)) {
    p = std::realloc(block, new_size);
    if (p == nullptr) return nullptr;
  } else {
    p = raw(new_size, align);
    if (p == nullptr) return nullptr;
    std::memcpy(p, block, std::min(old_size, new_size));
    std::free(block);
  }
  count(new_size);
  shrink(old_size);
  grow(new_size);
  return p;
}

void* Counting::allocate_usable(std::size_t size, std::size_t align) {
  COUNTERS.installed.store(true, std::memory_order_relaxed);
  void* p = raw(size, align);
  if (p == nullptr) return nullptr;
  const std::size_t usable = ::malloc_usable_size(p);
  count(usable);
  grow(usable);
  return p;
}

void Counting::free_usable(void* block) {
  if (block == nullptr) return;
  const std::size_t usable = ::malloc_usable_size(block);
  std::free(block);
  shrink(usable);
}

}  // namespace heapscout::alloc
