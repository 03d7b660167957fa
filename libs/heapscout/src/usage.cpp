#include <heapscout/usage.hpp>

#include <platform/process.hpp>

namespace heapscout {

Usage usage() {
  const auto memory = platform::process::memory();
  return Usage{memory.footprint, memory.peak, memory.resident, open_fds(platform::process::current_pid())};
}

std::optional<std::uint32_t> open_fds(std::int32_t pid) { return platform::process::open_fds(pid); }

}  // namespace heapscout
