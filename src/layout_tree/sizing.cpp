#include <velloran/layout_tree/sizing.hpp>

#include <base/arith.hpp>
#include <base/debug_format.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

namespace velloran::layout_tree::sizing {

namespace {

std::int32_t leaf_minimum(SlotId slot, Axis axis, const MinimumSizes* minimums) {
  if (minimums == nullptr) return 0;
  auto it = minimums->find(slot);
  if (it == minimums->end()) return 0;
  return axis == Axis::Horizontal ? it->second.first : it->second.second;
}

// Same-axis children add up, cross-axis ones take the largest; sums saturate rather than wrap.
template <class LeafExtent>
std::int32_t combined_extent(const Node& node, Axis axis, const LeafExtent& leaf_extent) {
  if (const Leaf* leaf = node.as_leaf()) return leaf_extent(leaf->slot);
  const Split& split = *node.as_split();
  if (split.children.empty()) return 0;
  if (split.axis == axis) {
    std::int64_t sum = 0;
    for (const Child& child : split.children) sum += combined_extent(child.node, axis, leaf_extent);
    return base::saturate_i32(sum);
  }
  std::int32_t largest = std::numeric_limits<std::int32_t>::min();
  for (const Child& child : split.children) largest = std::max(largest, combined_extent(child.node, axis, leaf_extent));
  return largest;
}

std::int32_t start_along(const Rect& rect, Axis axis) { return axis == Axis::Horizontal ? rect.x : rect.y; }
std::int64_t end_along(const Rect& rect, Axis axis) { return axis == Axis::Horizontal ? rect.right() : rect.bottom(); }

std::int64_t abs64(std::int32_t v) { return std::abs(static_cast<std::int64_t>(v)); }

Path extended(const Path& path, std::size_t index) {
  Path out = path;
  out.push_back(index);
  return out;
}

std::optional<std::size_t> child_holding(const Split& split, SlotId slot) {
  for (std::size_t i = 0; i < split.children.size(); ++i) {
    if (split.children[i].node.contains(slot)) return i;
  }
  return std::nullopt;
}

// A size as a weight: at least 1.
std::uint32_t weight_for(std::int64_t size) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(size, 1, std::numeric_limits<std::uint32_t>::max()));
}

// Writes every child's current extent as its weight, so untouched siblings stay put.
void weights_from_extents(Split& split, const std::vector<Rect>& rects) {
  for (std::size_t i = 0; i < rects.size(); ++i) split.children[i].weight = weight_for(extent_along(rects[i], split.axis));
}

std::vector<std::uint32_t> weights_of(const Split& split) {
  std::vector<std::uint32_t> out;
  out.reserve(split.children.size());
  for (const Child& child : split.children) out.push_back(child.weight);
  return out;
}

}  // namespace

std::int32_t minimum_extent(const Node& node, Axis axis, const MinimumSizes* minimums, std::int32_t floor) {
  return combined_extent(node, axis,
                         [&](SlotId slot) { return std::max(floor, leaf_minimum(slot, axis, minimums)); });
}

std::int32_t required_extent(const Node& node, Axis axis, const MinimumSizes& minimums) {
  return combined_extent(node, axis, [&](SlotId slot) {
    return std::max(REQUIRED_FLOOR, minimums.empty() ? 0 : leaf_minimum(slot, axis, &minimums));
  });
}

// ---- searches ----

std::optional<SizingParent> sizing_parent(const Node& node, SlotId slot, const Path& path) {
  const Split* split = node.as_split();
  if (split == nullptr) return std::nullopt;
  auto found = child_holding(*split, slot);
  if (!found) return std::nullopt;
  const std::size_t i = *found;
  const std::size_t count = split->children.size();
  if (split->children[i].node.is_leaf_of(slot)) return SizingParent{path, i, count};
  auto deeper = sizing_parent(split->children[i].node, slot, extended(path, i));
  if (deeper && deeper->count == 1 && count > 1) return SizingParent{path, i, count};
  return deeper;
}

