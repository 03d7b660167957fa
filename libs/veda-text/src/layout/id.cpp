#include <rivi_rodu/layout/id.hpp>

#include <algorithm>
#include <vector>

namespace rivi_rodu::layout::id {

std::atomic<std::uint64_t>& next() {
  static std::atomic<std::uint64_t> counter{1};
  return counter;
}

std::uint64_t LayoutIds::stamp(std::uintptr_t address) {
  if (ids.size() >= 8192 && !ids.contains(address)) {
    std::vector<std::uint64_t> all;
    all.reserve(ids.size());
    for (const auto& [a, v] : ids) all.push_back(v);
    std::sort(all.begin(), all.end());
    const std::uint64_t median = all[all.size() / 2];
    std::erase_if(ids, [median](const auto& kv) { return kv.second < median; });
  }
  const std::uint64_t v = next().fetch_add(1, std::memory_order_relaxed);
  ids[address] = v;
  return v;
}

}  // namespace rivi_rodu::layout::id
