// Edge fades and scroll watches.
#include "scroll_rig.hpp"

#include <veda/el/handler_set.hpp>
#include <veda/el/sticky.hpp>
#include <veda/el/visual.hpp>
#include <veda/runtime/scroll/edge.hpp>
#include <veda/runtime/scroll/watch.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using scroll_rig::ScrollRig;
namespace edge = veda::runtime::scroll::edge;
namespace watch = veda::runtime::scroll::watch;

TEST(EdgeRamp, FadesSlideInOverTheRamp) {
  struct Case {
    const char* name;
    edge::Settings settings;
    float length;
    double distance;
    float scale;
    float code;
    float shift;
  };
  edge::Settings smooth{};
  edge::Settings linear{};
  linear.linear = true;
  edge::Settings follow{};
  follow.follow = true;
  edge::Settings stops{};
  stops.stops = std::array<std::pair<float, float>, 3>{{{0.25f, 0.25f}, {0.5f, 0.5f}, {0.75f, 0.75f}}};
  const Case cases[] = {
      {"at the edge", smooth, 20, 0, 2, 0, 0},
      {"fully away", smooth, 20, 15, 2, 20, 0},
      {"half way", smooth, 20, 7.5, 2, 40, 0.5f},  // the band doubles, pushed out by its length
      {"linear half way", linear, 20, 7.5, 2, -40, 0.5f},
      {"linear away", linear, 20, 30, 2, -20, 0},
      {"follow near", follow, 20, 3, 2, 6, 0},  // min(length x 2, 3 x 2)
      {"follow far", follow, 20, 50, 2, 20, 0},
      {"follow NaN", follow, 20, std::nan(""), 2, 0, 0},
      {"stops half way", stops, 20, 7.5, 2, 40 + edge::STOPS_CODE, 0.5f},
      {"stops away", stops, 20, 15, 2, 20 + edge::STOPS_CODE, 0},
      {"length capped", smooth, 1e6f, 15, 1, edge::MAX_WIDTH, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const edge::Ramp r = edge::edge_ramp(c.settings, c.length, c.distance, c.scale);
    EXPECT_NEAR(r.code, c.code, 1e-3);
    EXPECT_NEAR(r.shift, c.shift, 1e-5);
  }
}

TEST(EdgeFade, SidesFollowTheOffsets) {
  ScrollRig rig;
  const auto a = rig.area("a", {0, 0, 100, 100});
  rig.core.tree.nodes[a].cold.deref_mut().rare.scroll_edges.fade_width = 10;
  auto& s = rig.state(a);
  s.max_y = 40;
  const std::array<float, 4> rect{0, 0, 200, 200};
  const auto& node = rig.core.tree.nodes[a];

  // At the very top: no top fade, a full bottom one.
  auto f = rig.core.scroll.edge_fade(node, {}, rect, std::nullopt, 2);
  EXPECT_EQ(f.widths[1], 0);
  EXPECT_EQ(f.edges[1], 0);
  EXPECT_EQ(f.widths[3], 20);
  EXPECT_EQ(f.edges[3], 200);
  EXPECT_EQ(f.widths[0], 0);  // vertical only: no side fades

  // 7.5 points down: the top band is twice the length, pushed outward by the length.
  s.offset_y = 7.5;
  f = rig.core.scroll.edge_fade(node, {}, rect, std::nullopt, 2);
  EXPECT_NEAR(f.widths[1], 40, 1e-3);
  EXPECT_NEAR(f.edges[1], -20, 1e-3);

  // Stuck: never a bottom fade; the top follows the stuck offset.
  f = rig.core.scroll.edge_fade(node, {}, rect, 0.0, 2);
  EXPECT_EQ(f.widths[1], 0);
  EXPECT_EQ(f.widths[3], 0);

  // Without a fade length the area's own clip fade stands, scaled.
  rig.core.tree.nodes[a].cold.deref_mut().rare.scroll_edges.fade_width = 0;
  f = rig.core.scroll.edge_fade(rig.core.tree.nodes[a], {1, 2, 3, 4}, rect, std::nullopt, 2);
  EXPECT_EQ(f.widths, (std::array<float, 4>{2, 4, 6, 8}));
}

TEST(EdgeFade, HorizontalOnlyNeverFadesTopOrBottom) {
  ScrollRig rig;
  const auto a = rig.area("a", {0, 0, 100, 100}, 0, 1);
  rig.core.tree.nodes[a].cold.deref_mut().rare.scroll_edges.fade_width = 10;
  auto& s = rig.state(a);
  s.max_x = 50;
  s.max_y = 50;
  s.offset_x = 20;
  s.offset_y = 20;
  const auto f = rig.core.scroll.edge_fade(rig.core.tree.nodes[a], {}, {0, 0, 100, 100}, std::nullopt, 1);
  EXPECT_EQ(f.widths[1], 0);
  EXPECT_EQ(f.widths[3], 0);
  EXPECT_EQ(f.widths[0], 10);
  EXPECT_EQ(f.widths[2], 10);
}

TEST(ScrollWatch, ReportsChangesAndNewWatchers) {
  using Report = veda::runtime::scroll::ScrollWatchReport;
  auto first = zevo_zovi::Rc<watch::Watcher>::make([](const Report&) {});
  auto second = zevo_zovi::Rc<watch::Watcher>::make([](const Report&) {});
  veda::runtime::scroll::ScrollWatch record;
  const auto event = [&](const zevo_zovi::Rc<watch::Watcher>* w, float y, bool moved) {
    watch::ScrollWatchEvent e;
    e.watcher = w;
    e.values.offset_y = y;
    e.values.max_y = 100;
    e.values.trailing = 0;
    e.moved = moved;
    return e;
  };
  EXPECT_FALSE(watch::step(record, event(nullptr, 1, true)));
  auto r = watch::step(record, event(&first, 10, true));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->moved);  // the first report never moved
  EXPECT_FALSE(watch::step(record, event(&first, 10, true)));  // nothing changed

  struct Case {
    float to;
    bool moved_in;
    bool reported;
    bool moved;
  };
  const Case cases[] = {{10.005f, true, true, false}, {10.025f, true, true, true}, {20, false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    r = watch::step(record, event(&first, c.to, c.moved_in));
    ASSERT_EQ(r.has_value(), c.reported);
    EXPECT_EQ(r->moved, c.moved);
  }
  // The same values for another watcher are reported to it at once.
  EXPECT_TRUE(watch::step(record, event(&second, 20, false)));
}

TEST(ScrollWatch, MotionStepCallsWatchersWithTheirState) {
  ScrollRig rig;
  const auto a = rig.area("a", {0, 0, 100, 100});
  std::vector<std::pair<float, watch::ScrollWatchState>> heard;
  veda::el::handler_set::Handlers h;
  h.scroll_watch = zevo_zovi::Rc<watch::Watcher>::make(
      [&](const veda::runtime::scroll::ScrollWatchReport& r) { heard.push_back({r.offset_y, watch::scroll_watch_state()}); });
  rig.core.tree.nodes[a].handlers = zevo_zovi::Rc<veda::el::handler_set::Handlers>::make(h);
  rig.core.tree.nodes[a].rect[3] = 100;
  rig.step();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_FALSE(heard[0].second.moved);
  rig.step();
  EXPECT_EQ(heard.size(), 1u);  // nothing changed
  EXPECT_EQ(watch::scroll_watch_state(), watch::ScrollWatchState{});  // put back after the call
}

}  // namespace

