// Miniature displays: the tiled and capped frames, and how they are drawn.
#include <velloran_agent/panes/layout/preview.hpp>

#include <support/el_query.hpp>

#include <veda_theme_sablecot/theme.hpp>

#include <gtest/gtest.h>

namespace preview_case {

namespace pv = velloran_agent::panes::layout::preview;
using agent_test::at;
using velloran::config::LayoutMode;
using velloran::geometry::Rect;
using velloran::spacing::Spacing;

TEST(LayoutPreview, SplitFrames) {
  struct Case {
    const char* name;
    Spacing gaps;
    LayoutMode mode;
    std::array<Rect, 3> frames;
  };
  const Case cases[] = {
      {"dwindle, no gaps", {}, LayoutMode::Dwindle, {{{0, 0, 640, 800}, {640, 0, 640, 400}, {640, 400, 640, 400}}}},
      {"columns, no gaps", {}, LayoutMode::Columns, {{{0, 0, 426, 800}, {426, 0, 427, 800}, {853, 0, 427, 800}}}},
      // An odd gap: the larger half goes left and top.
      {"dwindle, inner 5",
       {5, 0, 0, 0, 0, 0, 0},
       LayoutMode::Dwindle,
       {{{0, 0, 637, 800}, {642, 0, 638, 397}, {642, 402, 638, 398}}}},
      {"columns, inner 10 edges 20",
       {10, 20, 20, 20, 20, 0, 0},
       LayoutMode::Columns,
       {{{20, 20, 406, 760}, {436, 20, 407, 760}, {853, 20, 407, 760}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = pv::split_frames(c.gaps, c.mode);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(f[i].x, c.frames[i].x) << i;
      EXPECT_EQ(f[i].y, c.frames[i].y) << i;
      EXPECT_EQ(f[i].width, c.frames[i].width) << i;
      EXPECT_EQ(f[i].height, c.frames[i].height) << i;
    }
  }
  // Edges that would leave less than 320 × 240 shrink in proportion.
  const auto squeezed = pv::split_frames({0, 500, 500, 1000, 1000, 0, 0}, LayoutMode::Columns);
  EXPECT_EQ(squeezed[0].x, 480);
  EXPECT_EQ(squeezed[0].height, 240);
  EXPECT_EQ(squeezed[0].width + squeezed[1].width + squeezed[2].width, 320);
}

TEST(LayoutPreview, SingleFrame) {
  EXPECT_EQ(pv::single_frame({0, 0, 0, 0, 0, 1920, 0}), (Rect{760, 0, 1920, 1440}));
  EXPECT_EQ(pv::single_frame({0, 10, 10, 10, 10, 4000, 0}), (Rect{10, 10, 3420, 1420}));
  EXPECT_EQ(pv::single_frame({0, 0, 0, 0, 0, 1440, 900}), (Rect{1000, 270, 1440, 900}));
}

TEST(LayoutPreview, DwindleDrawnAtThreeHundred) {
  const auto frames = pv::split_frames({}, LayoutMode::Dwindle);
  const auto e = pv::display(veda_theme_sablecot::kit(true), "split", "Three windows", 1280, 800, 0.5f, 300, frames);
  EXPECT_EQ(*e.key_text, "split");
  EXPECT_EQ(agent_test::role(e), "image");
  EXPECT_EQ(agent_test::label(e), "Three windows");
  const auto& screen = at(e, {"screen"});
  EXPECT_EQ(agent_test::width(screen), 300.0f);
  EXPECT_EQ(agent_test::height(screen), 187.5f + 7);
  EXPECT_EQ(agent_test::child_keys(screen),
            (std::vector<std::string>{"wallpaper", "menu-bar", "window-0", "window-1", "window-2"}));
  const auto& w0 = at(screen, {"window-0"});
  EXPECT_EQ(agent_test::width(w0), 150.0f);
  EXPECT_EQ(agent_test::height(w0), 187.5f);
  EXPECT_EQ(agent_test::style(w0).inset.top.value, 7.0f);
  const auto& w2 = at(screen, {"window-2"});
  EXPECT_EQ(agent_test::height(w2), 93.75f);
  EXPECT_EQ(agent_test::style(w2).inset.left.value, 150.0f);
  EXPECT_EQ(agent_test::style(w2).inset.top.value, 93.75f + 7);
  EXPECT_EQ(agent_test::child_keys(at(w2, {"title-bar"})), (std::vector<std::string>{"light-0", "light-1", "light-2"}));
  const auto& bar = at(screen, {"menu-bar"});
  EXPECT_EQ(agent_test::child_keys(bar), (std::vector<std::string>{"logo", "app", "menu", "status", "clock"}));
  EXPECT_EQ(agent_test::style(at(bar, {"clock"})).inset.left.value, 300.0f - 19);
  EXPECT_EQ(agent_test::child_keys(at(screen, {"wallpaper"})), (std::vector<std::string>{"glow", "pool"}));
}

}  // namespace preview_case
