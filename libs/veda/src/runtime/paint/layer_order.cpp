// The order the walk visits nodes in when the tree asks for one: siblings by their stacking
// key (sticky elements over their siblings), and landing flights, raised nodes and what is
// anchored inside them painted last.
#include <veda/el/anchor.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/sticky.hpp>
#include <veda/runtime/paint/state.hpp>

#include <algorithm>
#include <numeric>
#include <tuple>

namespace veda::runtime::paint::state {

namespace {

const el::visual::VisualCold* visual_cold(const types::Node& n) {
  return n.visual.cold.present() ? &*n.visual.cold : nullptr;
}
const el::anchor::Anchor* anchor_of(const types::Node& n) {
  return n.cold.present() && n.cold->rare.anchor ? &*n.cold->rare.anchor : nullptr;
}
// A sticky element stays in sight over the content that scrolls under it: it paints after
// its siblings of the same stacking key.
bool sticks(const types::Node& n) {
  return n.cold.present() && n.cold->rare.sticky && n.cold->rare.sticky->edge != 255;
}

}  // namespace

void PaintState::update_layer_paint_order(const types::TreeState& tree,
                                          std::span<const std::pair<NodeId, dovu_diradi::value::Rect>> landing,
                                          std::span<const std::string> records) {
  const auto& nodes = tree.nodes;
  const std::size_t n = nodes.size();
  order.clear();
  anchor_raised.clear();
  bool keyed = false, raising = false;
  for (const auto& node : nodes) {
    if (const auto* vc = visual_cold(node)) {
      keyed = keyed || vc->z != 0;
      raising = raising || vc->raise;
    }
    keyed = keyed || sticks(node);
  }
  // The common case costs one pass and leaves tree order.
  if (!keyed && !raising && landing.empty()) return;

  // 1. Child lists, each in ascending stacking key.
  constexpr std::size_t NONE = ~std::size_t{0};
  std::vector<std::size_t> sorted(n);
  std::iota(sorted.begin(), sorted.end(), std::size_t{0});
  if (keyed) {
    const auto key = [&](std::size_t i) {
      const auto& node = nodes[i];
      const auto* vc = visual_cold(node);
      const std::int16_t z = vc ? vc->z : std::int16_t{0};
      std::int32_t tier = 0;
      if (anchor_of(node)) tier = 2;
      else if (std::find(records.begin(), records.end(), node.path) != records.end()) tier = 1;
      return std::tuple{z, tier, sticks(node) ? 1 : 0, i};
    };
    std::sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  }
  std::vector<std::size_t> first(n, NONE), last(n, NONE), next(n, NONE);
  std::size_t root_first = NONE, root_last = NONE;
  for (const std::size_t i : sorted) {
    const auto p = nodes[i].parent;
    const bool child = p && *p < i;
    std::size_t& head = child ? first[*p] : root_first;
    std::size_t& tail = child ? last[*p] : root_last;
    if (head == NONE) head = i;
    else next[tail] = i;
    tail = i;
  }

  // 2. The raised set.
  std::vector<std::size_t> raised;
  for (const auto& [id, rect] : landing)
    if (const auto at = tree.index.get(id); at && *at < n) raised.push_back(*at);
  if (raising)
    for (std::size_t i = 0; i < n; ++i)
      if (const auto* vc = visual_cold(nodes[i]); vc && vc->raise) raised.push_back(i);
  std::sort(raised.begin(), raised.end());
  raised.erase(std::unique(raised.begin(), raised.end()), raised.end());
  const auto is_raised = [&](std::size_t i) { return std::binary_search(raised.begin(), raised.end(), i); };
  const auto raised_above = [&](std::size_t i) -> std::size_t {
    for (std::optional<std::size_t> k = i; k && *k < n; k = nodes[*k].parent) {
      if (is_raised(*k)) return *k;
      if (nodes[*k].parent && *nodes[*k].parent >= *k) break;
    }
    return NONE;
  };
  // Anchored nodes follow their anchor into its raised subtree.
  if (!raised.empty()) {
    bool any = true;
    while (any) {
      any = false;
      for (std::size_t j = 1; j < n; ++j) {
        const auto* a = anchor_of(nodes[j]);
        if (!a || is_raised(j)) continue;
        std::size_t target = NONE;
        for (std::size_t k = 0; k < j; ++k)
          if (nodes[k].key && *nodes[k].key == a->key) {
            target = k;
            break;
          }
        if (target == NONE) continue;
        const std::size_t up = raised_above(target);
        if (up == NONE || raised_above(j) == up) continue;
        raised.insert(std::lower_bound(raised.begin(), raised.end(), j), j);
        anchor_raised.push_back(j);
        any = true;
      }
    }
    std::sort(anchor_raised.begin(), anchor_raised.end());
  }

  // 3. Depth first along the child lists, each raised subtree skipped and then painted last.
  order.reserve(n);
  std::vector<std::size_t> stack;
  const auto walk = [&](std::size_t start, bool from_roots) {
    stack.clear();
    if (from_roots) {
      std::vector<std::size_t> roots;
      for (std::size_t r = root_first; r != NONE; r = next[r]) roots.push_back(r);
      for (auto r = roots.rbegin(); r != roots.rend(); ++r) stack.push_back(*r);
    } else {
      stack.push_back(start);
    }
    std::vector<std::size_t> kids;
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      if (is_raised(i) && (from_roots || i != start)) continue;
      order.push_back(i);
      kids.clear();
      for (std::size_t c = first[i]; c != NONE; c = next[c]) kids.push_back(c);
      for (auto c = kids.rbegin(); c != kids.rend(); ++c) stack.push_back(*c);
    }
  };
  walk(0, true);
  for (const std::size_t r : raised) walk(r, false);

  // 4. Tree order needs no indirection.
  bool identity = order.size() == n;
  for (std::size_t k = 0; identity && k < n; ++k) identity = order[k] == k;
  if (identity) {
    order.clear();
    anchor_raised.clear();
  }
}

}  // namespace veda::runtime::paint::state
