#include <base/json.hpp>
#include <gtest/gtest.h>
#include <velloran/navigation/target.hpp>

#include <map>
#include <optional>
#include <vector>

namespace {

using velloran::geometry::Rect;
using velloran::model::PhysicalWindowId;
using velloran::navigation::Direction;
using velloran::navigation::NavigationTile;
using velloran::navigation::Reach;
using velloran::workspace::WorkspaceId;
namespace nav = velloran::navigation;

WorkspaceId ws(std::string_view text) { return WorkspaceId::parse(text).value(); }
PhysicalWindowId win(std::uint32_t id) { return PhysicalWindowId{{100, 7}, id}; }

NavigationTile tile(std::string_view workspace, std::uint32_t id, Rect frame, std::optional<Rect> area = {}) {
  return NavigationTile{ws(workspace), win(id), frame, area};
}

// The window of a result, 0 for none.
std::uint32_t id_of(const NavigationTile* t) { return t ? t->window.window_id : 0; }

const Rect SOURCE{0, 0, 100, 100};

TEST(Reach, FieldsPerDirection) {
  struct Case {
    Direction direction;
    Rect to;
    Reach reach;
  };
  const Case cases[] = {
      {Direction::Right, {110, 20, 50, 100}, {10, 170, 80, 40}},
      {Direction::Left, {-60, 20, 50, 100}, {10, 170, 80, 40}},
      {Direction::Down, {-200, 104, 50, 10}, {4, 118, -150, 450}},
      {Direction::Up, {30, -10, 50, 15}, {-5, 105, 50, 10}},
      // The far edge of the coordinate range stays exact in 64 bits.
      {Direction::Right, {INT32_MAX - 1, 0, INT32_MAX, 100},
       {std::int64_t{INT32_MAX} - 101, 3 * std::int64_t{INT32_MAX} - 102, 100, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.direction, c.to));
    Reach r = Reach::make(SOURCE, c.to, c.direction);
    EXPECT_EQ(r.gap, c.reach.gap);
    EXPECT_EQ(r.advance, c.reach.advance);
    EXPECT_EQ(r.overlap, c.reach.overlap);
    EXPECT_EQ(r.offset, c.reach.offset);
  }
}

TEST(Navigation, NothingToNavigate) {
  const std::vector<NavigationTile> none;
  const std::vector<NavigationTile> one{tile("1", 1, SOURCE)};
  EXPECT_EQ(nav::target(none, win(1), Direction::Right), nullptr);
  EXPECT_EQ(nav::target(one, win(9), Direction::Right), nullptr);
  EXPECT_EQ(nav::target_by_recency(one, win(9), Direction::Left, [](const auto&) { return 0u; }), nullptr);
  EXPECT_TRUE(nav::bordering_accepted(none, win(1), Direction::Up, {}).empty());
  EXPECT_TRUE(nav::bordering_accepted(one, win(9), Direction::Up, {}).empty());
  EXPECT_EQ(nav::rescue_from_display(none, SOURCE, SOURCE, Direction::Down), nullptr);
  // With any tile at all, a rescue lands somewhere, even behind the source.
  EXPECT_EQ(id_of(nav::rescue_from_display(one, {500, 500, 10, 10}, std::nullopt, Direction::Right)), 1u);
}

// Tile 1 is the source at SOURCE; the rest are on the same workspace unless given.
TEST(Navigation, TargetWithinWorkspace) {
  struct Case {
    const char* name;
    Direction direction;
    std::vector<NavigationTile> others;
    std::uint32_t expected;  // 0: none
  };
  const Case cases[] = {
      {"plain neighbour", Direction::Right, {tile("1", 2, {100, 0, 100, 100})}, 2},
      {"behind is not ahead", Direction::Left, {tile("1", 2, {100, 0, 100, 100})}, 0},
      {"overlapping by 8 still counts", Direction::Right, {tile("1", 2, {92, 0, 100, 100})}, 2},
      {"overlapping by 9 does not", Direction::Right, {tile("1", 2, {91, 0, 100, 100})}, 0},
      {"down by 8", Direction::Down, {tile("1", 2, {0, 92, 100, 100})}, 2},
      {"up by 9", Direction::Up, {tile("1", 2, {0, -91, 100, 100})}, 0},
      {"one strong overlap beats nearer ordinary ones", Direction::Right,
       {tile("1", 2, {100, 92, 100, 100}), tile("1", 3, {100, -92, 100, 100}), tile("1", 4, {600, 91, 100, 100})},
       4},
      {"ordinary overlaps: the nearest", Direction::Right,
       {tile("1", 2, {300, 92, 100, 100}), tile("1", 3, {100, -92, 100, 100})}, 3},
      {"no overlap at all: least separation first", Direction::Right,
       {tile("1", 2, {100, 300, 100, 100}), tile("1", 3, {900, 150, 100, 100})}, 3},
      {"strong ones: gap, then offset", Direction::Right,
       {tile("1", 2, {100, 50, 100, 100}), tile("1", 3, {100, 10, 100, 100}), tile("1", 4, {104, 0, 100, 100})}, 3},
      {"a full tie goes to the first listed", Direction::Down,
       {tile("1", 3, {-50, 100, 100, 100}), tile("1", 2, {50, 100, 100, 100})}, 3},
      {"the source's own window is never a candidate", Direction::Right, {tile("1", 1, {100, 0, 100, 100})}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<NavigationTile> tiles{tile("1", 1, SOURCE)};
    tiles.insert(tiles.end(), c.others.begin(), c.others.end());
    EXPECT_EQ(id_of(nav::target(tiles, win(1), c.direction)), c.expected);
  }
}

TEST(Navigation, BorderingSet) {
  struct Case {
    const char* name;
    std::vector<Rect> candidates;
    std::vector<std::size_t> expected;
  };
  const Case cases[] = {
      {"2 points of shared extent is not enough", {{100, 98, 100, 100}}, {}},
      {"3 points is", {{100, 97, 100, 100}}, {0}},
      {"gaps 0 and 4: only 0 stays", {{104, 0, 100, 50}, {100, 50, 100, 50}}, {1}},
      {"overlaps of 3 and 6 both clamp to 0", {{97, 0, 100, 50}, {94, 50, 100, 50}}, {0, 1}},
      {"overlap of 9 along the direction is out", {{91, 0, 100, 50}, {104, 50, 100, 50}}, {1}},
      {"centre level with the source", {{0, 0, 100, 100}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nav::bordering(c.candidates, SOURCE, Direction::Right), c.expected);
  }
}

TEST(Navigation, RecencyAmongBorderingTiles) {
  // Tile 2 is the better geometric match; tile 3 borders too; tile 4 is further away.
  const std::vector<NavigationTile> tiles{
      tile("1", 1, SOURCE),
      tile("1", 2, {100, 0, 100, 100}),
      tile("1", 3, {100, 60, 100, 100}),
      tile("1", 4, {104, -60, 100, 100}),
      tile("2", 5, {200, 0, 100, 100}),
  };
  struct Case {
    const char* name;
    std::map<std::uint32_t, std::uint64_t> ranks;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"nothing ranked: geometry", {}, 2},
      {"a ranked bordering tile wins", {{3, 5}}, 3},
      {"the lowest rank wins", {{2, 1}, {3, 0}}, 3},
      {"a ranked tile beyond the smallest gap does not", {{4, 0}}, 2},
      {"other workspaces are never ranked in", {{5, 0}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rank = [&](const NavigationTile& t) -> std::optional<std::uint64_t> {
      auto it = c.ranks.find(t.window.window_id);
      if (it == c.ranks.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(id_of(nav::target_by_recency(tiles, win(1), Direction::Right, rank)), c.expected);
  }
  // `target` ranks nothing.
  EXPECT_EQ(id_of(nav::target(tiles, win(1), Direction::Right)), 2u);
}

TEST(Navigation, BorderingAcceptedUsesVisibleFrames) {
  const std::vector<NavigationTile> tiles{
      tile("1", 1, SOURCE),
      tile("1", 2, {100, 0, 100, 100}),
      tile("1", 3, {100, 0, 100, 100}),
      tile("2", 4, {100, 0, 100, 100}),
  };
  struct Case {
    const char* name;
    std::optional<Rect> visible_of_2;
    std::vector<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"no live frame: whole frames", std::nullopt, {2, 3}},
      {"shown only 2 points down the shared edge", Rect{100, 0, 100, 2}, {3}},
      {"shown 3 points", Rect{100, 97, 100, 50}, {2, 3}},
      {"live frame nowhere near: whole frame", Rect{900, 900, 10, 10}, {2, 3}},
      // Narrowing happens across the direction only, so a shifted live x changes nothing.
      {"live frame shifted along the direction", Rect{150, 0, 100, 100}, {2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto visible = [&](const NavigationTile& t) -> std::optional<Rect> {
      return t.window.window_id == 2 ? c.visible_of_2 : std::nullopt;
    };
    std::vector<std::uint32_t> got;
    for (const auto& w : nav::bordering_accepted(tiles, win(1), Direction::Right, visible)) got.push_back(w.window_id);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(Navigation, AcrossWorkspaces) {
  // Workspace 1 shows on a display at the left, 2 to its right, 3 below 1.
  const Rect left_display{0, 0, 200, 100};
  const Rect right_display{200, 0, 200, 100};
  const Rect lower_display{0, 100, 200, 100};
  struct Case {
    const char* name;
    std::vector<NavigationTile> tiles;  // the first is the source
    Direction direction;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"the nearest tile of the next display",
       {tile("1", 1, {0, 0, 100, 100}, left_display), tile("2", 11, {300, 0, 100, 100}, right_display),
        tile("2", 10, {200, 0, 100, 100}, right_display)},
       Direction::Right, 10},
      {"the nearer of two workspaces that way",
       {tile("1", 1, {0, 0, 100, 100}, left_display), tile("3", 30, {400, 0, 100, 100}, Rect{400, 0, 200, 100}),
        tile("2", 10, {300, 0, 100, 100}, right_display)},
       Direction::Right, 10},
      {"own workspace first",
       {tile("1", 1, {0, 0, 100, 100}, left_display), tile("1", 2, {100, 0, 100, 100}, left_display),
        tile("2", 10, {200, 0, 100, 100}, right_display)},
       Direction::Right, 2},
      {"the workspace below, not the one beside",
       {tile("1", 1, {0, 0, 100, 100}, left_display), tile("2", 10, {200, 0, 100, 100}, right_display),
        tile("3", 20, {0, 100, 200, 100}, lower_display)},
       Direction::Down, 20},
      {"no workspace that way", {tile("1", 1, {0, 0, 100, 100}, left_display),
        tile("2", 10, {200, 0, 100, 100}, right_display)},
       Direction::Left, 0},
      // Stale frames outside their canvas: nothing lies ahead of the source, so the
      // tile nearest its centre is taken.
      {"nothing ahead on the chosen workspace: nearest centre",
       {tile("1", 1, {0, 0, 100, 100}, left_display), tile("2", 10, {0, 300, 100, 100}, right_display),
        tile("2", 11, {40, 150, 10, 10}, right_display)},
       Direction::Right, 11},
      // Workspace 1 reaches to x 250, so 2 overlaps it by 40 and lies not beside it.
      {"measured from the whole source workspace",
       {tile("1", 1, {0, 0, 100, 100}), tile("1", 2, {0, 100, 250, 100}), tile("2", 10, {210, 0, 100, 100})},
       Direction::Right, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(id_of(nav::target(c.tiles, c.tiles[0].window, c.direction)), c.expected);
  }
}

TEST(Navigation, CrossWorkspaceNeighborExclusion) {
  const std::vector<NavigationTile> tiles{tile("1", 2, {300, 0, 100, 100}), tile("2", 10, {600, 0, 100, 100})};
  const Rect from{0, 0, 100, 100};
  EXPECT_EQ(id_of(nav::cross_workspace_neighbor(tiles, from, from, false, ws("1"), Direction::Right)), 2u);
  EXPECT_EQ(id_of(nav::cross_workspace_neighbor(tiles, from, from, true, ws("1"), Direction::Right)), 10u);
}

TEST(Navigation, RescueFromDisplay) {
  // Workspace 1 on the left half, 2 on the right half of the same 200-wide area.
  const std::vector<NavigationTile> halves{tile("1", 1, {0, 0, 100, 50}), tile("1", 3, {0, 50, 100, 50}),
                                           tile("2", 2, {100, 0, 100, 100})};
  // Centre level with the source, and one further off across but ahead.
  const std::vector<NavigationTile> level{tile("1", 1, {-100, 500, 300, 50}), tile("1", 2, {-50, 1000, 250, 50})};
  struct Case {
    const char* name;
    const std::vector<NavigationTile>* tiles;
    Rect from;
    std::optional<Rect> display;
    Direction direction;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"inside a workspace: its tile ahead", &halves, {10, 10, 20, 20}, std::nullopt, Direction::Down, 3},
      {"inside a workspace: onto the next", &halves, {10, 10, 20, 20}, std::nullopt, Direction::Right, 2},
      // Centre (100, 10) is on workspace 1's right edge, so 2 is home; nothing of 2 lies
      // below and 1 is not below 2, so the nearest tile ahead overall is taken.
      {"centre on the right edge is not home", &halves, {90, 0, 20, 20}, std::nullopt, Direction::Down, 1},
      {"outside every workspace: the workspace ahead", &halves, {-300, 0, 50, 50}, std::nullopt, Direction::Right,
       1},
      {"outside: measured from the source itself", &halves, {-300, -300, 50, 50}, std::nullopt, Direction::Down, 1},
      {"outside: measured from the display when given", &halves, {-300, -300, 50, 50}, Rect{150, -300, 10, 10},
       Direction::Down, 2},
      {"advance 0 is never ahead", &level, {0, 0, 100, 100}, std::nullopt, Direction::Right, 2},
      {"nothing ahead: the nearest centre", &level, {0, 0, 100, 100}, std::nullopt, Direction::Left, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(id_of(nav::rescue_from_display(*c.tiles, c.from, c.display, c.direction)), c.expected);
  }
}

TEST(Navigation, UnionAndBoundsStayInRange) {
  Rect a{INT32_MIN, 0, 10, 10};
  Rect b{INT32_MAX - 10, 0, 10, 10};
  EXPECT_EQ(nav::union_rect(a, b), (Rect{INT32_MIN, 0, INT32_MAX, 10}));
  EXPECT_EQ(nav::union_rect({0, 0, 10, 10}, {20, 5, 10, 10}), (Rect{0, 0, 30, 15}));
  const std::vector<NavigationTile> far{tile("1", 1, a), tile("2", 2, b)};
  // Centres at the coordinate extremes must not overflow the distance.
  EXPECT_EQ(id_of(nav::rescue_from_display(far, {INT32_MAX - 20, 0, 5, 5}, std::nullopt, Direction::Up)), 2u);
  EXPECT_FALSE(nav::workspace_bounds(far, ws("3")).has_value());
}

TEST(Navigation, TileJson) {
  NavigationTile t = tile("K", 42, {1, 2, 3, 4}, Rect{0, 0, 9, 9});
  EXPECT_EQ(base::json::encode(t),
            R"({"workspace":"K","window":{"app":{"pid":100,"launched_at":7},"window_id":42},)"
            R"("frame":{"x":1,"y":2,"width":3,"height":4}})");
}

}  // namespace
