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

}  // namespace
}  // namespace tree_test
