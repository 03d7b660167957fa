#include <veda/el/drop.hpp>
#include <veda/el/el.hpp>
#include <veda/el/grid.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/virtual_list.hpp>
#include <veda/el/states.hpp>

#include <gtest/gtest.h>

#include <string>

namespace el = veda::el;
using el::virtual_list::VirtualList;

namespace {

// n rows of the given extent, keyed "r0", "r1", ...
VirtualList vl_rows(std::size_t n, float extent, float viewport) {
  VirtualList list;
  for (std::size_t i = 0; i < n; ++i) {
    list.keys.push_back("r" + std::to_string(i));
    list.extents.push_back(extent);
    list.measured.emplace_back(false, extent);
    list.born.push_back(0);
  }
  list.viewport = viewport;
  list.places.build(list.keys);
  return list;
}

TEST(VirtualList, OverscanVisibleRangeAndEmptyLists) {
  VirtualList list = vl_rows(100, 20, 100);
  EXPECT_EQ(list.overscan(1000), (std::pair<std::size_t, std::size_t>{40, 65}));  // rows 40 to 64
  EXPECT_EQ(list.visible_range(false, 1000), (std::pair<std::size_t, std::size_t>{50, 55}));
  EXPECT_EQ(list.visible_range(true, 0), (std::pair<std::size_t, std::size_t>{95, 100}));
  EXPECT_EQ(list.visible_range(false, -50), (std::pair<std::size_t, std::size_t>{0, 5}));
  EXPECT_EQ(list.total(), 2000);

  VirtualList empty = vl_rows(0, 20, 100);
  empty.lead = 30;
  empty.trail = 90;
  EXPECT_FALSE(empty.needs_window(false, 0));
  EXPECT_FALSE(empty.viewport_uncovered(true, 0));
  EXPECT_EQ(empty.unfilled(false, 0), 0u);
  EXPECT_EQ(empty.at(0, true).first, 0);
  empty.pinned = true;
  EXPECT_EQ(empty.at(0, true).first, 20);  // lead + trail - viewport
}

TEST(VirtualList, SelectGrowsByHalfAViewportAndPinsItsEnd) {
  VirtualList list = vl_rows(100, 20, 62);
  EXPECT_EQ(list.overscan(2000 - 62).first, 90u);
  list.select(true, nullptr, 0);
  EXPECT_EQ(list.window_start, 68u);  // 32 rows before the window's end
  EXPECT_EQ(list.window_end, 100u);
  EXPECT_EQ(list.before, 68 * 20);
  EXPECT_EQ(list.after, 0);
  EXPECT_FALSE(list.anchor);

  VirtualList far = vl_rows(100, 20, 100);
  const std::unordered_set<std::string> mounted{"r51"};
  far.select(false, &mounted, 1000);
  // Visible 50..55; backwards r49, r48 and r47 (60 points) then stop; forwards 55..57.
  EXPECT_EQ(far.window_start, 47u);
  EXPECT_EQ(far.window_end, 58u);
  EXPECT_EQ(far.anchor, (std::pair<std::string, float>{"r50", 1000}));
  EXPECT_GT(far.unfilled(false, 1000), 0u);
}

TEST(VirtualList, KeptRowsJoinWithinTwoViewports) {
  struct Case {
    const char* key;
    std::size_t start, end;
  };
  // Window at offset 1000: rows 40..65, bottom 1300.
  const Case cases[] = {
      {"r31", 31, 65},  // 180 points above the window
      {"r29", 40, 65},  // 220 above
      {"r74", 40, 75},  // 200 below
      {"r75", 40, 65},  // 220 below
      {"r84", 40, 65},  // three viewports below
      {"nope", 40, 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    VirtualList list = vl_rows(100, 20, 100);
    list.keep_keys = {c.key};
    list.select(false, nullptr, 1000);
    EXPECT_EQ(list.window_start, c.start);
    EXPECT_EQ(list.window_end, c.end);
  }
}

TEST(VirtualList, WindowMovesWithinItsMargin) {
  struct Case {
    bool wide;
    float x;
    bool moves;
  };
  const Case cases[] = {
      {false, 1000, false}, {false, 849, true}, {false, 1100, false}, {false, 1151, true},
      {true, 1000, false},  {true, 1026, true}, {true, 974, true}, {true, 976, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wide << " " << c.x);
    VirtualList list = vl_rows(100, 20, 100);
    list.place(40, 65);  // rows 800..1300
    list.wide_margin = c.wide;
    EXPECT_EQ(list.needs_window(false, c.x), c.moves);
  }
  VirtualList list = vl_rows(100, 20, 100);
  list.place(40, 65);
  EXPECT_TRUE(list.needs_window(true, 0));
  EXPECT_FALSE(list.viewport_uncovered(false, 1000));
  EXPECT_TRUE(list.viewport_uncovered(false, 700));
  EXPECT_TRUE(list.viewport_uncovered(true, 0));
}

TEST(VirtualList, AnchorsLocateAndQuietMounts) {
  VirtualList list = vl_rows(100, 20, 100);
  list.measured[52].first = true;
  EXPECT_EQ(list.anchor_at(1000), (std::pair<std::string, float>{"r52", 1040}));
  list.anchor = std::pair<std::string, float>{"r52", 1040};
  list.extents[10] = 50;
  list.sums_stale = true;
  EXPECT_EQ(list.anchor_delta(), 30);

  list.pinned = true;
  list.tail = 10;
  EXPECT_EQ(list.at(5, true), (std::pair<float, bool>{1940, false}));
  EXPECT_TRUE(list.locate(5, false) == false);
  EXPECT_FALSE(list.at_end);
  list.tail = 100;  // the offset reaches the end only past a tail of a viewport
  list.locate(0, true);
  EXPECT_TRUE(list.at_end);
  list.pinned = false;
  list.origin = 40;
  EXPECT_EQ(list.at(30, true), (std::pair<float, bool>{0, true}));

  list.born[3] = 5;
  list.quiet_known = true;
  list.known_keys = {"r1"};
  EXPECT_TRUE(list.mounts_quietly(1, 2));
  EXPECT_FALSE(list.mounts_quietly(2, 2));  // existed before, but its key is new
  EXPECT_FALSE(list.mounts_quietly(3, 2));  // born in this generation
  EXPECT_TRUE(list.mounted_keys.contains("r2"));
  list.quiet_known = false;
  EXPECT_TRUE(list.mounts_quietly(2, 2));
}

TEST(VirtualList, PlacesResolveCollidingKeys) {
  VirtualList list = vl_rows(0, 20, 100);
  list.keys = {"alpha", "beta", "gamma"};
  list.places.hash = [](std::string_view key) -> std::uint64_t { return key == "gamma" ? 1 : 1 + key.size(); };
  // "alpha" (5 letters) and "gamma" hash alike.
  list.places.hash = [](std::string_view key) -> std::uint64_t { return key == "beta" ? 2 : 7; };
  list.places.build(list.keys);
  EXPECT_EQ(list.places.get("alpha", list.keys), 0u);
  EXPECT_EQ(list.places.get("gamma", list.keys), 2u);
  EXPECT_EQ(list.places.get("beta", list.keys), 1u);
  EXPECT_FALSE(list.places.get("delta", list.keys));
  EXPECT_EQ(list.places.by_key.size(), 1u);
}

TEST(VirtualListDeathTest, SumsAreNotRebuiltWhileRead) {
  VirtualList list = vl_rows(3, 20, 100);
  EXPECT_DEATH(
      {
        const auto held = list.prefix_sums();
        list.extents.push_back(5);
        list.prefix_sums();
      },
      "virtual list prefix sums rebuilt while they are being read");
  VirtualList short_extents = vl_rows(3, 20, 100);
  short_extents.extents.pop_back();
  EXPECT_DEATH(short_extents.overscan(1000), "outside its 3 prefix sums");
}

TEST(VirtualList, ChildHeightsAndBounds) {
  el::El fixed = el::El();
  fixed.style.set_height(flexgrid::Dim::length(40));
  fixed.style.set_max_height(flexgrid::Dim::length(30));
  EXPECT_EQ(el::virtual_list::fixed_height(fixed.style), 30.0f);
  el::El grows = el::El();
  grows.style.set_height(flexgrid::Dim::length(40));
  grows.style.set_grow(1);
  EXPECT_FALSE(el::virtual_list::fixed_height(grows.style));
  EXPECT_FALSE(el::virtual_list::fixed_height(el::El().absolute(0, 0).style));
  EXPECT_EQ(el::virtual_list::height_bound(el::El().style, 500), 500);
  EXPECT_EQ(el::virtual_list::height_bound(fixed.style, 500), 30);

  el::El row = el::El();
  row.style.set_pad_left(10);
  row.style.set_pad_right(6);
  row.style.set_gap(4, 0);
  const std::vector<el::El> kids{fixed, el::El(), el::El().absolute(2, 0)};
  const auto bounds = el::virtual_list::child_bounds(row.style, false, kids, 200);
  ASSERT_TRUE(bounds);
  EXPECT_EQ(bounds->inner, 200 - 16 - 4);  // two in-flow children, one gap
  EXPECT_EQ(bounds->fixed_sum, 30.0f);
  EXPECT_EQ(el::virtual_list::ChildBounds::of(*bounds, kids[0]), 30);
  EXPECT_EQ(el::virtual_list::ChildBounds::of(*bounds, kids[1]), bounds->inner);
  EXPECT_EQ(el::virtual_list::ChildBounds::of(*bounds, kids[2]), 198);
  EXPECT_FALSE(el::virtual_list::child_bounds(row.style, true, kids, 200));
}

TEST(GridRows, ReadingMapsCharactersToColumns) {
  using el::grid::GridCell;
  using el::grid::GridRow;
  using Map = std::vector<std::pair<std::uint16_t, std::uint16_t>>;
  struct Case {
    const char* name;
    GridRow row;
    std::string text;
    Map map;
  };
  const auto row = [](std::string text, std::vector<GridCell> cells = {}) {
    GridRow r;
    r.text = std::move(text);
    r.cells = std::move(cells);
    return r;
  };
  const auto cell = [](std::string text, std::uint16_t column, std::uint16_t span) {
    GridCell c;
    c.text = std::move(text);
    c.column = column;
    c.span = span;
    return c;
  };
  const Case cases[] = {
      {"trailing space dropped", row("ab "), "ab", {{0, 1}, {1, 1}}},
      {"a two-column cell", row("abc", {cell("XY", 0, 2)}), "XYc", {{0, 2}, {0, 0}, {2, 1}}},
      {"extended with spaces", row("abc", {cell("Z", 5, 1)}), "abc  Z",
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}},
      {"only spaces", row("   "), "", {}},
      {"a span of 0 counts as 1", row("abc", {cell("Q", 1, 0)}), "aQc", {{0, 1}, {1, 1}, {2, 1}}},
      {"multi-byte characters", row("\xc3\xa9x"), "\xc3\xa9x", {{0, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = c.row.reading();
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.columns, c.map);
  }
}

TEST(DropTargets, SplitAcceptsWhatTheTargetTakes) {
  const el::drop::Paths paths{"/a.png", "/b.txt", "/c.png"};
  el::drop::DropSpec spec;
  EXPECT_EQ(spec.split(paths).second, paths);  // no on_drop: nothing accepted
  spec.on_drop = el::Fn<void(veda::States, const el::drop::Paths&, el::Tx&)>::make(
      [](veda::States, const el::drop::Paths&, el::Tx&) {});
  EXPECT_EQ(spec.split(paths).first, paths);  // no accepts: everything
  spec.accepts = el::Fn<bool(const std::filesystem::path&)>::make(
      [](const std::filesystem::path& p) { return p.extension() == ".png"; });
  const auto [accepted, rejected] = spec.split(paths);
  EXPECT_EQ(accepted, (el::drop::Paths{"/a.png", "/c.png"}));
  EXPECT_EQ(rejected, (el::drop::Paths{"/b.txt"}));
}

}  // namespace
