#pragma once
// The records of the text system's layout caches.
#include <rivi_rodu/records.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rivi_rodu::layout::cache {

// A cached item with its owner id, last commit, cost in bytes and preparation pass.
template <class T>
struct Entry {
  T value;
  std::uint64_t id = 0;
  std::uint32_t commit = 0;
  std::uint32_t cost = 0;
  std::uint32_t pass = 0;
  bool mapped = false;  // the text system's shape-key table names this entry (full layouts only)
};

// A layout of elided text and two byte offsets its producer records.
struct CachedElision {
  SharedLayout layout;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
};

// 64 × bytes + 2048, saturating.
inline std::uint32_t layout_cost(std::uint64_t bytes) {
  const std::uint64_t c = 64 * bytes + 2048;
  return c > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(c);
}

// The budget of each cache beyond what the last two commits used.
inline constexpr std::uint64_t COMMIT_BUDGET = 3u << 20;
// The budget text preparation keeps prepared layouts within.
inline constexpr std::uint64_t PREPARED_BUDGET = 1u << 20;

// The thread's preparation pass counter (PASS); 0 means not prepared.
std::uint32_t& pass();
// The next pass, skipping 0, stored in `pass()`.
std::uint32_t next_pass();

template <class T>
using Map = std::unordered_map<std::uint64_t, Entry<T>>;

// Trims a cache to a budget over its old entries (age above 1): the youngest stay while the
// budget lasts, entries of the boundary age stay while they fit, older ones go. Answers how
// many entries went.
template <class T>
std::size_t evict_to(Map<T>& cache, std::uint32_t commit, std::uint64_t budget) {
  const auto age = [commit](const Entry<T>& e) { return static_cast<std::uint32_t>(commit - e.commit); };
  std::uint64_t total = 0;
  for (const auto& [k, e] : cache) {
    if (age(e) > 1) total += e.cost;
  }
  if (total <= budget) return 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> old;
  for (const auto& [k, e] : cache) {
    if (age(e) > 1) old.emplace_back(age(e), e.cost);
  }
  std::sort(old.begin(), old.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::uint32_t threshold = old.front().first;
  std::uint64_t running = 0, spent = 0;
  for (const auto& [a, c] : old) {
    if (a != threshold) {
      threshold = a;
      spent = running;
    }
    running += c;
    if (running > budget) break;
  }
  std::uint64_t allowance = budget - spent;
  std::size_t erased = 0;
  for (auto it = cache.begin(); it != cache.end();) {
    const std::uint32_t a = age(it->second);
    bool keep = a < threshold || a <= 1;
    if (!keep && a == threshold && it->second.cost <= allowance) {
      allowance -= it->second.cost;
      keep = true;
    }
    if (keep) {
      ++it;
    } else {
      it = cache.erase(it);
      ++erased;
    }
  }
  return erased;
}

}  // namespace rivi_rodu::layout::cache
