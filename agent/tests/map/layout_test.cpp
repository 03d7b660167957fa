// The Rules pane's geometry: which rules land where, the chips' spots, and the drop bands.
#include <velloran_agent/map/map.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/doc_fixture.hpp"

namespace map_layout_test {

using agent_test::doc_of;
using velloran_agent::map::DropGrid;
using velloran_agent::map::Layout;
using velloran_agent::map::Place;
using velloran_agent::map::Rect;
using velloran_agent::map::Rule;
using velloran_agent::map::WorkspaceId;

WorkspaceId ws(const char* text) { return WorkspaceId::parse(text).value(); }

std::string route(const char* bundle, const char* workspace) {
  return std::string("[[rules]]\nbundle_id = \"") + bundle + "\"\naction = \"route\"\nworkspace = \"" + workspace +
         "\"\n";
}
std::string placed(const char* bundle, const char* action) {
  return std::string("[[rules]]\nbundle_id = \"") + bundle + "\"\naction = \"" + action + "\"\n";
}

DropGrid grid(std::size_t columns, std::uint64_t floats, float width = 660) {
  DropGrid g;
  for (std::size_t i = 0; i < columns; ++i) g.workspaces.push_back(WorkspaceId::from_index(i));
  g.floats = floats;
  g.width = width;
  return g;
}

TEST(MapLayout, EmptyRulesGiveTenColumnsAndOneFloatingRow) {
  const Layout l = Layout::with_running(doc_of("rules = []\n"), {}, 660);
  ASSERT_EQ(l.grid.workspaces.size(), 10u);
  EXPECT_EQ(l.grid.workspaces.front(), ws("1"));
  EXPECT_EQ(l.grid.workspaces.back(), ws("10"));
  EXPECT_EQ(l.grid.rows(), 2u);
  EXPECT_FLOAT_EQ(l.grid.grid_height(), 208);
  EXPECT_EQ(l.grid.float_rows(), 1u);
  EXPECT_FLOAT_EQ(l.grid.float_height(), 48);
  EXPECT_FLOAT_EQ(l.grid.height(), 208 + 72 + 48);
  EXPECT_TRUE(l.floats.empty());
  EXPECT_TRUE(l.defaults.empty());
}

TEST(MapLayout, RulesGoToColumnsAndTheFloatingArea) {
  const std::string text = route("a", "3") + placed("b", "float") + placed("c", "tile") + route("d", "C") +
                           placed("e", "pin") + placed("f", "ignore") + route("g", "3");
  const Layout l = Layout::with_running(doc_of(text), {}, 660);
  ASSERT_EQ(l.grid.workspaces.size(), 11u);
  EXPECT_EQ(l.grid.workspaces[10], ws("C"));
  EXPECT_EQ(l.grid.rows(), 3u);
  // C opens the third row.
  EXPECT_EQ(l.grid.column_at(10), (std::array<float, 2>{0, 24 + 216}));
  ASSERT_EQ(l.columns[2].size(), 2u);
  EXPECT_EQ(l.columns[2][0].bundle_id, "a");
  EXPECT_EQ(l.columns[2][1].bundle_id, "g");
  ASSERT_EQ(l.columns[10].size(), 1u);
  ASSERT_EQ(l.floats.size(), 3u);
  EXPECT_EQ(l.floats[0].bundle_id, "b");
  EXPECT_EQ(l.floats[1].bundle_id, "e");
  EXPECT_EQ(l.floats[2].bundle_id, "f");
  EXPECT_EQ(l.grid.floats, 3u);
  // The tile rule is drawn nowhere.
  std::size_t shown = l.floats.size();
  for (const auto& c : l.columns) shown += c.size();
  EXPECT_EQ(shown, 6u);
  EXPECT_FALSE(l.spot(doc_of(text).rules()[2]).has_value());
}

TEST(MapLayout, FourFloatsWrapTheAddChipAndGrowTheMapBy40) {
  const std::string three = placed("a", "float") + placed("b", "float") + placed("c", "float");
  const Layout l3 = Layout::with_running(doc_of(three), {}, 660);
  const Layout l4 = Layout::with_running(doc_of(three + placed("d", "float")), {}, 660);
  EXPECT_EQ(l3.grid.float_rows(), 1u);
  EXPECT_EQ(l4.grid.float_rows(), 2u);
  EXPECT_FLOAT_EQ(l4.grid.height() - l3.grid.height(), 40);
  EXPECT_EQ(l4.grid.chip_at(4), (std::array<float, 2>{8, 48}));
}

TEST(MapLayout, Spots) {
  std::string text = placed("f0", "float");
  for (int i = 0; i < 8; ++i) text += route(("c" + std::to_string(i)).c_str(), "2");
  text += placed("f1", "pin") + placed("f2", "float") + placed("f3", "float") + placed("f4", "float");
  const Layout l = Layout::with_running(doc_of(text), {}, 660);
  const float cw = (660 - 32) / 5.0f, cf = (660 - 40) / 4.0f, g = 208;
  struct Case {
    std::uint64_t index;
    Rect want;
  };
  const Case cases[] = {
      {0, {8, g + 80, cf, 32}},
      {1, {cw + 8 + 12, 24 + 38, 24, 24}},
      {3, {cw + 8 + 12 + 60, 24 + 38, 24, 24}},
      {4, {cw + 8 + 12, 24 + 38 + 30, 24, 24}},
      {8, {cw + 8 + 12 + 30, 24 + 38 + 60, 24, 24}},  // the eighth icon is not drawn but has a spot
      {10, {8 + 2 * (cf + 8), g + 80, cf, 32}},
      {12, {8, g + 120, cf, 32}},
  };
  const std::vector<Rule> rules = doc_of(text).rules();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const auto spot = l.spot(rules[c.index]);
    ASSERT_TRUE(spot.has_value());
    EXPECT_FLOAT_EQ(spot->x, c.want.x);
    EXPECT_FLOAT_EQ(spot->y, c.want.y);
    EXPECT_FLOAT_EQ(spot->width, c.want.width);
    EXPECT_FLOAT_EQ(spot->height, c.want.height);
  }
  EXPECT_FALSE(l.spot(Rule{"gone", {}, {}, 99, Place::of(Place::Float)}).has_value());
}

