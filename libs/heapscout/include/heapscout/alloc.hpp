#pragma once
// The counting allocator's counters. The global allocation functions that feed them come
// from the heapscout_alloc object library, which only the program and its tests link.
#include <array>
#include <atomic>
#include <cstdint>

namespace heapscout::alloc {

inline constexpr std::uint64_t BIG_BLOCK = std::uint64_t{1} << 26;  // 64 MiB
inline constexpr std::size_t TAGS = 16;

// Relaxed statistics; consistent only while the program is quiet.
struct Counters {
  std::atomic<std::int64_t> live{0};
  std::atomic<std::int64_t> peak{0};
  std::atomic<std::uint64_t> allocs{0};
  std::atomic<std::uint64_t> largest{0};
  std::atomic<std::int64_t> big_live{0};
  std::atomic<std::int64_t> big_blocks{0};
  std::array<std::atomic<std::int64_t>, TAGS> tag_net{};
  std::atomic<bool> installed{false};
};
// Constant-initialised, so allocations before main count.
extern Counters COUNTERS;

// This thread's allocations and bytes allocated.
struct ThreadCounts {
  std::uint64_t allocs = 0;
  std::uint64_t bytes = 0;
};
ThreadCounts thread_counts();
// The tag this thread's allocations count under, 0 to 15; another value stops the program.
void set_tag(std::uint32_t tag);
std::uint32_t tag();

// The allocator itself, for the global functions and for tests.
struct Counting {
  // Nothing on failure; counts only what succeeds.
  static void* allocate(std::size_t size, std::size_t align);
  static void* allocate_zeroed(std::size_t size, std::size_t align);
  static void free(void* block, std::size_t size);
  static void* reallocate(void* block, std::size_t old_size, std::size_t align, std::size_t new_size);
  // The global functions' forms: blocks count their usable size, so a delete that does not
  // know the size frees exactly what its allocation counted.
  static void* allocate_usable(std::size_t size, std::size_t align);
  static void free_usable(void* block);
};

}  // namespace heapscout::alloc
