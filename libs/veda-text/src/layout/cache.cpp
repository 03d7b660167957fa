#include <rivi_rodu/layout/cache.hpp>

namespace rivi_rodu::layout::cache {

std::uint32_t& pass() {
  thread_local std::uint32_t value = 0;
  return value;
}

std::uint32_t next_pass() {
  std::uint32_t& p = pass();
  p = p + 1 == 0 ? 1 : p + 1;
  return p;
}

}  // namespace rivi_rodu::layout::cache

namespace rivi_rodu::layout::cache {

std::size_t LayoutTable::cell_of(std::uint64_t key) const {
  if (cells_.empty()) return 0;
  const std::size_t mask = cells_.size() - 1;
  const auto tag = static_cast<std::uint32_t>(key >> 32);
  for (std::size_t h = home(key);; h = (h + 1) & mask) {
    const Cell c = cells_[h];
    if (c.at == NONE) return cells_.size();
    if (c.tag == tag && items_[c.at].first == key) return h;
  }
}

std::uint32_t LayoutTable::position(std::uint64_t key) const {
  const std::size_t h = cell_of(key);
  return h < cells_.size() ? cells_[h].at : NONE;
}

LayoutTable::iterator LayoutTable::find(std::uint64_t key) {
  const std::uint32_t at = position(key);
  return at == NONE ? items_.end() : items_.begin() + at;
}

LayoutTable::const_iterator LayoutTable::find(std::uint64_t key) const {
  const std::uint32_t at = position(key);
  return at == NONE ? items_.end() : items_.begin() + at;
}

void LayoutTable::grow() {
  // At most half the cells in use, so probes stay short.
  std::size_t n = cells_.empty() ? 16 : cells_.size() * 2;
  while (n < 2 * (items_.size() + 1)) n *= 2;
  cells_.assign(n, Cell{});
  shift_ = 64;
  for (std::size_t m = n; m > 1; m >>= 1) --shift_;
  const std::size_t mask = n - 1;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    std::size_t h = home(items_[i].first);
    while (cells_[h].at != NONE) h = (h + 1) & mask;
    cells_[h] = {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(items_[i].first >> 32)};
  }
}

std::pair<LayoutTable::iterator, bool> LayoutTable::try_emplace(std::uint64_t key) {
  if (const std::uint32_t at = position(key); at != NONE) return {items_.begin() + at, false};
  if (2 * (items_.size() + 1) > cells_.size()) grow();
  const std::size_t mask = cells_.size() - 1;
  std::size_t h = home(key);
  while (cells_[h].at != NONE) h = (h + 1) & mask;
  cells_[h] = {static_cast<std::uint32_t>(items_.size()), static_cast<std::uint32_t>(key >> 32)};
  items_.emplace_back(key, mapped_type{});
  return {items_.end() - 1, true};
}

LayoutTable::iterator LayoutTable::erase(iterator it) {
  const auto at = static_cast<std::size_t>(it - items_.begin());
  const std::size_t mask = cells_.size() - 1;
  // Backward-shift deletion: later cells of the probe run move up into the gap when the gap
  // lies between their home and where they sit.
  std::size_t gap = cell_of(it->first);
  for (std::size_t h = (gap + 1) & mask; cells_[h].at != NONE; h = (h + 1) & mask) {
    const std::size_t want = home(items_[cells_[h].at].first);
    if (((h - want) & mask) >= ((h - gap) & mask)) {
      cells_[gap] = cells_[h];
      gap = h;
    }
  }
  cells_[gap] = Cell{};
  const std::size_t last = items_.size() - 1;
  if (at != last) {
    cells_[cell_of(items_[last].first)].at = static_cast<std::uint32_t>(at);
    items_[at] = std::move(items_[last]);
  }
  items_.pop_back();
  return items_.begin() + static_cast<std::ptrdiff_t>(at);
}

std::size_t LayoutTable::erase(std::uint64_t key) {
  const std::uint32_t at = position(key);
  if (at == NONE) return 0;
  erase(items_.begin() + at);
  return 1;
}

void LayoutTable::clear() {
  items_.clear();
  std::fill(cells_.begin(), cells_.end(), Cell{});
}

}  // namespace rivi_rodu::layout::cache