std::optional<std::pair<Path, std::size_t>> nearest_split_on(const Node& node, SlotId slot, Axis axis,
                                                             const Path& path) {
  const Split* split = node.as_split();
  if (split == nullptr) return std::nullopt;
  auto found = child_holding(*split, slot);
  if (!found) return std::nullopt;
  const std::size_t i = *found;
  if (auto deeper = nearest_split_on(split->children[i].node, slot, axis, extended(path, i))) return deeper;
  if (split->axis == axis && split->children.size() > 1) return std::pair<Path, std::size_t>{path, i};
  return std::nullopt;
}

std::optional<ResizeCandidate> resize_candidate(const Node& node, SlotId slot, const Rect& requested,
                                                const Rect& current, const Rect& node_rect, const Path& path,
                                                Axis axis) {
  const Split* split = node.as_split();
  if (split == nullptr || split->children.empty()) return std::nullopt;
  std::vector<Rect> rects = partition_children(split->children, split->axis, node_rect);
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    if (split->children[i].node.contains(slot)) {
      found = i;
      break;
    }
  }
  if (!found) return std::nullopt;
  const std::size_t i = *found;
  const Rect& c = rects[i];

  std::optional<ResizeCandidate> best;
  auto consider = [&](std::optional<ResizeCandidate> candidate) {
    if (candidate && (!best || abs64(candidate->delta) >= abs64(best->delta))) best = std::move(candidate);
  };
  const bool same_axis = split->axis == axis;
  if (i > 0 && same_axis && start_along(current, axis) == start_along(c, axis)) {
    std::int64_t target = start_along(requested, axis);
    std::int64_t delta = target - start_along(current, axis);
    consider(ResizeCandidate{path, i - 1, base::saturate_i32(target), base::saturate_i32(delta)});
  }
  if (same_axis && i + 1 < split->children.size() && end_along(current, axis) == end_along(c, axis)) {
    std::int64_t target = end_along(requested, axis);
    std::int64_t delta = target - end_along(current, axis);
    consider(ResizeCandidate{path, i, base::saturate_i32(target), base::saturate_i32(delta)});
  }
  consider(resize_candidate(split->children[i].node, slot, requested, current, c, extended(path, i), axis));
  return best;
}

// ---- fitting to minimum sizes ----

namespace {

// a * b / c, truncated; in 64 bits when the product fits, as it nearly always does.
std::int64_t mul_div(std::int64_t a, std::int64_t b, std::int64_t c) {
  constexpr std::int64_t LIMIT = std::int64_t{1} << 31;
  if (a > -LIMIT && a < LIMIT && b > -LIMIT && b < LIMIT) return a * b / c;
  return static_cast<std::int64_t>(static_cast<__int128>(a) * b / c);
}

// partition_children over a run of weights, written to out[0, n); false when they sum to 0.
bool partition_weights(const std::uint32_t* weights, std::size_t n, Axis axis, const Rect& rect, Rect* out) {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < n; ++i) total += weights[i];
  if (total == 0) return false;
  const std::int32_t extent = extent_along(rect, axis);
  std::uint64_t running = 0;
  std::int32_t previous = 0;
  for (std::size_t i = 0; i < n; ++i) {
    running += weights[i];
    std::int32_t end = extent;
    // A sum of 32-bit weights over any child count stays far below 2^63.
    if (i + 1 < n) {
      end = static_cast<std::int32_t>(
          mul_div(static_cast<std::int64_t>(running), extent, static_cast<std::int64_t>(total)));
    }
    std::int32_t length = base::wrapping_sub(end, previous);
    if (axis == Axis::Horizontal) {
      out[i] = Rect{base::wrapping_add(rect.x, previous), rect.y, length, rect.height};
    } else {
      out[i] = Rect{rect.x, base::wrapping_add(rect.y, previous), rect.width, length};
    }
    previous = end;
  }
  return true;
}

