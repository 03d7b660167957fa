#pragma once
// Counts this thread's heap allocations while a test watches.
#include <cstddef>

namespace test_alloc {
std::size_t count();
}
