// Random edit sequences keep the tree valid and its placement an exact tiling.
#include "builders.hpp"

#include <velloran/layout_tree/fitting.hpp>
#include <velloran/layout_tree/sizing.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tree_test {
namespace {

class RandomEdits {
 public:
  explicit RandomEdits(std::uint32_t seed) : rng_(seed) {
    area_ = Rect{pick(-50, 50), pick(-50, 50), pick(300, 2600), pick(300, 1600)};
    columns_ = pick(0, 1) == 1;
  }

  void step() {
    switch (pick(0, 10)) {
      case 0:
      case 1: add(); break;
      case 2: remove(); break;
      case 3: move(); break;
      case 4: implicit(); break;
      case 5: swap(); break;
      case 6: drag(); break;
      case 7: resize_by(); break;
      case 8: resize_to(); break;
      case 9: balance(); break;
      case 10: fit(); break;
    }
  }

  // Empty when the tree is sound, else what is wrong.
  std::string check() const {
    if (auto valid = tree_.validate(slots_); !valid) return "validate: " + valid.error();
    Placement tiles = placed(tree_, area_);
    if (tiles.size() != slots_.size()) return "placement misses slots";
    std::int64_t covered = 0;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      const Rect& r = tiles[i].second;
      if (r.width < 0 || r.height < 0) return "negative tile";
      if (r.x < area_.x || r.y < area_.y || r.right() > area_.right() || r.bottom() > area_.bottom()) {
        return "tile outside the area";
      }
      covered += std::int64_t{r.width} * r.height;
      for (std::size_t j = 0; j < i; ++j) {
        const Rect& o = tiles[j].second;
        bool apart = r.right() <= o.x || o.right() <= r.x || r.bottom() <= o.y || o.bottom() <= r.y;
        if (!apart) return "tiles overlap";
      }
    }
    if (!slots_.empty() && covered != std::int64_t{area_.width} * area_.height) return "tiles leave a gap";
    return {};
  }

  bool round_trips() const {
    auto back = base::json::decode<LayoutTree>(base::json::encode(tree_));
    return back && *back == tree_;
  }

  const LayoutTree& tree() const { return tree_; }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  std::optional<SlotId> any_slot() {
    if (slots_.empty()) return std::nullopt;
    return slots_[static_cast<std::size_t>(pick(0, static_cast<int>(slots_.size()) - 1))].id;
  }
  Direction any_direction() { return static_cast<Direction::Value>(pick(0, 3)); }
  Axis root_axis() const { return tree_.root.is_split() ? tree_.root.as_split()->axis : H; }

  void sync(std::optional<SlotId> insertion) {
    const LayoutTree* reference = fitted_ ? &*fitted_ : nullptr;
    tree_.sync_shown(root_axis(), slots_, insertion, columns_, area_, reference);
    fitted_.reset();
  }

  void add() {
    auto insertion = any_slot();
    int count = pick(1, 3);
    for (int i = 0; i < count && slots_.size() < 14; ++i) {
      slots_.push_back(velloran::model::Slot{next_++, velloran::model::Bound{}});
      // Now and then the list repeats an id.
      if (pick(0, 9) == 0) slots_.push_back(slots_.back());
    }
    sync(insertion);
    // Keep the workspace's own list free of repeats, as validate demands.
    std::vector<velloran::model::Slot> unique;
    for (const auto& s : slots_) {
      if (std::none_of(unique.begin(), unique.end(), [&](const auto& u) { return u.id == s.id; })) unique.push_back(s);
    }
    slots_ = std::move(unique);
  }

  void remove() {
    if (slots_.empty()) return;
    int count = pick(1, std::min<int>(3, static_cast<int>(slots_.size())));
    for (int i = 0; i < count; ++i) {
      slots_.erase(slots_.begin() + pick(0, static_cast<int>(slots_.size()) - 1));
    }
    sync(any_slot());
  }

  void move() {
    auto a = any_slot();
    auto b = any_slot();
    if (a && b) tree_.move_relative(*a, *b, any_direction());
  }
  void implicit() {
    if (auto a = any_slot()) tree_.create_implicit_split(*a, any_direction());
  }
  void swap() {
    auto a = any_slot();
    auto b = any_slot();
    if (a && b) tree_.swap(*a, *b);
  }
  void drag() {
    auto a = any_slot();
    if (!a) return;
    auto frame = tile_frame(tree_.root, *a, area_);
    if (!frame) return;
    Rect requested = *frame;
    switch (pick(0, 3)) {
      case 0: requested.x += pick(-400, 400); requested.width -= requested.x - frame->x; break;
      case 1: requested.width += pick(-400, 400); break;
      case 2: requested.y += pick(-400, 400); requested.height -= requested.y - frame->y; break;
      case 3: requested.height += pick(-400, 400); break;
    }
    tree_.resize_within(*a, requested, area_, minimums(), pick(0, 80));
  }
  void resize_by() {
    if (auto a = any_slot()) tree_.resize_by_within(*a, pick(0, 1) == 1, pick(0, 500), area_, minimums(), 50);
  }
  void resize_to() {
    if (auto a = any_slot()) tree_.resize_to_within(*a, pick(0, 1) ? H : V, pick(1, 3000), area_, minimums(), 50);
  }
  void balance() {
    if (auto a = any_slot()) tree_.balance_within(*a, area_, minimums(), 50);
  }
  void fit() {
    MinimumSizes mins;
    for (const auto& s : slots_) {
      if (pick(0, 1)) mins[s.id] = {pick(0, 900), pick(0, 700)};
    }
    auto refit = tree_.fitted(area_, mins);
    if (refit && pick(0, 1)) {
      tree_ = *refit;
    } else {
      fitted_ = refit;
    }
  }
  const MinimumSizes* minimums() {
    mins_.clear();
    if (pick(0, 2) == 0) return nullptr;
    for (const auto& s : slots_) {
      if (pick(0, 2) == 0) mins_[s.id] = {pick(0, 600), pick(0, 400)};
    }
    return &mins_;
  }

