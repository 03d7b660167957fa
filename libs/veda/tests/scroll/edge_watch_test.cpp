// Edge fades and scroll watches.
#include "scroll_rig.hpp"

#include <veda/el/handler_set.hpp>
#include <veda/runtime/scroll/edge.hpp>
#include <veda/runtime/scroll/watch.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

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