// Where sticky nodes may be drawn and the fades they inherit.
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// An area holding a section (content 55..140) holding a block (content 40..160) holding a
// top-sticky header.
struct StickyRig {
  ScrollRig rig;
  std::size_t area, section, block, header;
  StickyRig() {
    area = rig.area("a", {0, 0, 100, 200});
    section = rig.add("a/s", {0, 50, 100, 100}, area);
    block = rig.add("a/s/b", {0, 40, 100, 120}, section);
    header = rig.add("a/s/b/h", {0, 40, 100, 20}, block);
    auto& nodes = rig.core.tree.nodes;
    nodes[section].padding = {0, 5, 0, 10};
    nodes[header].cold.deref_mut().rare.sticky =
        zevo_zovi::Boxed<veda::el::sticky::Sticky>::make(veda::el::sticky::Sticky{0, 0, false});
  }
  void clip(std::size_t i) { rig.core.tree.nodes[i].visual.cold.deref_mut().clip_radius = 4.0f; }
};

TEST(StickyFrame, SpansNarrowToClippingBlocksUpToTheArea) {
  struct Case {
    const char* name;
    bool clip_section;
    bool clip_block;
    float lower, upper;
  };
  const Case cases[] = {
      {"nothing clips: the parent's content", false, false, 40, 160},
      {"a clipping section narrows it", true, false, 55, 140},
      {"the parent clipping is its own span", false, true, 40, 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StickyRig s;
    if (c.clip_section) s.clip(s.section);
    if (c.clip_block) s.clip(s.block);
    s.rig.core.fill_sticky_lists();
    const auto span = s.rig.core.sticky_frame_of(s.header, false);
    EXPECT_FLOAT_EQ(span.lower, c.lower);
    EXPECT_FLOAT_EQ(span.upper, c.upper);
    EXPECT_TRUE(span.found);
    EXPECT_EQ(span.area, s.area);
    EXPECT_EQ(span.frame.id, static_cast<std::uint32_t>(s.rig.id(s.block)));
  }
}

TEST(StickyFrame, RootsHorizontalAxesAndKeptHeaders) {
  StickyRig s;
  auto& core = s.rig.core;
  s.clip(s.section);
  core.fill_sticky_lists();
  // A node without parent may go anywhere.
  const auto root = core.sticky_frame_of(s.area, false);
  EXPECT_EQ(root.lower, -INF);
  EXPECT_EQ(root.upper, INF);
  EXPECT_FALSE(root.found);
  // Horizontally nothing narrows and no area scrolls that way.
  const auto across = core.sticky_frame_of(s.header, true);
  EXPECT_FLOAT_EQ(across.lower, 40);
  EXPECT_FLOAT_EQ(across.upper, 160);
  EXPECT_FLOAT_EQ(across.frame.right, 100);
  EXPECT_FALSE(across.found);
  // A keep's stuck header rides free above, and below down to the clipping section's content
  // bottom less what lies under the block's.
  veda::runtime::scroll::requests::Keep keep;
  keep.element = "a/s/b/x";
  keep.scroller = "a";
  keep.header = "a/s/b/h";
  core.scroll.requests.keeps.push_back(keep);
  const auto kept = core.sticky_frame_of(s.header, false);
  EXPECT_EQ(kept.lower, -INF);
  EXPECT_FLOAT_EQ(kept.upper, 140 - (140 - 160));
  // Sticky shifts come with the records: scrolled 60 down, 20 past the header's top, the
  // header holds at the area's top.
  s.rig.state(s.area).max_y = 100;
  s.rig.state(s.area).offset_y = 60;
  core.fill_sticky_lists();
  EXPECT_FLOAT_EQ(core.scroll.stick_shift[s.header], 20);
  EXPECT_EQ(core.scroll.stick_shift[s.block], 0);
}

TEST(StickyFade, InheritsTheFadesOfAreasBetween) {
  ScrollRig rig;
  const auto outer = rig.area("a", {0, 0, 100, 100});
  const auto inner = rig.area("a/b", {0, 20, 100, 50}, 0, 0, outer);
  const auto node = rig.add("a/b/n", {0, 20, 100, 200}, inner);
  auto& nodes = rig.core.tree.nodes;
  nodes[outer].cold.deref_mut().rare.scroll_edges.fade_width = 10;
  nodes[inner].cold.deref_mut().rare.scroll_edges.fade_width = 5;
  rig.state(outer).max_y = 40;  // at its top: fades only its bottom
  rig.state(inner).max_y = 100;
  rig.state(inner).offset_y = 50;  // well away from both ends
  auto& core = rig.core;
  struct Case {
    const char* name;
    std::size_t from, edge;
    bool sticky;
    float fade, at;
  };
  const Case cases[] = {
      {"the inner area's top fade", node, 1, false, 5, 20},
      {"sticky: the outer area does not fade its top", node, 1, true, 0, -1000000},
      {"the inner bottom fade, beyond the outer one's reach", node, 3, true, 5, 70},
      {"no fade at the sides", node, 0, false, 0, -1000000},
      {"not below the ancestor", outer, 1, false, 0, -1000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [fade, at] = core.sticky_fade(c.from, c.from == outer ? node : outer, c.edge, c.sticky);
    EXPECT_FLOAT_EQ(fade, c.fade);
    EXPECT_FLOAT_EQ(at, c.at);
  }
}

}  // namespace