  std::mt19937 rng_;
  Rect area_;
  bool columns_ = false;
  LayoutTree tree_;
  std::optional<LayoutTree> fitted_;
  std::vector<velloran::model::Slot> slots_;
  MinimumSizes mins_;
  SlotId next_ = 1;
};

TEST(LayoutTreeProperty, RandomEditsKeepTheTreeSoundAndTheTilingExact) {
  for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
    RandomEdits edits(seed);
    for (int i = 0; i < 25; ++i) {
      edits.step();
      std::string problem = edits.check();
      if (!problem.empty()) {
        FAIL() << "seed " << seed << " step " << i << ": " << problem << "\n" << base::json::encode(edits.tree());
      }
    }
    ASSERT_TRUE(edits.round_trips()) << "seed " << seed << ": " << base::json::encode(edits.tree());
  }
}

// ---- fitting, held to a fit worked out node by node on the tree itself ----

// The pair of root children, searched from the end, that stacked across the root makes up the overflow.
std::optional<std::size_t> overflowing_root_pair(const Split& root, const Rect& area, const MinimumSizes& mins) {
  const Axis along_axis = root.axis;
  const Axis across_axis = other_axis(root.axis);
  std::vector<std::int64_t> along;
  std::vector<std::int64_t> across;
  for (const Child& child : root.children) {
    along.push_back(sizing::required_extent(child.node, along_axis, mins));
    across.push_back(sizing::required_extent(child.node, across_axis, mins));
  }
  if (along.size() < 2) return std::nullopt;
  std::int64_t along_sum = 0;
  for (std::int64_t v : along) along_sum += v;
  const std::int64_t overflow = along_sum - extent_along(area, along_axis);
  const std::int64_t cross = extent_along(area, across_axis);
  if (overflow <= 0) return std::nullopt;
  for (std::int64_t v : across) {
    if (v > cross) return std::nullopt;
  }
  for (std::size_t k = along.size() - 1; k >= 1; --k) {
    if (std::min(along[k - 1], along[k]) >= overflow && across[k - 1] + across[k] <= cross) return k;
  }
  return std::nullopt;
}

void stack_root_pair(Node& root, std::size_t k) {
  Split& split = *root.as_split();
  Child first = std::move(split.children[k - 1]);
  Child second = std::move(split.children[k]);
  const std::uint64_t weight = std::uint64_t{first.weight} + second.weight;
  Node stacked = M(other_axis(split.axis), {C(1, std::move(first.node)), C(1, std::move(second.node))});
  if (split.children.size() == 2) {
    root = std::move(stacked);
    return;
  }
  auto at = split.children.erase(split.children.begin() + static_cast<std::ptrdiff_t>(k - 1),
                                 split.children.begin() + static_cast<std::ptrdiff_t>(k + 1));
  split.children.insert(at, C(static_cast<std::uint32_t>(std::min<std::uint64_t>(weight, 4294967295u)),
                              std::move(stacked)));
}

bool reference_fit(Node& node, const Rect& rect, const MinimumSizes& mins) {
  Split* split = node.as_split();
  if (split == nullptr) return false;
  std::vector<Rect> rects = partition_children(split->children, split->axis, rect);
  std::vector<std::int64_t> current;
  std::vector<std::int64_t> required;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    current.push_back(extent_along(rects[i], split->axis));
    required.push_back(sizing::required_extent(split->children[i].node, split->axis, mins));
  }
  bool all_close = true;
  std::int64_t current_sum = 0;
  std::int64_t required_sum = 0;
  for (std::size_t i = 0; i < current.size(); ++i) {
    all_close = all_close && current[i] + 2 >= required[i];
    current_sum += current[i];
    required_sum += required[i];
  }
  bool changed = false;
  if (!all_close && current_sum >= required_sum) {
    std::vector<std::int64_t> sizes(current.size());
    std::int64_t excess = 0;
    std::int64_t slack = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      sizes[i] = std::max(current[i], required[i]);
      excess += sizes[i] - current[i];
      slack += sizes[i] - required[i];
    }
    std::int64_t left = excess;
    if (slack > 0) {
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        auto take = static_cast<std::int64_t>(static_cast<__int128>(excess) * (sizes[i] - required[i]) / slack);
        sizes[i] -= take;
        left -= take;
      }
    }
    for (std::size_t i = 0; i < sizes.size() && left > 0; ++i) {
      if (sizes[i] > required[i]) {
        --sizes[i];
        --left;
      }
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      split->children[i].weight = static_cast<std::uint32_t>(std::clamp<std::int64_t>(sizes[i], 1, 4294967295));
    }
    changed = true;
    rects = partition_children(split->children, split->axis, rect);
  }
  for (std::size_t i = 0; i < rects.size(); ++i) {
    if (reference_fit(split->children[i].node, rects[i], mins)) changed = true;
  }
  return changed;
}

