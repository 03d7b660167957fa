// Engine rules that no browser fixture shows: caches, hidden subtrees, measures, bad input.
#include <cmath>
#include <pthread.h>

#include <gtest/gtest.h>

#include <flexgrid/owned_tree.hpp>

#include "css.hpp"
#include "random_tree.hpp"

namespace flexgrid::testing {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

Size<AvailableSpace> definite(float w, float h) {
  return {AvailableSpace::definite(w), AvailableSpace::definite(h)};
}

Style css(const char* text) { return parse_declarations(text).style; }

LayoutInput size_request(float parent_height, float avail_width) {
  LayoutInput in;
  in.run_mode = RunMode::ComputeSize;
  in.parent_size = {300.0f, parent_height};
  in.available_space = {AvailableSpace::definite(avail_width), AvailableSpace::max_content()};
  in.axis = RequestedAxis::Horizontal;
  return in;
}

TEST(Cache, SizeRequestsDifferingOnlyInParentHeightShareAnEntry) {
  Cache c;
  c.store(size_request(100, 50), LayoutOutput::of_size({20, 30}));
  auto hit = c.get(size_request(400, 50));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->size, (Size<float>{20, 30}));
  EXPECT_FALSE(c.get(size_request(100, 60)));
}

TEST(Cache, TenthRequestReplacesTheSlotTheClockPicks) {
  Cache c;
  for (int i = 0; i < 9; ++i) c.store(size_request(100, static_cast<float>(i)), LayoutOutput::of_size({1, 1}));
  for (int i = 0; i < 9; ++i) EXPECT_EQ(c.measure_slot_of(size_request(100, static_cast<float>(i))), i);
  // Every slot was used: the sweep clears them all and comes back to slot 0.
  c.store(size_request(100, 9), LayoutOutput::of_size({1, 1}));
  EXPECT_EQ(c.measure_slot_of(size_request(100, 9)), 0);
  EXPECT_EQ(c.measure_slot_of(size_request(100, 0)), -1);
  // Slot 2 used since the sweep survives one more pass; 1 and 3 go.
  ASSERT_TRUE(c.get(size_request(100, 2)));
  c.store(size_request(100, 10), LayoutOutput::of_size({1, 1}));
  c.store(size_request(100, 11), LayoutOutput::of_size({1, 1}));
  EXPECT_EQ(c.measure_slot_of(size_request(100, 10)), 1);
  EXPECT_EQ(c.measure_slot_of(size_request(100, 2)), 2);
  EXPECT_EQ(c.measure_slot_of(size_request(100, 11)), 3);
}

TEST(Cache, FinalEntryKeysAndModes) {
  Cache c;
  LayoutInput full;
  full.parent_size = {300.0f, 200.0f};
  full.available_space = definite(300, 200);
  LayoutOutput out = LayoutOutput::of_size({10, 10});
  out.out_of_flow.push_back({7, 3, {1, 2}, {0, 0}, {}});
  c.store(full, out);
  auto hit = c.get(full);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->out_of_flow, out.out_of_flow);
  LayoutInput other_parent = full;
  other_parent.parent_size.height = 100.0f;
  EXPECT_FALSE(c.get(other_parent)) << "a full layout compares the whole parent key";
  LayoutInput hidden = full;
  hidden.run_mode = RunMode::PerformHiddenLayout;
  EXPECT_FALSE(c.get(hidden));
  LayoutInput content = full;
  content.sizing_mode = SizingMode::ContentSize;
  EXPECT_FALSE(c.get(content));
  c.store(content, LayoutOutput::of_size({1, 1}));
  EXPECT_FALSE(c.get(full)) << "a new mode empties the cache";
  // Size outputs with rare parts are not kept.
  LayoutInput q = size_request(100, 40);
  q.sizing_mode = SizingMode::ContentSize;
  LayoutOutput rare = LayoutOutput::of_size({1, 1});
  rare.top_margin = CollapsibleMargin::of(4);
  c.store(q, rare);
  EXPECT_FALSE(c.get(q));
}

