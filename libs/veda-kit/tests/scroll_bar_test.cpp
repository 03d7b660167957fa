// The kit scroll bar: geometry, paging and jumps, widening and the registry bound.
#include <veda_kit/scroll_bar/scroll_bar.hpp>

#include <veda/el/handlers.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/el/scroll/requests.hpp>
#include <veda/testkit/kit.hpp>
#include <veda_layout/style.hpp>
#include <zevo_zovi/live.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <tuple>

namespace {

using namespace veda_kit::scroll_bar;
using Phase = decltype(veda::el::handlers::Drag{}.phase);

ScrollPos vertical(float offset, float range, float viewport = 200, bool rtl = false) {
  ScrollPos p;
  p.offset_y = offset;
  p.max_y = range;
  p.width = p.shown_width = 100;
  p.height = p.shown_height = viewport;
  p.trailing = rtl ? 1 : 0;
  return p;
}

TEST(ScrollBarGeometry, Cases) {
  BarStyle plain;
  BarStyle snapped = plain;
  snapped.track.pixel_scale = 2;
  BarStyle wide_h = plain;
  wide_h.track.horizontal = true;
  ScrollPos h;
  h.offset_x = 0;
  h.max_x = 300;
  h.width = h.shown_width = 200;
  h.height = h.shown_height = 100;
  h.trailing = 1;
  struct Case {
    const char* name;
    const BarStyle& style;
    ScrollPos pos;
    bool wide;
    bool needed;
    Rect track, slot, thumb;
  };
  const float L = 196.0f * 200 / 600;
  const Case cases[] = {
      {"at rest", plain, vertical(0, 400), false, true, {86, 2, 14, 196}, {2, 0, 10, L}, {4, 0, 6, L}},
      {"scrolled to the end", plain, vertical(400, 400), false, true, {86, 2, 14, 196}, {2, 196 - L, 10, L},
       {4, 0, 6, L}},
      {"widened", plain, vertical(0, 400), true, true, {86, 2, 14, 196}, {2, 0, 10, L}, {0, 0, 10, L}},
      {"tiny scroll at 2 pixels per point", snapped, vertical(0.1f, 400), false, true, {86, 2, 14, 196},
       {2, 0.5f, 10, 65.5f}, {4, 0, 6, 65.5f}},
      {"right to left", plain, vertical(0, 400, 200, true), false, true, {0, 2, 14, 196}, {2, 0, 10, L},
       {0, 0, 6, L}},
      {"fits", plain, vertical(0, 0.5f), false, false, {86, 2, 14, 0}, {2, 0, 10, 0}, {4, 0, 6, 0}},
      {"short viewport", plain, vertical(0, 400, 27), false, false, {86, 2, 14, 0}, {2, 0, 10, 0}, {4, 0, 6, 0}},
      {"horizontal right to left", wide_h, h, false, true, {2, 86, 196, 14}, {196 - 78.4f, 2, 78.4f, 10},
       {0, 4, 78.4f, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Geometry g = geometry(c.style, c.pos, c.wide);
    EXPECT_EQ(g.needed, c.needed);
    auto near = [](const Rect& a, const Rect& b) {
      EXPECT_NEAR(a.x, b.x, 1e-4);
      EXPECT_NEAR(a.y, b.y, 1e-4);
      EXPECT_NEAR(a.w, b.w, 1e-4);
      EXPECT_NEAR(a.h, b.h, 1e-4);
    };
    near(g.track, c.track);
    near(g.slot, c.slot);
    near(g.thumb, c.thumb);
    if (c.needed) {
      EXPECT_GE(g.thumb_length, c.style.track.min_thumb);
    }
  }
}

// A bar following a long list: range 400 in a 200-point viewport.
struct BarFixture : testing::Test {
  void SetUp() override {
    bar.style = BarStyle{};
    bar.style->color = {0, 0, 0, 0.2f};
    bar.style->color_active = {0, 0, 0, 0.5f};
    bar.follow(vertical(0, 400), false, false, true, 0);
  }
  veda::el::Tx drag(Phase phase, float y, bool jumps = false, bool repeat = false, std::uint8_t modifiers = 0) {
    veda::el::handlers::Drag d;
    d.phase = phase;
    d.local = {7, y};
    d.window = {90, y};
    veda::el::Tx tx;
    tx.modifiers = modifiers;
    tx.press_repeat_move = repeat;
    bar.drag("area/scroll", jumps, d, tx);
    return tx;
  }
  Bar bar;
};

TEST_F(BarFixture, PagingAtOnceThenAfterAPauseThenSteadily) {
  veda::el::Tx down = drag(Phase::Down, 150);
  EXPECT_EQ(bar.press.kind, Press::Kind::Paging);
  EXPECT_EQ(down.pages, (std::vector<std::pair<std::string, std::int32_t>>{{"area/scroll", 1}}));
  EXPECT_EQ(down.press_repeat, 0.3);
  // A move that is not a repeat tick pages nothing.
  EXPECT_TRUE(drag(Phase::Move, 150).pages.empty());
  veda::el::Tx tick = drag(Phase::Move, 150, false, true);
  EXPECT_EQ(tick.press_repeat, 0.06);
  EXPECT_EQ(tick.pages.size(), 1u);
  // Once the thumb reaches the pointer the ticks stop paging.
  bar.follow(vertical(400, 400), false, true, false, 0.5);
  veda::el::Tx reached = drag(Phase::Move, 150, false, true);
  EXPECT_TRUE(reached.pages.empty());
  drag(Phase::Up, 150);
  EXPECT_EQ(bar.press.kind, Press::Kind::Idle);
}

TEST_F(BarFixture, ClicksJumpOrPageByTheSettingAndOption) {
  struct Case {
    bool jumps;
    std::uint8_t modifiers;
    Press::Kind kind;
  };
  const Case cases[] = {{false, 0, Press::Kind::Paging},
                        {false, 4, Press::Kind::Thumb},
                        {true, 0, Press::Kind::Thumb},
                        {true, 4, Press::Kind::Paging}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jumps * 10 + c.modifiers);
    veda::el::Tx tx = drag(Phase::Down, 150, c.jumps, false, c.modifiers);
    EXPECT_EQ(bar.press.kind, c.kind);
    if (c.kind == Press::Kind::Thumb) {
      // The thumb's middle moves under the pointer.
      ASSERT_EQ(tx.scrolls.size(), 1u);
      const float L = 196.0f * 200 / 600;
      EXPECT_NEAR(*tx.scrolls[0].y, (150 - L / 2) / (196 - L) * 400, 1e-3);
    }
    drag(Phase::Up, 150);
  }
  // Dragging the thumb past its end clamps to the range.
  drag(Phase::Down, 10);
  EXPECT_EQ(bar.press.kind, Press::Kind::Thumb);
  EXPECT_EQ(*drag(Phase::Move, 900).scrolls[0].y, 400);
  EXPECT_EQ(*drag(Phase::Move, -900).scrolls[0].y, 0);
}

TEST_F(BarFixture, HoveringTheStripWidensTheThumb) {
  auto thumb_width = [&] { return bar.thumb_size->value()[0]; };
  EXPECT_EQ(thumb_width(), 6);
  bar.area_hover(true);
  bar.pointer(95, 20, 95, 20);
  EXPECT_TRUE(bar.widened);
  EXPECT_EQ(thumb_width(), 10);
  EXPECT_EQ(bar.thumb_color->value()[3], 0.5f);
  bar.area_hover(false);
  EXPECT_FALSE(bar.widened);
  EXPECT_EQ(thumb_width(), 6);
  EXPECT_EQ(bar.thumb_color->value()[3], 0.2f);
}

// A bar on a 200-point list of 600 points of rows, its area placed away from the origin so
// that a part drawn relative to the wrong parent shows.
struct ListApp {};

veda::el::El list_view(ListApp&, veda::runtime::cx::CxCore&) {
  using veda::el::El;
  El rows;
  veda_layout::style::modify_cold(rows.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  for (int i = 0; i < 12; ++i) {
    El row;
    row.style.set_height(flexgrid::Dim::length(50));
    row.style.set_width(flexgrid::Dim::length(100));
    rows.push_child(std::move(row));
  }
  El scroller;
  veda_layout::style::modify_cold(scroller.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  scroller.style.set_height(flexgrid::Dim::length(200));
  scroller.style.set_width(flexgrid::Dim::length(100));
  scroller.set_scroll(0);
  scroller.push_child(std::move(rows));
  const veda_kit::Kit kit = veda_kit::Kit::neutral(false);
  return El().child(scroll_bar(kit, "list", "scroll", std::move(scroller)).absolute(30, 40));
}

struct ListKit : veda::testkit::Harness<ListApp> {
  ListKit() : Harness<ListApp>(ListApp{}, hooks(), 300, 300, 2) {}
  static veda::runtime::driver::RuntimeHooks<ListApp> hooks() {
    veda::runtime::driver::RuntimeHooks<ListApp> h;
    h.view = list_view;
    return h;
  }
  Rect drawn(std::string_view key) {
    const auto* n = node(key);
    EXPECT_NE(n, nullptr) << key;
    if (n == nullptr) return {};
    const auto& r = core.paint.drawn.at(static_cast<std::size_t>(n - core.tree.nodes.data()));
    return {r.x, r.y, r.width, r.height};
  }
  // Frames until the bar's parts rest.
  void settle() {
    for (int i = 0; i < 3; ++i) step();
    step_until_idle(120);
  }
};

TEST(ScrollBarLive, PartsLandWhereTheirLiveFramesSayWithoutARebuild) {
  ListKit kit;
  kit.instant_motion();
  kit.settle();
  const auto bar = kept(kit.core.scroll_bar_host, "list");
  ASSERT_TRUE(bar->style);
  // The track in the area, the slot in the track, the thumb in the slot: thumb 196 × 200 / 600.
  const float L = 196.0f / 3;
  // Drawn boxes snap to the device pixel grid: within half a pixel at 2 pixels per point.
  auto near = [](const Rect& a, const Rect& b) {
    EXPECT_NEAR(a.x, b.x, 0.25);
    EXPECT_NEAR(a.y, b.y, 0.25);
    EXPECT_NEAR(a.w, b.w, 0.25);
    EXPECT_NEAR(a.h, b.h, 0.25);
  };
  near(kit.drawn("scroll-bar"), {30 + 86, 40 + 2, 14, 196});
  near(kit.drawn("thumb-slot"), {30 + 86 + 2, 40 + 2, 10, L});
  near(kit.drawn("thumb"), {30 + 86 + 2 + 4, 40 + 2, 6, L});
  // Grabbing the thumb in its middle and dragging it 60 points down: the press lands on the
  // drawn bar and counts from the track.
  kit.paint_hits = true;
  const float x = 30 + 86 + 7, y = 40 + 2 + L / 2;
  kit.pointer_move(x, y);
  kit.step();
  kit.press(x, y);
  kit.step();
  for (float dy : {20.0f, 40.0f, 60.0f}) {
    kit.pointer_move(x, y + dy);
    kit.step();
  }
  EXPECT_EQ(bar->press.kind, Press::Kind::Thumb);
  kit.release(x, y + 60);
  kit.settle();
  EXPECT_NEAR(bar->pos.offset_y, 60 / (196 - L) * 400, 0.5);
  const float p = bar->pos.offset_y / 400 * (196 - L);
  near(kit.drawn("thumb-slot"), {30 + 86 + 2, 40 + 2 + p, 10, L});
  // Widening rewrites the thumb's live frame, without a rebuild.
  const std::uint64_t commits = kit.core.commit.commits;
  bar->widened = true;
  bar->widen();
  kit.settle();
  near(kit.drawn("thumb"), {30 + 86 + 2, 40 + 2 + p, 10, L});
  EXPECT_EQ(kit.core.commit.commits, commits) << "the bar's motion rebuilt the view";
}

TEST(ScrollBarFade, AnOverlayBarFadesLinearlyOverTheLinger) {
  Bar b;
  b.style = BarStyle{};
  b.follow(vertical(0, 400), true, false, true, 0.5);
  b.follow(vertical(10, 400), true, true, false, 1.0);  // a scroll frame
  ASSERT_TRUE(b.opacity->linear_now());
  // What a runtime that first sees the fade at 3 s draws: a straight line over 0.75 s.
  auto wake = zevo_zovi::live::Wake::make(nullptr);
  zevo_zovi::live::Bound bound;
  bound.source = b.opacity;
  bound.attach(wake, 3);
  for (auto [at, want, running] : {std::tuple{3.0, 1.0f, true}, {3.375, 0.5f, true}, {3.75, 0.0f, false}}) {
    SCOPED_TRACE(at);
    const auto [latch, animating] = bound.read(wake, at);
    const auto* jump = std::get_if<zevo_zovi::live::Latch::Jump>(&latch.v);
    ASSERT_NE(jump, nullptr);
    EXPECT_NEAR(jump->value[0], want, 1e-6);
    EXPECT_EQ(animating, running);
  }
}

TEST(ScrollBarRegistry, The257thKeyClearsTheTable) {
  // Other cases on this thread may have left bars behind: fill the table to 256.
  for (int i = 0; bars() < 256; ++i) kept(7, fmt::format("area{}", i));
  const auto first = kept(7, "area0");
  EXPECT_EQ(kept(7, "area0"), first);
  kept(7, "one more");
  EXPECT_EQ(bars(), 1u);
  EXPECT_NE(kept(7, "area0"), first);
}

}  // namespace
