#include <veda_layout/style.hpp>

#include <random>

#include <gtest/gtest.h>

namespace {

using namespace veda_layout::style;
using flexgrid::Style;

TEST(CompactStyle, DefaultRoundTripsWithoutColdPart) {
  CompactStyle d;
  EXPECT_EQ(d.kinds, 0x0AAA);
  EXPECT_EQ(d.flex_shrink, 0x3F80);
  EXPECT_EQ(d.align_self, 0xFF);
  Style s = to_style(d);
  EXPECT_EQ(s, Style{});
  CompactStyle again = from_style(s);
  EXPECT_FALSE(again.cold);
  EXPECT_TRUE(again.hot_equal(d));
}

TEST(CompactStyle, SettersPickHotOrCold) {
  struct Case {
    const char* name;
    void (*apply)(CompactStyle&);
    bool cold;
  };
  const Case cases[] = {
      {"margin x 8", [](CompactStyle& c) { c.set_margin_x(Dim::length(8)); }, true},
      {"margin x 8 then 0",
       [](CompactStyle& c) {
         c.set_margin_x(Dim::length(8));
         c.set_margin_x(Dim::length(0));
       },
       false},
      {"gap 0.1", [](CompactStyle& c) { c.set_gap(0.1f, 0); }, true},
      {"gap 257", [](CompactStyle& c) { c.set_gap(0, 257); }, true},
      {"gap 2", [](CompactStyle& c) { c.set_gap(2, 2); }, false},
      {"gap 256", [](CompactStyle& c) { c.set_gap(256, 256); }, false},
      {"grow 1", [](CompactStyle& c) { c.set_grow(1); }, false},
      {"equal columns 0", [](CompactStyle& c) { c.set_equal_columns(0); }, true},
      {"width max-content", [](CompactStyle& c) { c.set_width(Dim::max_content()); }, false},
      {"width min-content", [](CompactStyle& c) { c.set_width(Dim::min_content()); }, true},
      {"min width max-content", [](CompactStyle& c) { c.set_min_width(Dim::max_content()); }, true},
      {"padding 10 %", [](CompactStyle& c) { c.set_padding_all(Dim::percent(0.1f)); }, false},
      {"aspect none", [](CompactStyle& c) { c.set_aspect_ratio(std::nullopt); }, false},
      {"aspect 2", [](CompactStyle& c) { c.set_aspect_ratio(2.0f); }, true},
      {"border", [](CompactStyle& c) { c.set_border({1, 1, 1, 1}); }, true},
      {"grid cell", [](CompactStyle& c) { c.set_grid_cell(0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompactStyle s;
    c.apply(s);
    EXPECT_EQ(s.cold != nullptr, c.cold);
  }
}

TEST(CompactStyle, HotEncodings) {
  CompactStyle s;
  s.set_gap(2.0f, 2.0f);
  EXPECT_EQ(s.column_gap, 0x4000);
  EXPECT_EQ(s.row_gap, 0x4000);
  EXPECT_EQ(s.box & 0x60, 0);
  s.set_grow(1);
  EXPECT_EQ(s.flex_grow, 0x3F80);
  EXPECT_EQ(s.flex_shrink, 0x3F80);
  EXPECT_TRUE(s.box & 0x80);
  s.set_width(Dim::length(24));
  EXPECT_EQ(s.kinds & 3, 0);
  EXPECT_EQ(s.width, 24.0f);

  CompactStyle cols;
  cols.set_equal_columns(0);
  ASSERT_TRUE(cols.cold);
  ASSERT_EQ(cols.cold->grid_template_columns.size(), 1u);
  EXPECT_EQ(cols.cold->grid_template_columns[0].tracks[0],
            (flexgrid::TrackSize{flexgrid::Breadth::automatic(), flexgrid::Breadth::fr(1)}));

  CompactStyle cell;
  cell.set_grid_cell(0);
  EXPECT_EQ(cell.cold->grid_column.start, flexgrid::GridLine::line(1));
  EXPECT_EQ(cell.cold->grid_column.end, flexgrid::GridLine::span(1));
}

TEST(CompactStyle, SnapChildrenSurvivesAndCounts) {
  CompactStyle a;
  a.set_snap_children(true);
  a.set_margin_top(4);
  EXPECT_TRUE(a.snap_children());
  a.set_margin_top(0);
  EXPECT_FALSE(a.cold);
  EXPECT_TRUE(a.snap_children());

  CompactStyle b = a;
  b.set_snap_children(false);
  EXPECT_FALSE(a == b);
  a.set_aspect_ratio(1.5f);
  b.set_aspect_ratio(1.5f);
  EXPECT_FALSE(eq_cold(a, b));
  b.set_snap_children(true);
  EXPECT_TRUE(eq_cold(a, b));
}

TEST(CompactStyle, HotAndColdEqualEitherWay) {
  CompactStyle hot;
  hot.set_width(Dim::length(40));
  hot.set_gap(8, 4);
  hot.set_padding_all(Dim::length(3));
  CompactStyle cold = hot;
  cold.cold = std::make_unique<Style>(to_style(hot));
  EXPECT_TRUE(eq_cold(hot, cold));
  EXPECT_TRUE(eq_cold(cold, hot));
  cold.cold->margin.left = Dim::length(1);
  EXPECT_FALSE(eq_cold(hot, cold));
  EXPECT_FALSE(eq_cold(cold, hot));
  cold.cold->margin.left = Dim::zero();
  cold.cold->width = Dim::length(41);
  EXPECT_FALSE(eq_cold(cold, hot));
}

TEST(CompactStyle, CopiesOwnTheirColdRecord) {
  CompactStyle a;
  a.set_aspect_ratio(2.0f);
  CompactStyle b = a;
  b.set_aspect_ratio(3.0f);
  EXPECT_EQ(a.cold->aspect_ratio, 2.0f);
  CompactStyle c = clone_cold(a);
  EXPECT_NE(c.cold.get(), a.cold.get());
  EXPECT_TRUE(eq_cold(a, c));
}

TEST(CompactStyleDeathTest, EqColdWithoutColdStops) {
  EXPECT_DEATH(eq_cold(CompactStyle{}, CompactStyle{}), "cold");
}

// Random engine styles, mostly representable inline, some not.
Style random_style(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto value = [&]() -> float {
    const float values[] = {0, 1, 2, 0.5f, 24, 256, 257, 0.1f, -3, 100, 0, 8};
    return values[pick(12)];
  };
  auto dim = [&](int kinds) {
    return Dim{static_cast<flexgrid::DimKind>(pick(kinds)), value()};
  };
  auto align = [&]() {
    return flexgrid::Align{static_cast<std::uint8_t>(pick(10)), static_cast<std::uint8_t>(pick(3))};
  };
  Style s;
  s.display = static_cast<flexgrid::Display>(pick(5));
  s.position = static_cast<flexgrid::Position>(pick(3));
  s.overflow_x = static_cast<flexgrid::Overflow>(pick(4));
  s.overflow_y = static_cast<flexgrid::Overflow>(pick(4));
  s.width = dim(6);
  s.height = dim(6);
  s.min_width = dim(3);
  s.max_height = dim(4);
  s.padding = {dim(2), dim(2), dim(3), dim(2)};
  s.column_gap = dim(2);
  s.row_gap = dim(2);
  s.flex_grow = value();
  s.flex_shrink = value();
  s.flex_basis = pick(3) == 0 ? dim(2) : (pick(2) ? Dim::zero() : Dim::automatic());
  s.flex_direction = static_cast<flexgrid::FlexDirection>(pick(4));
  s.flex_wrap = static_cast<flexgrid::FlexWrap>(pick(3));
  s.align_items = align();
  s.align_self = align();
  s.justify_content = align();
  s.align_content = align();
  if (pick(4) == 0) s.justify_self = align();
  if (pick(4) == 0) s.margin.top = Dim::length(value());
  if (pick(4) == 0) s.aspect_ratio = 1.5f;
  if (pick(6) == 0) s.grid_template_columns.push_back({flexgrid::RepeatKind::Count, 3,
                                                        {flexgrid::TrackSize::of(flexgrid::Breadth::fr(1))},
                                                        {}});
  if (pick(6) == 0) s.grid_row = {flexgrid::GridLine::line(2), flexgrid::GridLine::span(2)};
  if (pick(8) == 0) s.scrollbar_width = 15;
  return s;
}

TEST(CompactStyle, GeneratedStylesRoundTrip) {
  std::mt19937 rng(29);
  int cold = 0;
  for (int i = 0; i < 2000; ++i) {
    Style e = random_style(rng);
    CompactStyle c = from_style(e);
    if (c.cold) ++cold;
    ASSERT_EQ(to_style(c), e) << "style " << i;
    EXPECT_EQ(c.cold != nullptr, needs_cold(e));
    // A cold copy of a hot style compares equal both ways.
    if (!c.cold) {
      CompactStyle boxed = c;
      boxed.cold = std::make_unique<Style>(e);
      EXPECT_TRUE(eq_cold(c, boxed));
      EXPECT_TRUE(eq_cold(boxed, c));
    }
  }
  EXPECT_GT(cold, 100);
  EXPECT_GT(2000 - cold, 20);  // both paths taken
}

}  // namespace