TEST(Cache, KeyEncodings) {
  LayoutInput in;
  in.known_dimensions.width = 2.0f;
  in.available_space = {AvailableSpace::max_content(), AvailableSpace::min_content()};
  EXPECT_EQ(request_key(in), 0x40000000FF800000ull);
  in.available_space.height = AvailableSpace::definite(1.0f);
  EXPECT_EQ(request_key(in) & 0xFFFFFFFFu, 0x3F800000u ^ 0x80000000u);
  in.axis = RequestedAxis::Vertical;
  EXPECT_EQ(parent_key(in), 0x7F800000FF800000ull);
  EXPECT_EQ(axis_fixing(in), 2);
}

// The same boxes with and without caches, over random trees and repeated solves. Percentage
// heights stay out: a measure entry ignores the parent height, so a child asked the same size
// question under two parent heights keeps its first answer.
TEST(Cache, SameBoxesWithAndWithout) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    RandomTrees gen(seed);
    gen.percent_heights = false;
    OwnedTree cached;
    int budget = 40;
    NodeId root = gen.build(cached, 4, budget);
    Size<AvailableSpace> space = gen.space();
    cached.compute(root, space);
    cached.compute(root, space);  // warm
    std::vector<Layout> warm;
    for (NodeId i = 0; i < cached.size(); ++i) warm.push_back(cached.layout(i));
    cached.set_caching(false);
    cached.compute(root, space);
    for (NodeId i = 0; i < cached.size(); ++i) ASSERT_EQ(cached.layout(i), warm[i]) << "node " << i;
  }
}

TEST(Cache, WarmSolveIsOneHitAtTheRoot) {
  OwnedTree t;
  std::vector<NodeId> kids;
  for (int i = 0; i < 5; ++i) kids.push_back(t.add(css("display: flex; flex-grow: 1; height: 10px")));
  NodeId root = t.add(css("display: flex; width: 300px"), kids);
  t.compute(root, definite(800, 600));
  t.counters = {};
  t.compute(root, definite(800, 600));
  EXPECT_EQ(t.counters.calls, 1u);
  EXPECT_EQ(t.counters.hits, 1u);
}