std::optional<LayoutTree> reference_fitted(const LayoutTree& tree, const Rect& area, const MinimumSizes& mins) {
  if (mins.empty()) return std::nullopt;
  LayoutTree copy = tree;
  if (const Split* root = copy.root.as_split()) {
    if (auto k = overflowing_root_pair(*root, area, mins)) stack_root_pair(copy.root, *k);
  }
  reference_fit(copy.root, area, mins);
  if (copy == tree) return std::nullopt;
  return copy;
}

// Trees of every shape the fit may meet, valid or not: empty and lone-child splits, zero and
// huge weights, slots close together or far apart, minimums missing, huge or for other slots.
class RandomFit {
 public:
  explicit RandomFit(std::uint32_t seed) : rng_(seed) {
    far_ = pick(0, 3) == 0;
    area_ = pick(0, 15) == 0 ? Rect{pick(-20, 20), 0, pick(0, 60), pick(0, 60)}
                             : Rect{pick(-50, 50), pick(-50, 50), pick(100, 3000), pick(100, 2000)};
  }

  LayoutTree bushy() { return T(node(pick(0, 4))); }

  // One leaf and one split per level, the split on either side, as dwindle grows them.
  LayoutTree chain(int depth) {
    Node node = L(slot());
    for (int i = 0; i < depth; ++i) {
      Child leaf = CL(slot(), weight());
      Child rest = C(weight(), std::move(node));
      const Axis axis = pick(0, 1) ? H : V;
      node = pick(0, 1) ? A(axis, {std::move(leaf), std::move(rest)}) : A(axis, {std::move(rest), std::move(leaf)});
    }
    return T(std::move(node));
  }

  MinimumSizes minimums() {
    MinimumSizes mins;
    for (SlotId s : used_) {
      if (pick(0, 3) == 0) continue;
      mins[s] = {extent(), extent()};
    }
    if (pick(0, 4) == 0) mins[next_ + static_cast<SlotId>(pick(1, 50))] = {extent(), extent()};
    if (mins.empty()) mins[0] = {0, 0};
    return mins;
  }

  const Rect& area() const { return area_; }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  SlotId slot() {
    const SlotId s = far_ && pick(0, 2) == 0 ? next_ * 1'000'000'007 : next_;
    ++next_;
    used_.push_back(s);
    return s;
  }
  std::uint32_t weight() {
    switch (pick(0, 19)) {
      case 0: return 0;
      case 1: return 4294967295u - static_cast<std::uint32_t>(pick(0, 3));
      case 2: return static_cast<std::uint32_t>(pick(1000, 1000000));
      default: return static_cast<std::uint32_t>(pick(1, 12));
    }
  }
  std::int32_t extent() {
    switch (pick(0, 19)) {
      case 0: return 2147483647;
      case 1: return pick(1000, 100000);
      default: return pick(0, 900);
    }
  }
  Node node(int depth) {
    if (depth == 0 || pick(0, 3) == 0) return L(slot());
    std::vector<Child> children;
    const int count = pick(0, 19) == 0 ? 0 : pick(1, 4);
    for (int i = 0; i < count; ++i) children.push_back(C(weight(), node(depth - 1)));
    const Axis axis = pick(0, 1) ? H : V;
    return pick(0, 1) ? A(axis, std::move(children)) : M(axis, std::move(children));
  }

  std::mt19937 rng_;
  Rect area_;
  bool far_ = false;
  SlotId next_ = 1;
  std::vector<SlotId> used_;
};

TEST(LayoutTreeProperty, FittedMatchesAFitWorkedOutOnTheTree) {
  for (std::uint32_t seed = 1; seed <= 3000; ++seed) {
    RandomFit random(seed);
    const bool deep = seed % 50 == 0;
    const LayoutTree tree = deep ? random.chain(static_cast<int>(seed % 7) * 50 + 20) : random.bushy();
    const MinimumSizes mins = random.minimums();
    const auto expected = reference_fitted(tree, random.area(), mins);
    const auto fitted = tree.fitted(random.area(), mins);
    ASSERT_EQ(fitted, expected) << "seed " << seed << ": " << base::json::encode(tree);

    Node node = tree.root;
    Node reference = tree.root;
    EXPECT_EQ(sizing::fit_node(node, random.area(), mins), reference_fit(reference, random.area(), mins))
        << "seed " << seed;
    ASSERT_EQ(node, reference) << "seed " << seed << ": " << base::json::encode(tree);
  }
}

}  // namespace
}  // namespace tree_test
