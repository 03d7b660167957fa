#pragma once
// Which tracked values a piece of view-building code read, per thread, with versions.
#include <cstdint>
#include <utility>
#include <vector>

namespace zevo_zovi::tracked {

// Opens a read set.
void begin();
// Closes the innermost read set: its ids, ascending and unique, each with its version.
std::vector<std::pair<std::uint32_t, std::uint64_t>> end();
// The id's version; 0 for an id never versioned.
std::uint64_t version(std::uint32_t id);
// The nesting depth of open read sets on this thread.
std::uint32_t recording();

}  // namespace zevo_zovi::tracked