// Children within 2 points of their requirement, or a space too small to help, leave the weights alone.
bool fit_needed(std::span<const std::int64_t> current, std::span<const std::int64_t> required) {
  bool all_close = true;
  std::int64_t current_sum = 0;
  std::int64_t required_sum = 0;
  for (std::size_t i = 0; i < current.size(); ++i) {
    all_close = all_close && current[i] + 2 >= required[i];
    current_sum += current[i];
    required_sum += required[i];
  }
  return !all_close && current_sum >= required_sum;
}

// Short children get their requirement; the others give it up in proportion to their slack.
void fit_sizes_redistributed(std::span<const std::int64_t> current, std::span<const std::int64_t> required,
                             std::span<std::int64_t> sizes) {
  const std::size_t n = current.size();
  std::int64_t excess = 0;
  std::int64_t slack_sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sizes[i] = std::max(current[i], required[i]);
    excess += sizes[i] - current[i];
    slack_sum += sizes[i] - required[i];
  }
  std::int64_t left = excess;
  if (slack_sum > 0) {
    for (std::size_t i = 0; i < n; ++i) {
      // Extents and requirements can each approach 2^31 times the child count, hence mul_div.
      const std::int64_t take = mul_div(excess, sizes[i] - required[i], slack_sum);
      sizes[i] -= take;
      left -= take;
    }
  }
  for (std::size_t i = 0; i < n && left > 0; ++i) {
    if (sizes[i] > required[i]) {
      --sizes[i];
      --left;
    }
  }
}

}  // namespace

// Requirements are summed as the walk leaves each node; all are at least 0, so a running
// saturated sum equals the saturated total.
void FitScratch::fill(const Node& node, const MinimumSizes& minimums) {
  required.clear();
  slots.clear();
  reading.clear();
  // A missing minimum counts as 0, below the floor either way.
  auto minimum_of = [&](SlotId slot) -> std::pair<std::int32_t, std::int32_t> {
    if (minimums.empty()) return {0, 0};
    auto it = minimums.find(slot);
    return it == minimums.end() ? std::pair<std::int32_t, std::int32_t>{0, 0} : it->second;
  };
  // The node's row is done: its requirement goes to the split that holds it.
  auto finished = [&](const Required& r) {
    if (reading.empty()) return;
    Reading& parent = reading.back();
    const Axis axis = parent.split->axis;
    parent.along = base::saturate_i32(std::int64_t{parent.along} + r.along(axis));
    parent.across = std::max(parent.across, r.along(other_axis(axis)));
  };
  auto lay_out = [&](const Node& n, std::uint32_t weight) {
    const auto index = static_cast<std::uint32_t>(required.size());
    Required& r = required.emplace_back();
    r.weight = weight;
    if (const Leaf* leaf = n.as_leaf()) {
      r.leaf = true;
      slots.push_back(leaf->slot);
      const auto [width, height] = minimum_of(leaf->slot);
      r.horizontal = std::max(REQUIRED_FLOOR, width);
      r.vertical = std::max(REQUIRED_FLOOR, height);
      finished(r);
      return;
    }
    const Split& split = *n.as_split();
    r.axis = split.axis;
    r.auto_axis = split.auto_axis;
    r.children = static_cast<std::uint32_t>(split.children.size());
    // An empty split requires nothing.
    if (r.children == 0) {
      finished(r);
      return;
    }
    reading.push_back(Reading{.split = &split, .at = index});
  };

  lay_out(node, 0);
  while (!reading.empty()) {
    Reading& top = reading.back();
    if (top.next < top.split->children.size()) {
      const Child& child = top.split->children[top.next++];
      lay_out(child.node, child.weight);
      continue;
    }
    Required& r = required[top.at];
    r.nodes = static_cast<std::uint32_t>(required.size() - top.at);
    r.horizontal = r.axis == Axis::Horizontal ? top.along : top.across;
    r.vertical = r.axis == Axis::Horizontal ? top.across : top.along;
    reading.pop_back();
    finished(r);
  }
}

