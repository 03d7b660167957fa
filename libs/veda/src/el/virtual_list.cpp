#include <veda/el/virtual_list.hpp>

#include <veda/el/el.hpp>

#include <base/panic.hpp>
#include <veda_layout/style.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace veda::el::virtual_list {
namespace {

// Rows a pinned list keeps mounted before the end of its window.
constexpr std::size_t PINNED_ROWS = 32;

std::optional<float> length_of(const flexgrid::Dim& d) {
  if (d.kind == flexgrid::DimKind::Length) return d.value;
  return std::nullopt;
}

float resolve_inset(const flexgrid::Dim& d, float width) {
  if (d.kind == flexgrid::DimKind::Length) return d.value;
  if (d.kind == flexgrid::DimKind::Percent) return d.value * width;
  return 0;
}

bool out_of_flow(const flexgrid::Style& s) {
  return s.display == flexgrid::Display::None || s.position == flexgrid::Position::Absolute;
}

}  // namespace

std::uint64_t key_hash(std::string_view key) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : key) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

void Places::build(const std::vector<std::string>& keys) {
  by_hash.clear();
  by_key.clear();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto [it, fresh] = by_hash.try_emplace(hash(keys[i]), i);
    if (!fresh && keys[it->second] != keys[i]) by_key.try_emplace(keys[i], i);
  }
}

std::optional<std::size_t> Places::get(std::string_view key, const std::vector<std::string>& keys) const {
  if (const auto it = by_hash.find(hash(key)); it != by_hash.end() && it->second < keys.size() && keys[it->second] == key)
    return it->second;
  if (const auto it = by_key.find(std::string(key)); it != by_key.end()) return it->second;
  return std::nullopt;
}

SumsView::SumsView(VirtualList& list) : list_(&list) { ++list_->sums_in_use; }
SumsView::~SumsView() { --list_->sums_in_use; }
std::span<const float> SumsView::values() const { return list_->sums; }

float SumsView::operator[](std::size_t i) const {
  if (i >= list_->sums.size())
    base::panic("virtual list row " + std::to_string(i) + " is outside its " + std::to_string(list_->sums.size()) +
                " prefix sums");
  return list_->sums[i];
}

SumsView VirtualList::prefix_sums() {
  const bool fresh = !sums_stale && sums.size() == extents.size() + 1;
  sums_stale = false;
  if (!fresh) {
    if (sums_in_use != 0) base::panic("virtual list prefix sums rebuilt while they are being read");
    sums.assign(extents.size() + 1, 0);
    for (std::size_t i = 0; i < extents.size(); ++i) sums[i + 1] = sums[i] + extents[i] + gap;
  }
  return SumsView(*this);
}

float VirtualList::total() {
  const SumsView s = prefix_sums();
  const std::size_t n = keys.size();
  return n > 0 ? s[n] - gap : 0;
}

namespace {

// Row positions of one query, relative to the list content's start (lead excluded).
struct Rows {
  const SumsView& s;
  std::size_t n;
  float gap;
  float total;

  float top(std::size_t i) const { return i >= n ? total : s[i]; }
  float bottom(std::size_t i) const { return s[i + 1] - gap; }
  // The first row whose bottom is greater than y.
  std::size_t first_below(float y) const {
    std::size_t lo = 0, hi = n;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (bottom(mid) > y)
        hi = mid;
      else
        lo = mid + 1;
    }
    return lo;
  }
  // The number of rows whose top is less than y.
  std::size_t tops_before(float y) const {
    std::size_t lo = 0, hi = n;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (s[mid] < y)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
  // The window's bottom: 0 for an empty window.
  float window_bottom(std::size_t start, std::size_t end) const { return end > start ? top(end) - gap : 0; }
};

}  // namespace