TEST(MapLayout, DropBands) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float cw = (660 - 32) / 5.0f;
  const float g = 208, h = 48;
  const std::optional<Place> none;
  const Place floating = Place::of(Place::Float);
  struct Case {
    const char* name;
    std::size_t columns;
    float x, y;
    std::optional<Place> want;
  };
  const Case cases[] = {
      {"left of the map", 10, -0.5f, 60, none},
      {"right of the map", 10, 660.5f, 60, none},
      {"not a number", 10, nan, 60, none},
      {"y not a number", 10, 10, nan, none},
      {"above the columns", 10, 10, 15.9f, none},
      {"top of the widened band", 10, 10, 16, Place::route(ws("1"))},
      {"first column's band ends 4 into the gap", 10, cw + 3.9f, 60, Place::route(ws("1"))},
      {"second column's band starts 4 left of it", 10, cw + 4, 60, Place::route(ws("2"))},
      {"the right edge", 10, 660, 60, Place::route(ws("5"))},
      {"the left edge", 10, 0, 60, Place::route(ws("1"))},
      {"second row", 10, cw + 10, 128, Place::route(ws("7"))},
      {"last row widened below", 10, 10, g + 32, Place::route(ws("6"))},
      {"G + 33", 10, 10, g + 33, none},
      {"G + 47", 10, 10, g + 47.9f, none},
      {"the floating heading", 10, 10, g + 48, floating},
      {"8 below the floating area", 10, 10, g + 72 + h + 8, floating},
      {"more than 8 below", 10, 10, g + 72 + h + 8.5f, none},
      {"the eleventh column", 11, 10, 24 + 216 + 50, Place::route(ws("A"))},
      {"empty fourth place of the third row", 11, 3 * (cw + 8) + 10, 24 + 216 + 50, none},
      {"empty fifth place of the third row", 11, 4 * (cw + 8) + 10, 24 + 216 + 50, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(grid(c.columns, 0).target_at(c.x, c.y), c.want);
  }
}

}  // namespace map_layout_test