// In table order, so a parent comes before its children; each split leaves its children's
// tiles on `pending`, the first child last, which is where the next node in the table finds
// its own.
bool FitScratch::fit(const Rect& rect) {
  const std::size_t count = required.size();
  moved = false;
  if (count == 0) return false;
  bool changed = false;
  pending.clear();
  pending.push_back(rect);
  for (std::size_t i = 0; i < count;) {
    const Rect own = pending.back();
    pending.pop_back();
    const Required& r = required[i];
    if (r.leaf) {
      ++i;
      continue;
    }
    const std::size_t n = r.children;
    at.clear();
    run.clear();
    for (std::size_t k = 0, c = i + 1; k < n; ++k, c += required[c].nodes) {
      at.push_back(c);
      run.push_back(required[c].weight);
    }
    parts.resize(n);
    // A split whose weights sum to 0 has no tiles: nothing below it is fitted.
    if (!partition_weights(run.data(), n, r.axis, own, parts.data())) {
      i += r.nodes;
      continue;
    }
    current.clear();
    wanted.clear();
    for (std::size_t k = 0; k < n; ++k) {
      current.push_back(extent_along(parts[k], r.axis));
      wanted.push_back(required[at[k]].along(r.axis));
    }
    if (fit_needed(current, wanted)) {
      sizes.resize(n);
      fit_sizes_redistributed(current, wanted, sizes);
      for (std::size_t k = 0; k < n; ++k) {
        run[k] = weight_for(sizes[k]);
        std::uint32_t& weight = required[at[k]].weight;
        if (run[k] != weight) moved = true;
        weight = run[k];
      }
      changed = true;
      partition_weights(run.data(), n, r.axis, own, parts.data());
    }
    for (std::size_t k = n; k-- > 0;) pending.push_back(parts[k]);
    ++i;
  }
  return changed;
}

// Every weight of the table onto the tree laid out; below a split the fit never reached
// they are the tree's own.
void FitScratch::apply(Node& node) {
  writing.clear();
  if (Split* split = node.as_split()) writing.push_back(Writing{split});
  std::size_t i = 1;
  while (!writing.empty()) {
    Writing& top = writing.back();
    if (top.next == top.split->children.size()) {
      writing.pop_back();
      continue;
    }
    Child& child = top.split->children[top.next++];
    child.weight = required[i++].weight;
    if (Split* split = child.node.as_split()) writing.push_back(Writing{split});
  }
}

namespace {

// The row's node without children; a split's are reserved in full.
void shape_from(const Required& r, SlotId slot, Node& out) {
  if (r.leaf) {
    out.value.emplace<Leaf>(Leaf{slot});
    return;
  }
  Split& split = out.value.emplace<Split>();
  split.axis = r.axis;
  split.auto_axis = r.auto_axis;
  split.children.reserve(r.children);
}

}  // namespace

// Built in table order. Each split's children are reserved before the first is added, so
// the splits still being written, held by pointer, never move.
Node FitScratch::copy() {
  Node root;
  if (required.empty()) return Node::split(Axis::Horizontal, false, {});
  std::size_t leaf = 0;
  shape_from(required[0], required[0].leaf ? slots[leaf++] : 0, root);
  writing.clear();
  if (required[0].children > 0) writing.push_back(Writing{root.as_split(), required[0].children});
  for (std::size_t i = 1; i < required.size(); ++i) {
    const Required& r = required[i];
    Writing& parent = writing.back();
    Child& child = parent.split->children.emplace_back();
    if (--parent.next == 0) writing.pop_back();
    child.weight = r.weight;
    shape_from(r, r.leaf ? slots[leaf++] : 0, child.node);
    if (r.children > 0) writing.push_back(Writing{child.node.as_split(), r.children});
  }
  return root;
}