#define VIRTUAL_ROWS(name)                                                  \
  const SumsView name##_sums = prefix_sums();                               \
  const std::size_t name##_n = keys.size();                                 \
  const Rows name{name##_sums, name##_n, gap, name##_n > 0 ? name##_sums[name##_n] - gap : 0}

std::pair<std::size_t, std::size_t> VirtualList::overscan(float x) {
  VIRTUAL_ROWS(rows);
  const float v = viewport;
  return {rows.first_below(x - 2 * v - lead), rows.tops_before(x + 3 * v - lead)};
}

std::pair<std::size_t, std::size_t> VirtualList::visible_range(bool pinned, float x) {
  const float end_offset = std::max(lead + total() + trail - viewport, 0.0f);
  float at = pinned ? end_offset : std::clamp(std::isnan(x) ? 0.0f : x, 0.0f, end_offset);
  VIRTUAL_ROWS(rows);
  const std::size_t first = rows.first_below(at - lead);
  return {first, std::max(rows.tops_before(at + viewport - lead), first)};
}

bool VirtualList::needs_window(bool moving, float x) {
  const std::size_t n = keys.size();
  if (n == 0) return false;
  if (moving) return window_end != n;
  VIRTUAL_ROWS(rows);
  const float v = viewport;
  const float m = wide_margin ? v * 1.75f : v * 0.5f;
  const float b = rows.window_bottom(window_start, window_end);
  return (window_start > 0 && x < lead + before + m) || (window_end < n && x + v > lead + b - m);
}

void VirtualList::select(bool pinned, const std::unordered_set<std::string>* mounted, float x) {
  const float end_offset = std::max(lead + total() + trail - viewport, 0.0f);
  const float at = pinned || std::isnan(x) ? end_offset : std::min(x, end_offset);
  const auto [s0, e0] = overscan(at);
  std::size_t start = s0;
  std::size_t end = e0;
  VIRTUAL_ROWS(rows);
  const float v = viewport;
  if (mounted != nullptr && !pinned) {
    const std::size_t f = rows.first_below(at - lead);
    const std::size_t l = std::max(rows.tops_before(at + v - lead), f);
    start = std::max(f, s0);
    end = std::max(l, start);
    // New rows join by at most half a viewport per side; rows already mounted join free.
    float added = 0;
    for (std::size_t k = start; k > s0; --k) {
      const std::size_t row = k - 1;
      if (!mounted->contains(keys[row])) {
        if (added >= v * 0.5f) break;
        added += extents[row] + gap;
      }
      start = row;
    }
    added = 0;
    for (std::size_t row = end; row < e0; ++row) {
      if (!mounted->contains(keys[row])) {
        if (added >= v * 0.5f) break;
        added += extents[row] + gap;
      }
      end = row + 1;
    }
  }
  const float window_top = rows.top(start);
  const float window_bottom = rows.window_bottom(start, end);
  for (const std::string& key : keep_keys) {
    const auto k = places.get(key, keys);
    if (!k || *k >= rows_n) continue;
    if (*k < start && window_top - rows.top(*k) <= 2 * v) start = std::min(start, *k);
    if (*k >= end && rows.bottom(*k) - window_bottom <= 2 * v) end = std::max(end, *k + 1);
  }
  if (pinned || at_end)
    anchor.reset();
  else
    anchor = anchor_at(at);
  if (pinned) start = std::min(start, end >= PINNED_ROWS ? end - PINNED_ROWS : 0);
  end = std::max(end, start);
  place(start, end);
}

float VirtualList::place(std::size_t start, std::size_t end) {
  VIRTUAL_ROWS(rows);
  window_start = start;
  window_end = std::max(start, end);
  before = rows.top(start);
  after = rows.total - (start < end ? rows.bottom(window_end - 1) : before);
  return after;
}

std::pair<float, bool> VirtualList::at(float x, bool use_pin) {
  std::pair<float, bool> out;
  if (pinned && use_pin)
    out = {std::max(lead + total() + trail + tail - viewport, 0.0f), false};
  else
    out = {std::max(x - origin, 0.0f), use_pin && !pinned};
  if (std::isnan(out.first)) out.first = 0;
  return out;
}

bool VirtualList::locate(float x, bool use_pin) {
  const auto [offset, flag] = at(x, use_pin);
  at_end = pinned && lead + total() + trail <= offset;
  return flag;
}

std::size_t VirtualList::unfilled(bool pinned_now, float x) {
  const float end_offset = std::max(lead + total() + trail - viewport, 0.0f);
  const float at = pinned_now || std::isnan(x) ? end_offset : std::min(x, end_offset);
  auto [s, e] = overscan(at);
  if (pinned_now) s = std::min(s, e >= PINNED_ROWS ? e - PINNED_ROWS : 0);
  const std::size_t lo = std::max(s, window_start);
  const std::size_t hi = std::min(e, window_end);
  const std::size_t overlap = hi > lo ? hi - lo : 0;
  return (e > s ? e - s : 0) - overlap;
}

bool VirtualList::viewport_uncovered(bool pinned_now, float x) {
  const std::size_t n = keys.size();
  if (n == 0) return false;
  const float end_offset = std::max(lead + total() + trail - viewport, 0.0f);
  VIRTUAL_ROWS(rows);
  const float b = rows.window_bottom(window_start, window_end);
  if (pinned_now) {
    if (window_end == n) return window_start > 0 && std::max(b - before, 0.0f) < viewport;
    return true;
  }
  const float at = std::isnan(x) ? end_offset : std::min(x, end_offset);
  if (window_start > 0 && lead + before > at) return true;
  if (window_end < n) return b + lead < viewport + at;
  return false;
}

std::optional<std::pair<std::string, float>> VirtualList::anchor_at(float x) {
  const auto [first, end] = visible_range(false, x);
  VIRTUAL_ROWS(rows);
  for (std::size_t i = first; i < end && i < rows_n; ++i)
    if (i < measured.size() && measured[i].first) return std::pair{keys[i], lead + rows.top(i)};
  const std::size_t f = rows.first_below(x - lead);
  if (f < rows_n) return std::pair{keys[f], lead + rows.top(f)};
  return std::nullopt;
}

float VirtualList::anchor_delta() {
  if (!anchor) return 0;
  const auto k = places.get(anchor->first, keys);
  if (!k) return 0;
  VIRTUAL_ROWS(rows);
  return lead + rows.top(*k) - anchor->second;
}

bool VirtualList::mounts_quietly(std::size_t row, std::uint64_t generation) {
  if (born.at(row) < generation && (!quiet_known || known_keys.contains(keys.at(row)))) return true;
  mounted_keys.insert(keys.at(row));
  return false;
}

#undef VIRTUAL_ROWS

std::optional<float> fixed_height(const veda_layout::style::CompactStyle& child) {
  const flexgrid::Style s = veda_layout::style::to_style(child);
  if (out_of_flow(s) || s.flex_grow > 0) return std::nullopt;
  auto h = length_of(s.height);
  if (!h) return std::nullopt;
  if (auto max = length_of(s.max_height)) h = std::min(*h, *max);
  if (auto min = length_of(s.min_height)) h = std::max(*h, *min);
  return h;
}

float height_bound(const veda_layout::style::CompactStyle& list, float fallback) {
  const flexgrid::Style s = veda_layout::style::to_style(list);
  float h = length_of(s.height).value_or(fallback);
  if (auto max = length_of(s.max_height)) h = std::min(h, *max);
  if (auto min = length_of(s.min_height)) h = std::max(h, *min);
  return h;
}

std::optional<ChildBounds> child_bounds(const veda_layout::style::CompactStyle& list, bool skip,
                                        std::span<const El> children, float width) {
  if (skip) return std::nullopt;
  const flexgrid::Style s = veda_layout::style::to_style(list);
  ChildBounds out{.width = width,
                  .inner = width - resolve_inset(s.padding.left, width) - resolve_inset(s.padding.right, width),
                  .fixed_sum = std::nullopt};
  const bool across = s.display == flexgrid::Display::Flex && s.flex_wrap == flexgrid::FlexWrap::NoWrap &&
                      (s.flex_direction == flexgrid::FlexDirection::Row ||
                       s.flex_direction == flexgrid::FlexDirection::RowReverse);
  if (across && children.size() > 1) {
    std::size_t in_flow = 0;
    float sum = 0;
    for (const El& child : children) {
      if (!out_of_flow(veda_layout::style::to_style(child.style))) ++in_flow;
      sum += fixed_height(child.style).value_or(0);
    }
    if (in_flow > 1) out.inner -= static_cast<float>(in_flow - 1) * resolve_inset(s.column_gap, width);
    out.fixed_sum = sum;
  }
  return out;
}

float ChildBounds::of(const ChildBounds& bounds, const El& child) {
  const flexgrid::Style s = veda_layout::style::to_style(child.style);
  if (s.position == flexgrid::Position::Absolute)
    return bounds.width - resolve_inset(s.inset.left, bounds.width) - resolve_inset(s.inset.right, bounds.width);
  if (s.display == flexgrid::Display::None || !bounds.fixed_sum) return bounds.inner;
  return fixed_height(child.style).value_or(bounds.inner);
}

}  // namespace veda::el::virtual_list
