#pragma once
// Random trees and styles for the cache and fuzz tests.
#include <cmath>
#include <limits>
#include <random>
#include <string_view>

#include <flexgrid/owned_tree.hpp>

#include "css.hpp"

namespace flexgrid::testing {

struct RandomTrees {
  std::mt19937 rng;
  std::string_view bytes;        // when set, choices come from these (then 0) instead of rng
  bool from_bytes = false;
  bool bad_values = false;       // NaN, infinities, negatives, huge lines
  bool percent_heights = true;   // heights that resolve against the parent's height

  explicit RandomTrees(unsigned seed, bool bad = false) : rng(seed), bad_values(bad) {}
  RandomTrees(std::string_view data, bool bad) : rng(0), bytes(data), from_bytes(true), bad_values(bad) {}

  int pick(int n) {
    if (!from_bytes) return static_cast<int>(rng() % static_cast<unsigned>(n));
    unsigned v = 0;
    for (int k = n > 256 ? 2 : 1; k > 0 && !bytes.empty(); --k) {
      v = (v << 8) | static_cast<unsigned char>(bytes.front());
      bytes.remove_prefix(1);
    }
    return static_cast<int>(v % static_cast<unsigned>(n));
  }

  float value() {
    static const float good[] = {0, 5, 10, 20, 33.5f, 50, 100, 250};
    static const float bad[] = {std::numeric_limits<float>::quiet_NaN(), INFINITY, -INFINITY, -20, 1e30f, -1e30f};
    if (bad_values && pick(6) == 0) return bad[pick(6)];
    return good[pick(8)];
  }

  Dim dim(bool keywords) {
    switch (pick(keywords ? 7 : 4)) {
      case 0: return Dim::length(value());
      case 1: return Dim::percent(value() / 100.0f);
      case 2:
      case 3: return Dim::automatic();
      case 4: return Dim::max_content();
      case 5: return Dim::min_content();
      default: return Dim::fit_content();
    }
  }

  Align align() { return {static_cast<std::uint8_t>(pick(10)), static_cast<std::uint8_t>(pick(3))}; }

  TrackSize track() {
    switch (pick(6)) {
      case 0: return TrackSize::of(Breadth::length(value()));
      case 1: return TrackSize::of(Breadth::fr(static_cast<float>(pick(3)) + (bad_values && pick(5) == 0 ? value() : 1)));
      case 2: return TrackSize::of(Breadth::automatic());
      case 3: return {Breadth::length(value()), Breadth::fr(1)};
      case 4: return TrackSize::of(Breadth::min_content());
      default: return TrackSize::of(Breadth::percent(value() / 100.0f));
    }
  }

  GridLine line() {
    int v = pick(6) - 2;
    if (bad_values && pick(8) == 0) v = pick(2) ? 30000 : -30000;
    switch (pick(4)) {
      case 0: return GridLine::line(static_cast<std::int16_t>(v));
      case 1: return GridLine::span(static_cast<std::int16_t>(std::abs(v)));
      default: return GridLine::automatic();
    }
  }

