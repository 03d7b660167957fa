#pragma once
// Counts this thread's heap allocations, and looks into freed blocks for a marker, while a
// test watches.
#include <cstddef>

namespace test_alloc {
std::size_t count();
// From now on, counts freed blocks that still hold the marker (static text), until unwatch.
void watch_frees(const char* marker);
std::size_t unwatch();
}  // namespace test_alloc
