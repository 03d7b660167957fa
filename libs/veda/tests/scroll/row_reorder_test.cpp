// Reorder jumps of growth-stack rows and the placing of a tail handoff.
#include "scroll_rig.hpp"

#include <veda/runtime/virtual_list/handoff.hpp>
#include <veda/runtime/virtual_list/row_reorder.hpp>
#include <zevo_zovi/growth.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace rr = veda::runtime::virtual_list::row_reorder;
using scroll_rig::ScrollRig;

rr::GrowTracks tracks_of(const std::vector<std::pair<rr::NodeId, float>>& sizes) {
  rr::GrowTracks tracks;
  for (const auto& [id, size] : sizes) {
    zevo_zovi::growth::GrowTrack g;
    g.position = g.target = size;
    tracks[id] = g;
  }
  return tracks;
}

TEST(RowReorder, JumpsAreOldOffsetsLessNewOnes) {
  struct Case {
    const char* name;
    std::vector<rr::NodeId> before, after;
    std::vector<std::pair<rr::NodeId, float>> sizes;
    bool enabled;
    std::vector<std::pair<rr::NodeId, float>> jumps;
  };
  const Case cases[] = {
      {"two rows swapped", {1, 2}, {2, 1}, {{1, 10}, {2, 30}}, true, {{1, -34}, {2, 14}}},
      {"not enabled", {1, 2}, {2, 1}, {{1, 10}, {2, 30}}, false, {}},
      {"a new row on top: order kept", {1, 2}, {3, 1, 2}, {{1, 10}, {2, 30}, {3, 5}}, true, {}},
      {"a row without a track takes no part", {1, 2, 3}, {3, 2, 1}, {{1, 10}, {3, 30}}, true, {{1, -34}, {3, 14}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rr::Reorder r;
    r.jumps[99] = 5;  // a previous commit's jump goes
    r.measure(c.enabled, c.before, c.after, tracks_of(c.sizes), 4);
    EXPECT_EQ(r.jumps.size(), c.jumps.size());
    for (const auto& [id, jump] : c.jumps) EXPECT_FLOAT_EQ(r.jump(id), jump) << id;
    EXPECT_EQ(r.jump(99), 0);
  }
  // Gap 0, sizes 0.01: the swap jumps by 0.01, below what shows.
  rr::Reorder tiny;
  tiny.measure(true, std::vector<rr::NodeId>{1, 2}, std::vector<rr::NodeId>{2, 1}, tracks_of({{1, 0.01f}, {2, 0.01f}}),
               0);
  EXPECT_TRUE(tiny.jumps.empty());
}

TEST(TailHandoff, HeldNodesFollowTheNewRowsGrowthAndLetGo) {
  ScrollRig rig;
  const auto area = rig.area("a", {0, 0, 100, 200});
  const auto held = rig.add("a/h", {0, 100, 50, 20}, area);
  const auto resized = rig.add("a/r", {0, 0, 50, 60}, area);
  auto& nodes = rig.core.tree.nodes;
  nodes[held].local = {0, 100, 50, 20};
  rr::GrowTracks tracks = tracks_of({{rig.id(resized), 60}});
  zevo_zovi::growth::GrowTrack row;
  row.target = 40;
  row.position = 20;  // half grown
  tracks[77] = row;
  std::optional<rr::handoff::Handoff> h = rr::handoff::Handoff{};
  h->held = {{rig.id(held), {0, 100, 50, 20}, -20, 0}};
  h->resized = {{rig.id(resized), 40, 60}};
  h->new_row = 77;
  h->growing = rig.id(area);
  auto& scene = rig.core.scene;
  auto& states = rig.core.scroll.states;

  ASSERT_TRUE(rr::handoff::Handoff::place(h, tracks, scene, nodes, rig.core.tree.index, states));
  ASSERT_TRUE(h);
  EXPECT_FLOAT_EQ(scene.get_rect(rig.id(held), dovu_diradi::scene::prop::FRAME)->y, 90);  // 10 pt above
  EXPECT_FLOAT_EQ(tracks[rig.id(resized)].position, 50);
  EXPECT_TRUE(rig.state(area).handoff);

  // A node laid out anew since is left where layout put it.
  nodes[held].local[1] = 130;
  ASSERT_TRUE(rr::handoff::Handoff::place(h, tracks, scene, nodes, rig.core.tree.index, states));
  EXPECT_FLOAT_EQ(scene.get_rect(rig.id(held), dovu_diradi::scene::prop::FRAME)->y, 90);
  nodes[held].local[1] = 100;

  tracks[77].position = 40;  // grown
  ASSERT_TRUE(rr::handoff::Handoff::place(h, tracks, scene, nodes, rig.core.tree.index, states));
  EXPECT_FLOAT_EQ(scene.get_rect(rig.id(held), dovu_diradi::scene::prop::FRAME)->y, 100);
  EXPECT_FALSE(h);
  EXPECT_FALSE(rr::handoff::Handoff::place(h, tracks, scene, nodes, rig.core.tree.index, states));
}

}  // namespace

namespace {

TEST(TailHandoff, StartsOnlyWhenTheAreaTakesWhatTheTailGaveUp) {
  struct Case {
    const char* name;
    float area_bottom, tail_top, tail_bottom;
    bool starts;
  };
  const Case cases[] = {
      {"the area grows into the tail", 120, 120, 150, true},
      {"the tail's bottom moved too", 120, 120, 151, false},
      {"a gap opens between them", 118, 120, 150, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollRig rig;
    const auto root = rig.add("root", {0, 0, 100, 150});
    const auto area = rig.area("root/a", {0, 0, 100, 100}, 0, 0, root);
    const auto list = rig.add("root/a/l", {0, 0, 100, 100}, area);
    const auto tail = rig.add("root/t", {0, 100, 100, 50}, root);
    rig.core.tree.nodes[tail].key = "t";
    std::vector<veda::runtime::Node> fresh = rig.core.tree.nodes;
    fresh[area].rect[3] = c.area_bottom;
    fresh[tail].rect[1] = c.tail_top;
    fresh[tail].rect[3] = c.tail_bottom;
    veda::runtime::Node row;
    row.id = 500;
    row.path = "root/a/l/new";
    row.key = "new";
    row.parent = list;
    row.rect = {0, 100, 100, 120};
    fresh.push_back(row);
    const auto h = rig.core.tree.tail_handoff(rig.core.scene, rig.core.motion.grow_tracks, fresh, list, area, "new",
                                              "root/t");
    EXPECT_EQ(h.has_value(), c.starts);
    if (h) {
      EXPECT_EQ(h->new_row, 500u);
      EXPECT_EQ(h->growing, rig.id(area));
    }
  }
}

}  // namespace
