#pragma once
// Stable numeric identities of shaped layouts, so painting recognises a layout across
// frames; ids come from one process-wide counter.
#include <atomic>
#include <cstdint>
#include <unordered_map>

namespace rivi_rodu::layout::id {

// The next id to hand out; starts at 1.
std::atomic<std::uint64_t>& next();

struct LayoutIds {
  // A new id for the layout at this address; at 8,192 entries a new address first drops
  // every id below the median.
  std::uint64_t stamp(std::uintptr_t address);
  std::unordered_map<std::uintptr_t, std::uint64_t> ids;
};

}  // namespace rivi_rodu::layout::id