bool fit_node(Node& node, const Rect& rect, const MinimumSizes& minimums) {
  FitScratch scratch;
  scratch.fill(node, minimums);
  const bool changed = scratch.fit(rect);
  scratch.apply(node);
  return changed;
}

// ---- the resize command's argument ----

namespace {

std::optional<std::int32_t> read_i32(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // from_chars takes a leading minus but not a plus.
  std::string_view parsed = text.front() == '+' ? digits : text;
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
  if (ec != std::errc{} || end != parsed.data() + parsed.size()) return std::nullopt;
  return value;
}

}  // namespace

std::expected<std::pair<Axis, std::int32_t>, std::string> parse_resize_to(std::string_view kind,
                                                                          std::string_view value) {
  Axis axis;
  if (kind == "width") {
    axis = Axis::Horizontal;
  } else if (kind == "height") {
    axis = Axis::Vertical;
  } else {
    return std::unexpected(fmt::format("expected width or height, got {}", base::debug_quote(kind)));
  }
  auto size = read_i32(value);
  if (!size || *size < 1 || *size > MAX_RESIZE_TO) {
    return std::unexpected(fmt::format("resize {} takes a size from 1 to {} points, got {}", kind, MAX_RESIZE_TO,
                                       base::debug_quote(value)));
  }
  return std::pair<Axis, std::int32_t>{axis, *size};
}

}  // namespace velloran::layout_tree::sizing

// ---- resizing and balancing a tree ----