  Style style(bool leaf) {
    Style s;
    const Display displays[] = {Display::Flex, Display::Block, Display::Grid, Display::FlowRoot, Display::None};
    s.display = displays[pick(8) == 0 ? 4 : pick(4)];
    (void)leaf;
    s.position = pick(6) == 0 ? Position::Absolute : pick(4) == 0 ? Position::Static : Position::Relative;
    if (pick(3) == 0) s.width = dim(true);
    if (pick(3) == 0) s.height = dim(true);
    if (!percent_heights && s.height.kind == DimKind::Percent) s.height = Dim::length(s.height.value * 100);
    if (pick(5) == 0) s.min_width = dim(false);
    if (pick(5) == 0) s.max_height = dim(false);
    if (!percent_heights && s.max_height.kind == DimKind::Percent) s.max_height = Dim::automatic();
    if (pick(4) == 0) s.padding = {dim(false), dim(false), dim(false), dim(false)};
    if (pick(4) == 0) s.margin = {dim(false), dim(false), dim(false), dim(false)};
    if (pick(6) == 0) s.border = {dim(false), dim(false), dim(false), dim(false)};
    if (pick(6) == 0) s.inset = {dim(false), dim(false), dim(false), dim(false)};
    if (pick(4) == 0) s.column_gap = dim(false);
    if (pick(4) == 0) s.row_gap = dim(false);
    if (pick(3) == 0) s.flex_grow = value() / 10;
    if (pick(4) == 0) s.flex_shrink = value() / 10;
    if (pick(4) == 0) s.flex_basis = dim(false);
    s.flex_direction = static_cast<FlexDirection>(pick(4));
    s.flex_wrap = static_cast<FlexWrap>(pick(3));
    if (pick(3) == 0) s.align_items = align();
    if (pick(3) == 0) s.align_self = align();
    if (pick(3) == 0) s.justify_content = align();
    if (pick(4) == 0) s.align_content = align();
    if (pick(5) == 0) s.justify_items = align();
    if (pick(8) == 0) s.aspect_ratio = pick(3) ? value() / 20 : 1.5f;
    if (pick(6) == 0) {
      s.overflow_x = static_cast<Overflow>(pick(4));
      s.overflow_y = static_cast<Overflow>(pick(4));
      s.scrollbar_width = pick(2) ? 15.0f : value();
    }
    if (s.display == Display::Grid || pick(10) == 0) {
      for (int i = pick(4); i > 0; --i) {
        TrackEntry e;
        e.tracks.push_back(track());
        if (pick(4) == 0) {
          e.repeat = static_cast<RepeatKind>(1 + pick(3));
          e.count = static_cast<std::uint16_t>(bad_values && pick(4) == 0 ? 60000 : 1 + pick(3));
        }
        s.grid_template_columns.push_back(e);
      }
      if (pick(2)) s.grid_template_rows.push_back({RepeatKind::None, 1, {track()}, {}});
      if (pick(3) == 0) s.grid_auto_rows.push_back(track());
      s.grid_auto_flow = static_cast<GridAutoFlow>(pick(4));
      if (pick(6) == 0) s.grid_template_areas = {"a a b", pick(2) ? "a a c" : "b a b"};
    }
    if (pick(3) == 0) s.grid_column = {line(), line()};
    if (pick(3) == 0) s.grid_row = {line(), line()};
    return s;
  }

  // A tree of at most `budget` nodes; some leaves are box runs.
  NodeId build(OwnedTree& t, int depth, int& budget) {
    --budget;
    bool leaf = depth == 0 || budget <= 0 || pick(3) == 0;
    Style s = style(leaf);
    if (leaf) {
      if (pick(2)) {
        std::vector<Size<float>> boxes;
        for (int i = 1 + pick(4); i > 0; --i) boxes.push_back({10.0f * static_cast<float>(1 + pick(5)), 8.0f});
        return t.add_leaf(s, box_run_measure(boxes));
      }
      if (bad_values && pick(6) == 0)
        return t.add_leaf(s, [v = value()](OptSize, Size<AvailableSpace>) { return Size<float>{v, -v}; });
      return t.add(s);
    }
    std::vector<NodeId> kids;
    for (int i = 1 + pick(5); i > 0 && budget > 0; --i) kids.push_back(build(t, depth - 1, budget));
    return t.add(s, std::move(kids));
  }

  Size<AvailableSpace> space() {
    auto one = [&] {
      switch (pick(4)) {
        case 0: return AvailableSpace::min_content();
        case 1: return AvailableSpace::max_content();
        default: return AvailableSpace::definite(bad_values && pick(5) == 0 ? value() : 100.0f + static_cast<float>(pick(500)));
      }
    };
    return {one(), one()};
  }
};

}  // namespace flexgrid::testing
