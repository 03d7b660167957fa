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

// The full-layout cache: entries packed in one array, found through an open-addressed index
// under a multiplicative hash, so a look-up is one probe and a sweep reads memory in order.
// Erasing moves the last entry into the gap: `erase(it)` answers the same position, which
// now holds the next entry to visit. Inserting may move every entry.
class LayoutTable {
 public:
  using key_type = std::uint64_t;
  using mapped_type = Entry<SharedLayout>;
  using value_type = std::pair<std::uint64_t, mapped_type>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  iterator find(std::uint64_t key);
  const_iterator find(std::uint64_t key) const;
  bool contains(std::uint64_t key) const { return position(key) != NONE; }
  std::pair<iterator, bool> try_emplace(std::uint64_t key);
  mapped_type& operator[](std::uint64_t key) { return try_emplace(key).first->second; }
  iterator erase(iterator it);
  std::size_t erase(std::uint64_t key);
  void clear();

 private:
  static constexpr std::uint32_t NONE = 0xFFFFFFFFu;
  // An index cell: the entry's position and the key's high half, which spares most misses a
  // read of the entry.
  struct Cell {
    std::uint32_t at = NONE;
    std::uint32_t tag = 0;
  };
  std::vector<value_type> items_;
  std::vector<Cell> cells_;
  std::uint32_t shift_ = 64;

  std::size_t home(std::uint64_t key) const { return (key * 0x9E3779B97F4A7C15ull) >> shift_; }
  std::size_t cell_of(std::uint64_t key) const;  // the cell naming the key, or cells_.size()
  std::uint32_t position(std::uint64_t key) const;
  void grow();
};

// Trims a cache to a budget over its old entries (age above 1): the youngest stay while the
// budget lasts, entries of the boundary age stay while they fit, older ones go. Answers how
// many entries went; `erased(key, entry)` hears of each just before it goes.
template <class C, class Erased>
std::size_t evict_to(C& cache, std::uint32_t commit, std::uint64_t budget, Erased&& erased) {
  const auto age = [commit](const auto& e) { return static_cast<std::uint32_t>(commit - e.commit); };
  std::uint64_t total = 0;
  for (const auto& [k, e] : cache) {
    if (age(e) > 1) total += e.cost;
  }
  if (total <= budget) return 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> old;
  for (const auto& [k, e] : cache) {
    if (age(e) > 1) old.emplace_back(age(e), e.cost);
  }
  // The threshold is the youngest age whose older entries alone cost less than the excess,
  // so only the ages that go are taken off the heap, oldest first.
  const std::uint64_t excess = total - budget;
  const auto younger = [](const auto& x, const auto& y) { return x.first < y.first; };
  std::make_heap(old.begin(), old.end(), younger);
  std::uint32_t threshold = 0;
  std::uint64_t above = 0, spent = 0;
  while (!old.empty() && above < excess) {
    const std::uint32_t a = old.front().first;
    std::uint64_t group = 0;
    while (!old.empty() && old.front().first == a) {
      group += old.front().second;
      std::pop_heap(old.begin(), old.end(), younger);
      old.pop_back();
    }
    threshold = a;
    spent = total - above - group;
    above += group;
  }
  std::uint64_t allowance = budget - spent;
  std::size_t gone = 0;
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
      erased(it->first, it->second);
      it = cache.erase(it);
      ++gone;
    }
  }
  return gone;
}

template <class C>
std::size_t evict_to(C& cache, std::uint32_t commit, std::uint64_t budget) {
  return evict_to(cache, commit, budget, [](std::uint64_t, const auto&) {});
}

}  // namespace rivi_rodu::layout::cache