namespace velloran::layout_tree {

using sizing::minimum_extent;
using sizing::weight_for;
using sizing::weights_from_extents;
using sizing::weights_of;

namespace {

std::vector<std::int64_t> child_minimums(const Split& split, const MinimumSizes* minimums, std::int32_t floor) {
  std::vector<std::int64_t> out;
  out.reserve(split.children.size());
  for (const Child& child : split.children) out.push_back(minimum_extent(child.node, split.axis, minimums, floor));
  return out;
}

std::vector<std::int64_t> child_extents(const Split& split, const std::vector<Rect>& rects) {
  std::vector<std::int64_t> out;
  out.reserve(rects.size());
  for (const Rect& rect : rects) out.push_back(extent_along(rect, split.axis));
  return out;
}

std::int64_t sum(const std::vector<std::int64_t>& values) {
  std::int64_t total = 0;
  for (std::int64_t v : values) total += v;
  return total;
}

// Every child's weight becomes its new size; true when that changed the sizes.
bool commit_sizes(Split& split, const std::vector<std::int64_t>& sizes, const std::vector<std::int64_t>& before) {
  if (sizes == before) return false;
  for (std::size_t i = 0; i < sizes.size(); ++i) split.children[i].weight = weight_for(sizes[i]);
  return true;
}

// One axis of resize_within: moves the candidate boundary toward its target, minimums permitting.
bool move_boundary(LayoutTree& tree, SlotId slot, const Rect& requested, const Rect& current, const Rect& area,
                   const MinimumSizes* minimums, std::int32_t floor, Axis axis) {
  auto candidate = sizing::resize_candidate(tree.root, slot, requested, current, area, {}, axis);
  if (!candidate || std::abs(static_cast<std::int64_t>(candidate->delta)) < 3) return false;
  auto at = tree.split_at_mut(area, candidate->path);
  if (!at) return false;
  Split& split = *at->split;
  std::vector<Rect> rects = partition_children(split.children, split.axis, at->rect);
  const std::size_t j = candidate->boundary;
  if (j + 1 >= rects.size()) return false;

  const std::int64_t f = sizing::start_along(rects[j], split.axis);
  const std::int64_t g = sizing::end_along(rects[j + 1], split.axis);
  const std::int64_t mj = minimum_extent(split.children[j].node, split.axis, minimums, floor);
  const std::int64_t mk = minimum_extent(split.children[j + 1].node, split.axis, minimums, floor);
  if (g - f < mj + mk) return false;

  const std::vector<std::uint32_t> before = weights_of(split);
  weights_from_extents(split, rects);
  const std::int64_t target = std::clamp<std::int64_t>(candidate->target, f + mj, g - mk);
  split.children[j].weight = weight_for(target - f);
  split.children[j + 1].weight = weight_for(g - target);
  return weights_of(split) != before;
}

}  // namespace

bool LayoutTree::resize_within(SlotId slot, const Rect& requested, const Rect& area, const MinimumSizes* minimums,
                               std::int32_t floor) {
  auto current = tile_frame(root, slot, area);
  if (!current) return false;
  bool horizontal = move_boundary(*this, slot, requested, *current, area, minimums, floor, Axis::Horizontal);
  bool vertical = move_boundary(*this, slot, requested, *current, area, minimums, floor, Axis::Vertical);
  return horizontal || vertical;
}

bool LayoutTree::resize_by_within(SlotId slot, bool grow, std::int32_t amount, const Rect& area,
                                  const MinimumSizes* minimums, std::int32_t floor) {
  auto parent = sizing::sizing_parent(root, slot, {});
  if (!parent) return false;
  auto at = split_at_mut(area, parent->path);
  if (!at) return false;
  Split& split = *at->split;
  const std::size_t l = parent->index;
  const std::size_t n = parent->count;
  if (l + 1 >= n && l == 0) return false;
  const std::size_t partner = l + 1 < n ? l + 1 : l - 1;

  std::vector<Rect> rects = partition_children(split.children, split.axis, at->rect);
  if (std::max(l, partner) >= rects.size()) return false;
  const std::int64_t s = extent_along(rects[l], split.axis);
  const std::int64_t p = extent_along(rects[partner], split.axis);
  const std::int64_t t = s + p;
  const std::int64_t ml = minimum_extent(split.children[l].node, split.axis, minimums, floor);
  const std::int64_t mp = minimum_extent(split.children[partner].node, split.axis, minimums, floor);
  if (t < ml + mp) return false;

  const std::int64_t k = std::clamp<std::int64_t>(grow ? s + amount : s - amount, ml, t - mp);
  if (k == s) return false;
  weights_from_extents(split, rects);
  split.children[l].weight = weight_for(k);
  split.children[partner].weight = weight_for(t - k);
  return true;
}

namespace {

struct Share {
  std::int64_t weight = 0;
  std::int64_t capacity = 0;
};
constexpr std::int64_t UNLIMITED = std::numeric_limits<std::int64_t>::max();

// What each other child may give (the branch grows) or take (it shrinks), and its weight in the spread.
std::vector<Share> extents_with(const std::vector<std::int64_t>& sizes, const std::vector<std::int64_t>& mins,
                                std::size_t branch, std::int64_t delta) {
  std::vector<Share> out;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    if (k == branch) continue;
    if (delta <= 0) {
      std::int64_t room = std::max<std::int64_t>(sizes[k] - mins[k], 0);
      out.push_back(Share{room, room});
    } else {
      out.push_back(Share{std::max<std::int64_t>(sizes[k], 1), UNLIMITED});
    }
  }
  return out;
}

// Proportional shares of the amount, capped, with the rounding left-overs handed out point by point.
std::vector<std::int64_t> spread(const std::vector<Share>& shares, std::int64_t amount) {
  std::vector<std::int64_t> out(shares.size(), 0);
  std::int64_t weight_sum = 0;
  for (const Share& s : shares) weight_sum += s.weight;
  std::int64_t left = amount;
  if (weight_sum > 0) {
    for (std::size_t k = 0; k < shares.size(); ++k) {
      __int128 share = static_cast<__int128>(shares[k].weight) * amount / weight_sum;
      out[k] = std::min<std::int64_t>(static_cast<std::int64_t>(share), shares[k].capacity);
      left -= out[k];
    }
  }
  bool progressed = true;
  while (left > 0 && progressed) {
    progressed = false;
    for (std::size_t k = 0; k < shares.size() && left > 0; ++k) {
      if (out[k] < shares[k].capacity) {
        ++out[k];
        --left;
        progressed = true;
      }
    }
  }
  return out;
}

}  // namespace

