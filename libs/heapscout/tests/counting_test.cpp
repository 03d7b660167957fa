// The counting allocator, linked into this program as its global allocator, and the
// process's usage.
#include <heapscout/alloc.hpp>
#include <heapscout/usage.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace ha = heapscout::alloc;

// The optimizer may drop a new/delete pair whose block nobody looks at; handing the pointer
// to an opaque asm makes the allocation observable, so the counters see it in every build.
template <class T>
T* observed(T* block) {
  asm volatile("" : : "r"(block) : "memory");
  return block;
}

TEST(CountingAllocator, GlobalNewAndDeleteAreCounted) {
  EXPECT_TRUE(ha::COUNTERS.installed.load());
  const auto before = ha::thread_counts();
  const std::int64_t live = ha::COUNTERS.live.load();
  auto* block = observed(new std::uint8_t[1000]);
  EXPECT_EQ(ha::thread_counts().allocs, before.allocs + 1);
  EXPECT_GE(ha::thread_counts().bytes, before.bytes + 1000);
  EXPECT_GE(ha::COUNTERS.live.load(), live + 1000);
  EXPECT_GE(ha::COUNTERS.peak.load(), ha::COUNTERS.live.load());
  delete[] observed(block);
  EXPECT_EQ(ha::COUNTERS.live.load(), live);
  // Over-aligned and sized forms free what they counted.
  struct alignas(64) Wide {
    char bytes[200];
  };
  const auto mid = ha::thread_counts();
  auto wide = std::make_unique<Wide>();
  observed(wide.get());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.get()) % 64, 0u);
  EXPECT_EQ(ha::thread_counts().allocs, mid.allocs + 1);
  EXPECT_GE(ha::COUNTERS.live.load(), live + 200);
  observed(wide.get());
  wide.reset();
  EXPECT_EQ(ha::COUNTERS.live.load(), live);
}

TEST(CountingAllocator, DirectCallsCountSizesTagsAndBigBlocks) {
  const std::int64_t live = ha::COUNTERS.live.load();
  const std::uint64_t allocs = ha::COUNTERS.allocs.load();
  ha::set_tag(3);
  const std::int64_t tag3 = ha::COUNTERS.tag_net[3].load();
  void* p = ha::Counting::allocate(100, 8);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ha::COUNTERS.live.load(), live + 100);
  EXPECT_EQ(ha::COUNTERS.tag_net[3].load(), tag3 + 100);
  // A larger alignment than 16 moves the block and counts one allocation.
  std::memset(p, 7, 100);
  void* q = ha::Counting::reallocate(p, 100, 64, 300);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % 64, 0u);
  EXPECT_EQ(static_cast<unsigned char*>(q)[99], 7);
  EXPECT_EQ(ha::COUNTERS.live.load(), live + 300);
  EXPECT_EQ(ha::COUNTERS.allocs.load(), allocs + 2);
  ha::Counting::free(q, 300);
  EXPECT_EQ(ha::COUNTERS.tag_net[3].load(), tag3);
  ha::set_tag(0);

  void* z = ha::Counting::allocate_zeroed(64, 32);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(z)[63], 0);
  ha::Counting::free(z, 64);

  const std::int64_t big = ha::COUNTERS.big_blocks.load();
  void* huge = ha::Counting::allocate(ha::BIG_BLOCK, 16);
  ASSERT_NE(huge, nullptr);
  EXPECT_EQ(ha::COUNTERS.big_blocks.load(), big + 1);
  EXPECT_GE(ha::COUNTERS.largest.load(), ha::BIG_BLOCK);
  ha::Counting::free(huge, ha::BIG_BLOCK);
  EXPECT_EQ(ha::COUNTERS.big_blocks.load(), big);
  EXPECT_EQ(ha::COUNTERS.live.load(), live);
  // An impossible alignment fails and counts nothing.
  EXPECT_EQ(ha::Counting::allocate(8, std::size_t{1} << 32), nullptr);
  EXPECT_EQ(ha::COUNTERS.live.load(), live);
}

TEST(CountingAllocator, ThreadCountsArePerThread) {
  const auto mine = ha::thread_counts();
  std::uint64_t start = 0, theirs = 0;
  std::thread([&] {
    start = ha::thread_counts().allocs;
    auto v = std::make_unique<std::vector<int>>(10);
    theirs = ha::thread_counts().allocs - start;
  }).join();
  EXPECT_GE(theirs, 2u);
  EXPECT_LT(start, mine.allocs);  // a new thread counts from its own start
}

TEST(ProcessUsage, TheTestProcessHasMemoryAndDescriptors) {
  const auto u = heapscout::usage();
  ASSERT_TRUE(u.footprint);
  ASSERT_TRUE(u.resident);
  ASSERT_TRUE(u.peak);
  EXPECT_GT(*u.resident, 0u);
  EXPECT_GE(*u.peak, *u.resident);
  ASSERT_TRUE(u.open_fds);
  EXPECT_GE(*u.open_fds, 3u);  // standard input, output and error
  EXPECT_EQ(heapscout::open_fds(-1), std::nullopt);
}

}  // namespace

namespace {

// Memory by owner: the mapping kinds in their order, then the parts of the heap.
TEST(ProcessUsage, OwnersListTheMappingKindsThenThePartsOfTheHeap) {
  heapscout::report_owner("GPU memory", [] { return std::uint64_t{3} << 20; });
  const auto owners = heapscout::owners();
  ASSERT_GE(owners.size(), 9u);
  std::vector<std::string> names;
  for (const auto& o : owners) names.push_back(o.name);
  EXPECT_EQ(std::vector(names.begin(), names.begin() + 9),
            (std::vector<std::string>{"heap", "compiled code", "code", "GPU driver", "files", "shared", "stack",
                                      "allocations", "GPU memory"}));
  EXPECT_GT(owners[0].bytes, 0u);
  EXPECT_TRUE(owners[7].part_of_heap);
  EXPECT_EQ(owners[8].bytes, std::uint64_t{3} << 20);
  heapscout::report_owner("GPU memory", [] { return std::uint64_t{5} << 20; });
  EXPECT_EQ(heapscout::owners().back().bytes, std::uint64_t{5} << 20) << "a name reported again replaces itself";
}

TEST(ProcessUsage, TheOwnersLineNamesThePartsOfTheHeapInside) {
  const std::vector<heapscout::Owner> owners = {
      {"heap", 120u << 20, 40, false},      {"compiled code", 20u << 20, 1315, false},
      {"code", 31u << 20, 300, false},      {"GPU driver", 54u << 20, 6, false},
      {"files", 9u << 20, 50, false},
      {"shared", 5u << 20, 3, false},       {"stack", 1u << 19, 1, false},
      {"allocations", 40u << 20, 0, true}, {"GPU memory", 30u << 20, 0, true},
  };
  EXPECT_EQ(heapscout::owners_text(owners),
            "heap 120 MB (allocations 40 MB, GPU memory 30 MB) · compiled code 20 MB in 1315 maps · code 31 MB · "
            "GPU driver 54 MB · files 9 MB · shared 5 MB · stack 0 MB");
  EXPECT_EQ(heapscout::owners_text({}), "");
}

}  // namespace