TEST(Leaf, ChildlessContainersMeasureZeroContent) {
  struct Case {
    const char* style;
    Size<float> size;
  };
  const Case cases[] = {
      {"display: flex; padding: 5px; border: 2px solid", {14, 14}},
      {"display: grid; width: 30px; padding: 3px", {30, 6}},
      {"display: block; height: 8px; padding: 1px 4px", {8, 8}},
      {"display: flex; width: 4px; padding: 5px", {10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    OwnedTree t;
    NodeId n = t.add(css(c.style));
    NodeId root = t.add(css("display: flex; align-items: flex-start; width: 200px; height: 200px"), {n});
    t.compute(root, definite(800, 600));
    EXPECT_EQ(t.layout(n).size, c.size);
  }
}

TEST(Hidden, DisplayNoneSubtreeIsAllZeroWithEmptyCaches) {
  OwnedTree t;
  NodeId a = t.add(css("width: 20px; height: 20px"));
  NodeId b = t.add(css("display: flex; padding: 4px"), {a});
  NodeId hidden = t.add(css("display: flex; width: 50px; height: 50px"), {b});
  NodeId root = t.add(css("display: flex; width: 300px; height: 100px"), {hidden});
  t.compute(root, definite(800, 600));
  ASSERT_EQ(t.layout(a).size.width, 20.0f);
  ASSERT_FALSE(t.cache(b).is_empty());
  Style s = t.style(hidden);
  s.display = Display::None;
  t.set_style(hidden, s);
  t.compute(root, definite(800, 600));
  for (NodeId n : {hidden, b, a}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(t.layout(n), Layout{});
    EXPECT_TRUE(t.cache(n).is_empty());
  }
}

TEST(Leaf, BoxRunWrapsOnlyWhenAsked) {
  struct Case {
    const char* container;
    Size<float> size;
  };
  // Three 40 x 10 boxes.
  const Case cases[] = {
      {"position: absolute", {120, 10}},                            // max-content: one line
      {"position: absolute; width: min-content", {40, 30}},          // min-content: every box
      {"position: absolute; width: 90px", {90, 20}},                 // wraps at the width
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.container);
    OwnedTree t;
    NodeId leaf = t.add_leaf(css("display: block"), box_run_measure({{40, 10}, {40, 10}, {40, 10}}));
    NodeId box = t.add(css(c.container), {leaf});
    NodeId root = t.add(css("position: relative; width: 400px; height: 400px"), {box});
    t.compute(root, definite(800, 600));
    EXPECT_EQ(t.layout(box).size, c.size);
  }
}

TEST(Grid, DetailHoldsTracksAndAreas) {
  OwnedTree t;
  NodeId a = t.add(css("display: block; grid-column: 2"));
  NodeId b = t.add(css("display: block; grid-row: 2; grid-column: 1 / 3"));
  // An implicit track before the explicit ones; the cursor has passed column 0, so row 2.
  NodeId c = t.add(css("display: block; width: 20px; grid-column: -4"));
  NodeId d = t.add(css("display: block; position: absolute; grid-column: 1"));  // not in flow
  NodeId grid = t.add(css("display: grid; width: 200px; padding: 5px; column-gap: 10px; "
                          "grid-template-columns: 50px 1fr; grid-auto-rows: 20px"),
                      {a, b, c, d});
  NodeId root = t.add(css("display: flex; align-items: flex-start; width: 400px"), {grid});
  t.compute(root, definite(800, 600));
  const GridDetail* detail = t.grid_detail(grid);
  ASSERT_TRUE(detail);
  // The fr track takes 200 - 10 padding - 20 - 50 - 2 gaps.
  const std::vector<GridTrack> columns = {{5, 20}, {35, 50}, {95, 100}};
  EXPECT_EQ(detail->columns, columns);
  EXPECT_EQ(detail->rows, (std::vector<GridTrack>{{5, 20}, {25, 20}}));
  EXPECT_EQ(detail->explicit_column_start, 1);
  EXPECT_EQ(detail->explicit_row_start, 0);
  const std::vector<GridItemArea> areas = {{a, 2, 3, 0, 1}, {b, 1, 3, 1, 2}, {c, 0, 1, 1, 2}};
  EXPECT_EQ(detail->items, areas);
  EXPECT_EQ(t.layout(b).location.x, 35.0f);
  EXPECT_EQ(t.layout(b).size.width, 160.0f);

  // A warm solve keeps it; a grid that becomes a flex container has none.
  t.compute(root, definite(800, 600));
  ASSERT_TRUE(t.grid_detail(grid));
  EXPECT_EQ(t.grid_detail(grid)->columns, columns);
  Style flex = t.style(grid);
  flex.display = Display::Flex;
  t.set_style(grid, flex);
  t.compute(root, definite(800, 600));
  EXPECT_FALSE(t.grid_detail(grid));
  EXPECT_FALSE(t.grid_detail(root));
}

// One child of a 300 x 100 flex row (or a block, or a grid) with a bad value.
TEST(BadInput, ReadsAsDefined) {
  struct Case {
    const char* name;
    const char* container;
    void (*bad)(Style&);
    Size<float> size;
  };
  const Case cases[] = {
      {"NaN width is auto", "display: block", [](Style& s) { s.width = Dim::length(NaN); }, {300, 0}},
      {"infinite width is auto", "display: block", [](Style& s) { s.width = Dim::length(INFINITY); }, {300, 0}},
      {"negative width is 0", "display: flex", [](Style& s) { s.width = Dim::length(-10); }, {0, 100}},
      {"NaN percent width is auto", "display: block", [](Style& s) { s.width = Dim::percent(NaN); }, {300, 0}},
      {"negative padding is 0", "display: flex", [](Style& s) { s.padding.left = Dim::length(-5); s.width = Dim::length(0); }, {0, 100}},
      {"NaN padding is 0", "display: flex", [](Style& s) { s.padding.top = Dim::length(NaN); s.height = Dim::length(0); }, {0, 0}},
      {"negative border is 0", "display: flex", [](Style& s) { s.border.left = Dim::length(-3); }, {0, 100}},
      {"minimum above maximum wins", "display: flex", [](Style& s) { s.min_width = Dim::length(80); s.max_width = Dim::length(40); }, {80, 100}},
      {"NaN grow is 0", "display: flex", [](Style& s) { s.flex_grow = NaN; }, {0, 100}},
      {"negative grow is 0", "display: flex", [](Style& s) { s.flex_grow = -2; }, {0, 100}},
      {"negative shrink is 0", "display: flex", [](Style& s) { s.width = Dim::length(500); s.flex_shrink = -1; }, {500, 100}},
      {"NaN shrink is 0", "display: flex", [](Style& s) { s.width = Dim::length(500); s.flex_shrink = NaN; }, {500, 100}},
      {"negative ratio is none", "display: flex", [](Style& s) { s.width = Dim::length(50); s.aspect_ratio = -2.0f; }, {50, 100}},
      {"NaN ratio is none", "display: block", [](Style& s) { s.width = Dim::length(50); s.aspect_ratio = NaN; }, {50, 0}},
      {"infinite ratio is none", "display: block", [](Style& s) { s.width = Dim::length(50); s.aspect_ratio = INFINITY; }, {50, 0}},
      {"NaN margin is auto", "display: block", [](Style& s) { s.width = Dim::length(100); s.margin.left = Dim::length(NaN); }, {100, 0}},
      {"negative margin kept", "display: block", [](Style& s) { s.margin.left = Dim::length(-10); }, {310, 0}},
      {"NaN min and max read as auto", "display: flex", [](Style& s) { s.min_height = Dim::length(NaN); s.max_height = Dim::length(NaN); }, {0, 100}},
      {"huge grid line is clamped", "display: grid; grid-template-columns: 10px; justify-content: start",
       [](Style& s) { s.grid_column = {GridLine::line(30000), GridLine::automatic()}; }, {0, 100}},
      {"huge span is clamped", "display: grid; align-content: start",
       [](Style& s) { s.grid_row = {GridLine::span(32000), GridLine::automatic()}; }, {300, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedTree t;
    Style child;
    child.display = Display::Block;
    c.bad(child);
    NodeId n = t.add(child);
    Style container = css(c.container);
    container.position = Position::Relative;
    container.width = Dim::length(300);
    container.height = Dim::length(100);
    NodeId root = t.add(container, {n});
    t.compute(root, definite(800, 600));
    EXPECT_EQ(t.layout(n).size, c.size);
  }
}

TEST(BadInput, NegativeGapsAndAvailableSpace) {
  OwnedTree t;
  NodeId a = t.add(css("width: 10px"));
  NodeId b = t.add(css("width: 10px"));
  Style row = css("display: flex; height: 10px");
  row.column_gap = Dim::length(-50);
  NodeId root = t.add(row, {a, b});
  t.compute(root, {AvailableSpace::definite(NaN), AvailableSpace::definite(-5)});
  EXPECT_EQ(t.layout(b).location.x, 10.0f);
  EXPECT_EQ(t.layout(root).size.width, 20.0f) << "a NaN width reads as max-content";
}

TEST(BadInput, MeasureAnswersAndRepeatCounts) {
  OwnedTree t;
  NodeId leaf = t.add_leaf(css("display: block"), [](OptSize, Size<AvailableSpace>) {
    return Size<float>{NaN, -5};
  });
  Style grid = css("display: grid; width: 100px");
  grid.grid_template_columns.push_back({RepeatKind::Count, 60000, {TrackSize::of(Breadth::length(1))}, {}});
  NodeId cell = t.add(css("display: block"));
  NodeId g = t.add(grid, {cell});
  NodeId root = t.add(css("display: flex; align-items: flex-start; width: 300px"), {leaf, g});
  t.compute(root, definite(800, 600));
  EXPECT_EQ(t.layout(leaf).size, (Size<float>{0, 0}));
  EXPECT_EQ(t.layout(cell).size.width, 1.0f);
}

TEST(BadInput, NonRectangularAreasAreIgnored) {
  OwnedTree t;
  Style item = css("display: block");
  item.grid_row = {GridLine::named("a-start"), GridLine::named("a-end")};
  NodeId n = t.add(item);
  Style grid = css("display: grid; width: 100px; height: 100px; grid-template-columns: 50px 50px");
  grid.grid_template_areas = {"a a", "a b"};
  NodeId root = t.add(grid, {n});
  t.compute(root, definite(800, 600));
  // "a" names no lines: the item takes the first implicit line after the grid (line 4), so
  // four auto rows share the height.
  EXPECT_EQ(t.layout(n).location.y, 75.0f);
}

// A size request that lays its baseline-aligned items out in full must not leave those boxes
// behind for a final layout answered from a cache.
TEST(Cache, BaselineRowMeasuredInsideAGridKeepsItsFinalBoxes) {
  auto build = [](OwnedTree& t) {
    Style leaf = css("max-height: 0; aspect-ratio: 1.5");
    leaf.display = Display::Flex;
    NodeId l = t.add_leaf(leaf, [](OptSize known, Size<AvailableSpace>) {
      return Size<float>{known.width.value_or(10), known.height.value_or(8)};
    });
    NodeId box = t.add(css("display: flex"), {l});
    NodeId row = t.add(css("display: flex; align-items: baseline; align-self: baseline"), {box});
    NodeId grid = t.add(css("display: grid"), {row});
    return std::pair{grid, l};
  };
  OwnedTree cached, uncached;
  auto [root, leaf] = build(cached);
  build(uncached);
  uncached.set_caching(false);
  cached.compute(root, definite(800, 600));
  uncached.compute(root, definite(800, 600));
  for (NodeId i = 0; i < cached.size(); ++i) EXPECT_EQ(cached.layout(i), uncached.layout(i)) << "node " << i;
  EXPECT_EQ(cached.layout(leaf).size, (Size<float>{10, 0}));
}

// A tree of inline declarations; measured leaves answer 10 x 8 unless known.
struct Shape {
  const char* css;
  std::vector<Shape> kids = {};
  bool measured = false;
};

NodeId build_shape(OwnedTree& t, const Shape& s) {
  if (s.measured)
    return t.add_leaf(css(s.css), [](OptSize known, Size<AvailableSpace>) {
      return Size<float>{known.width.value_or(10), known.height.value_or(8)};
    });
  std::vector<NodeId> kids;
  for (const Shape& k : s.kids) kids.push_back(build_shape(t, k));
  return t.add(css(s.css), std::move(kids));
}

// Baseline rows and columns solved with caches on and off, then after one change incrementally,
// afresh and uncached: the same bits every time.
TEST(Cache, BaselineTreesAgreeCachedUncachedAndAfterAChange) {
  const Shape leaf{"display: flex; max-height: 0; aspect-ratio: 1.5", {}, true};
  const Shape text{"display: block; padding-top: 3px", {}, true};
  const Shape cases[] = {
      {"display: grid", {{"display: flex; align-items: baseline; align-self: baseline", {{"display: flex", {leaf}}}}}},
      {"display: grid; grid-template-columns: 40px 1fr; align-items: baseline",
       {{"display: flex; align-items: baseline", {text, {"display: flex", {leaf, text}}}},
        {"display: block; aspect-ratio: 2; max-height: 15px", {text}},
        {"display: flex; flex-direction: column; align-self: baseline", {text, text}}}},
      {"display: flex; align-items: baseline; width: 120px",
       {{"display: grid; align-items: baseline", {text, {"display: block; margin-top: 5px", {}, true}}},
        {"display: flex; flex-wrap: wrap; align-items: baseline; max-width: 30px", {text, text, leaf}},
        {"display: flex; flex-direction: column; align-items: baseline", {text, leaf}}}},
      {"display: flex; flex-direction: column; width: 100px",
       {{"display: flex; align-items: baseline; max-height: 6px", {{"display: flex; aspect-ratio: 3", {text}}, text}},
        {"display: grid; grid-template-columns: auto auto; align-items: baseline", {leaf, text, text}}}},
  };
  const char* changes[] = {"width: 30px", "max-height: 4px", "align-self: baseline", "aspect-ratio: 0.5",
                           "display: none", "padding-top: 9px", "min-width: 50px"};
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    for (unsigned seed = 0; seed < 12; ++seed) {
      SCOPED_TRACE(::testing::Message() << "case " << c << " seed " << seed);
      OwnedTree cached, uncached;
      NodeId root = build_shape(cached, cases[c]);
      build_shape(uncached, cases[c]);
      uncached.set_caching(false);
      cached.compute(root, definite(800, 600));
      uncached.compute(root, definite(800, 600));
      for (NodeId i = 0; i < cached.size(); ++i) ASSERT_EQ(cached.layout(i), uncached.layout(i)) << "node " << i;
      // One change: a node and a declaration added to its style.
      const NodeId n = (seed * 7919u) % cached.size();
      Style changed = cached.style(n);
      Style extra = css(changes[seed % std::size(changes)]);
      Style defaults = css("");
      if (extra.width != defaults.width) changed.width = extra.width;
      if (extra.max_height != defaults.max_height) changed.max_height = extra.max_height;
      if (extra.min_width != defaults.min_width) changed.min_width = extra.min_width;
      if (extra.align_self != defaults.align_self) changed.align_self = extra.align_self;
      if (extra.aspect_ratio) changed.aspect_ratio = extra.aspect_ratio;
      if (extra.display != defaults.display) changed.display = extra.display;
      if (extra.padding != defaults.padding) changed.padding = extra.padding;
      cached.set_style(n, changed);
      uncached.set_style(n, changed);
      OwnedTree fresh;
      build_shape(fresh, cases[c]);
      fresh.set_style(n, changed);
      cached.compute(root, definite(800, 600));
      uncached.compute(root, definite(800, 600));
      fresh.compute(root, definite(800, 600));
      for (NodeId i = 0; i < cached.size(); ++i) {
        ASSERT_EQ(cached.layout(i), fresh.layout(i)) << "incremental node " << i;
        ASSERT_EQ(uncached.layout(i), fresh.layout(i)) << "uncached node " << i;
      }
    }
  }
}

// Repeat counts of tiny tracks in a huge container stop at the line limit, with no float to int
// overflow on the way.
TEST(BadInput, AutoRepeatCountsOfTinyTracksStopAtTheLineLimit) {
  struct Case {
    RepeatKind kind;
    float track, width;
  };
  const Case cases[] = {{RepeatKind::AutoFill, 0.001f, 1e7f}, {RepeatKind::AutoFit, 0.001f, 1e7f},
                        {RepeatKind::AutoFill, 1e-30f, 1e7f}, {RepeatKind::AutoFit, 1e-30f, 100},
                        {RepeatKind::AutoFill, 1e-30f, 1e9f}, {RepeatKind::AutoFit, 0.001f, 1e9f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << " " << c.track << " " << c.width);
    OwnedTree t;
    Style grid = css("display: grid");
    grid.width = Dim::length(c.width);
    grid.grid_template_columns.push_back({c.kind, 1, {TrackSize::of(Breadth::length(c.track))}, {}});
    Style last = css("display: block; grid-column: -2; grid-row: 1");
    NodeId a = t.add(css("display: block"));
    NodeId b = t.add(last);
    NodeId root = t.add(grid, {a, b});
    t.compute(root, definite(800, 600));
    const GridDetail* d = t.grid_detail(root);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->columns.size(), static_cast<std::size_t>(GRID_LINE_LIMIT));
    EXPECT_EQ(d->items[1].column_start, GRID_LINE_LIMIT - 1);
  }
}

// A named span with no such line counts to the first line past the explicit grid; from a line
// at the limit the item still spans one track inside the grid.
TEST(BadInput, UnknownNamedSpansFromTheLineLimit) {
  struct Case {
    const char* placement;
    int start, end;  // explicit lines of the resolved area
  };
  const Case cases[] = {{"1000 / span b", 1000, 1001},  {"span b / -1010", -1000, -999},
                        {"-1010 / span b", -1000, 4},  {"span b / 1000", 0, 1000},
                        {"2 / span b", 2, 4},          {"span b / 2", 0, 2}};
  for (bool rows : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << (rows ? "rows " : "columns ") << c.placement);
      OwnedTree t;
      std::string item = std::string("display: block; ") + (rows ? "grid-row: " : "grid-column: ") + c.placement;
      NodeId other = t.add(css("display: block; width: 7px; height: 7px"));
      NodeId n = t.add(css(item.c_str()));
      NodeId root = t.add(css("display: grid; grid-template-columns: 10px 10px; grid-template-rows: 10px 10px"),
                          {other, n});
      // Another grid first, so that memory past the tracks holds something else.
      OwnedTree before;
      NodeId g = before.add(css("display: grid; grid-template-columns: repeat(40, 7px)"),
                            {before.add(css("display: block"))});
      before.compute(g, definite(800, 600));
      t.compute(root, definite(800, 600));
      const GridDetail* d = t.grid_detail(root);
      ASSERT_NE(d, nullptr);
      const GridItemArea& area = d->items[1];
      const int offset = rows ? d->explicit_row_start : d->explicit_column_start;
      const int start = (rows ? area.row_start : area.column_start) - offset + 1;
      const int end = (rows ? area.row_end : area.column_end) - offset + 1;
      EXPECT_EQ(start, c.start);
      EXPECT_EQ(end, c.end);
      const auto& tracks = rows ? d->rows : d->columns;
      ASSERT_LE(static_cast<std::size_t>(end - 1 + offset), tracks.size());
      const Layout& l = t.layout(n);
      EXPECT_EQ(rows ? l.location.y : l.location.x, tracks[static_cast<std::size_t>(start - 1 + offset)].offset);
      Layout first = l;
      t.clear_caches();
      t.compute(root, definite(800, 600));
      EXPECT_EQ(t.layout(n), first);
    }
  }
}

// The engine recurses only through the tree's child-layout call, so a deep tree needs only a
// large enough stack from its caller.
TEST(Engine, DeepTreeOnALargeStack) {
  struct Run {
    static void* go(void* arg) {
      auto* t = static_cast<OwnedTree*>(arg);
      t->compute(t->size() - 1, definite(800, 600));
      return nullptr;
    }
  };
  OwnedTree t;
  NodeId n = t.add(css("width: 10px; height: 10px"));
  const char* kinds[] = {"display: flex; padding-left: 1px", "display: block", "display: grid"};
  const int depth = 1500;
  for (int i = 0; i < depth; ++i) n = t.add(css(kinds[i % 3]), {n});
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512u << 20);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, &Run::go, &t), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(t.layout(0).size, (Size<float>{10, 10}));
  EXPECT_EQ(t.layout(n).size.height, 10.0f);
}

}  // namespace
}  // namespace flexgrid::testing