bool LayoutTree::resize_to_within(SlotId slot, Axis axis, std::int32_t size, const Rect& area,
                                  const MinimumSizes* minimums, std::int32_t floor) {
  auto nearest = sizing::nearest_split_on(root, slot, axis, {});
  if (!nearest) return false;
  auto at = split_at_mut(area, nearest->first);
  if (!at) return false;
  Split& split = *at->split;
  const std::size_t i = nearest->second;

  std::vector<Rect> rects = partition_children(split.children, split.axis, at->rect);
  if (rects.size() != split.children.size() || i >= rects.size()) return false;
  const std::vector<std::int64_t> sizes = child_extents(split, rects);
  const std::vector<std::int64_t> mins = child_minimums(split, minimums, floor);
  const std::int64_t size_sum = sum(sizes);
  const std::int64_t min_sum = sum(mins);
  if (size_sum < min_sum) return false;

  const std::int64_t b = std::clamp<std::int64_t>(size, mins[i], size_sum - (min_sum - mins[i]));
  const std::int64_t delta = sizes[i] - b;
  std::vector<std::int64_t> shares = spread(extents_with(sizes, mins, i, delta), delta < 0 ? -delta : delta);

  std::vector<std::int64_t> next = sizes;
  next[i] = b;
  for (std::size_t k = 0, s = 0; k < next.size(); ++k) {
    if (k == i) continue;
    next[k] = delta <= 0 ? next[k] - shares[s] : next[k] + shares[s];
    ++s;
  }
  return commit_sizes(split, next, sizes);
}

namespace {

std::int64_t level_sum(const std::vector<std::int64_t>& mins, std::int64_t level) {
  std::int64_t total = 0;
  for (std::int64_t m : mins) total += std::max(m, level);
  return total;
}

// The largest level b in [0, extent] with the sum of max(minimum, b) within the extent.
std::int64_t balance_level(const std::vector<std::int64_t>& mins, std::int64_t extent) {
  std::int64_t low = 0;
  std::int64_t high = extent;
  if (extent < 1) return 0;
  while (low < high) {
    std::int64_t mid = low + (high - low + 1) / 2;
    if (level_sum(mins, mid) > extent) {
      high = mid - 1;
    } else {
      low = mid;
    }
  }
  return low;
}

// Children at the level share what is left, first child first.
std::vector<std::int64_t> balanced_sizes(const std::vector<std::int64_t>& mins, std::int64_t extent,
                                         std::int64_t level) {
  std::vector<std::int64_t> sizes;
  sizes.reserve(mins.size());
  for (std::int64_t m : mins) sizes.push_back(std::max(m, level));
  // Fewer points are left than children at the level, or level + 1 would have fitted.
  std::int64_t left = extent - sum(sizes);
  for (std::size_t j = 0; j < sizes.size() && left > 0; ++j) {
    if (sizes[j] == level) {
      ++sizes[j];
      --left;
    }
  }
  return sizes;
}

}  // namespace

bool LayoutTree::balance_within(SlotId slot, const Rect& area, const MinimumSizes* minimums, std::int32_t floor) {
  auto parent = sizing::sizing_parent(root, slot, {});
  if (!parent) return false;
  auto at = split_at_mut(area, parent->path);
  if (!at) return false;
  Split& split = *at->split;
  const std::int64_t extent = extent_along(at->rect, split.axis);
  const std::vector<std::int64_t> mins = child_minimums(split, minimums, floor);
  if (sum(mins) > extent) return false;

  std::vector<Rect> rects = partition_children(split.children, split.axis, at->rect);
  if (rects.size() != split.children.size()) return false;
  std::vector<std::int64_t> sizes = balanced_sizes(mins, extent, balance_level(mins, extent));
  return commit_sizes(split, sizes, child_extents(split, rects));
}

}  // namespace velloran::layout_tree
