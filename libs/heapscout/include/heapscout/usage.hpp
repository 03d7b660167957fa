#pragma once
// What the process uses: memory footprint, its peak, resident size and open descriptors, and
// its resident memory by owner.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace heapscout {

struct Usage {
  std::optional<std::uint64_t> footprint;  // bytes
  std::optional<std::uint64_t> peak;       // lifetime peak footprint, bytes
  std::optional<std::uint64_t> resident;   // bytes
  std::optional<std::uint32_t> open_fds;
};

Usage usage();
std::optional<std::uint32_t> open_fds(std::int32_t pid);

// Who holds memory: a kind of mapping of the process ("heap", "compiled code", "code", "GPU
// driver", "files", "shared", "stack") with its resident bytes and mapping count, or a part of
// the heap that its owner counts itself ("allocations" of the counting allocator, or one
// reported with report_owner, such as the GPU's device memory), with mappings 0.
struct Owner {
  std::string name;
  std::uint64_t bytes = 0;
  std::uint32_t mappings = 0;
  bool part_of_heap = false;
  bool operator==(const Owner&) const = default;
};
// Every owner, the mapping kinds first in a fixed order, then the parts of the heap in the
// order they were reported; empty when the mappings cannot be read.
std::vector<Owner> owners();
// Adds a part of the heap that its owner counts (the bytes asked for at each reading).
void report_owner(std::string name, std::function<std::uint64_t()> bytes);
// One line for developers: "heap 120 MB (allocations 40 MB, GPU memory 30 MB) · compiled
// code 20 MB in 1315 maps · code 31 MB · GPU driver 54 MB · files 9 MB · shared 5 MB · stack 0 MB".
std::string owners_text(const std::vector<Owner>& owners);

}  // namespace heapscout
