#pragma once
// What the process uses: memory footprint, its peak, resident size and open descriptors.
#include <cstdint>
#include <optional>

namespace heapscout {

struct Usage {
  std::optional<std::uint64_t> footprint;  // bytes
  std::optional<std::uint64_t> peak;       // lifetime peak footprint, bytes
  std::optional<std::uint64_t> resident;   // bytes
  std::optional<std::uint32_t> open_fds;
};

Usage usage();
std::optional<std::uint32_t> open_fds(std::int32_t pid);

}  // namespace heapscout
