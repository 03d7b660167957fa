// Drop targets, frame translation and scratchpad summon sizes: arithmetic on frames.
#include <velloran/app/commands/drag.hpp>
#include <velloran/app/move_workspace.hpp>
#include <velloran/app/scratchpad.hpp>

#include <gtest/gtest.h>

#include <optional>

namespace velloran::app {
namespace {

using commands::drag::display_edge_drop;
using commands::drag::display_row_drop;
using commands::drag::drop_direction;
using geometry::Rect;

constexpr std::uint8_t L = 0, D = 1, U = 2, R = 3;

PointerExtent box(std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1) {
  return PointerExtent{true, x0, x1, y0, y1};
}

TEST(DropGeometry, EdgeBands) {
  struct Case {
    const char* name;
    std::int32_t px, py;
    Rect visible, usable;
    std::optional<PointerExtent> extent;
    std::optional<Rect> extended;
    std::optional<std::uint8_t> side;
  };
  const Rect v{0, 0, 1000, 800};
  const Rect u{10, 10, 980, 780};  // band 64: left zone [0, 74), right zone [926, 1000)
  const Rect narrow_u{0, 0, 300, 800};  // band 50
  const Case cases[] = {
      {"left zone spans the outer gap plus the band", 73, 400, v, u, std::nullopt, std::nullopt, L},
      {"just past the left band is tile area", 74, 400, v, u, std::nullopt, std::nullopt, std::nullopt},
      {"right zone", 926, 400, v, u, std::nullopt, std::nullopt, R},
      {"just before the right band", 925, 400, v, u, std::nullopt, std::nullopt, std::nullopt},
      {"outside the visible frame", -1, 400, v, u, std::nullopt, std::nullopt, std::nullopt},
      {"a usable width of 300 gives a band of 50", 49, 400, Rect{0, 0, 300, 800}, narrow_u, std::nullopt,
       std::nullopt, L},
      {"band 50 ends at 50", 50, 400, Rect{0, 0, 300, 800}, narrow_u, std::nullopt, std::nullopt, std::nullopt},
      {"a drag that never left the band is not offered it", 20, 400, v, u, box(5, 60, 100, 500), std::nullopt,
       std::nullopt},
      {"a drag that was outside the band is offered it", 20, 400, v, u, box(5, 300, 100, 500), std::nullopt, L},
      {"the extended frame widens the zone for the extent test", 20, 400, v, u, box(5, 60, -50, 500),
       Rect{0, -100, 1000, 1000}, std::nullopt},
      {"without the extended frame that extent leaves the zone", 20, 400, v, u, box(5, 60, -50, 500), std::nullopt,
       L},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(display_edge_drop(c.px, c.py, c.visible, c.usable, c.extent, c.extended), c.side);
  }
}

TEST(DropGeometry, PortraitRows) {
  // A portrait display whose visible frame starts below the menu bar.
  const auto outputs = *macos::displays::DisplayOutputs::with_bounds(
      {{"p", "Portrait", Rect{0, 25, 600, 975}, true}}, {Rect{0, 0, 600, 1000}});
  const Rect v{0, 25, 600, 975};
  const Rect u{10, 35, 580, 955};  // band 64 across, row 64 down: top rows end at 99
  struct Case {
    const char* name;
    std::int32_t px, py;
    Rect usable;
    std::optional<PointerExtent> extent;
    std::optional<std::uint8_t> side;
  };
  const Case cases[] = {
      {"top row", 300, 50, u, std::nullopt, U},
      {"top row reaches over the menu bar of the full frame", 300, 5, u, std::nullopt, U},
      {"below the top row", 300, 99, u, std::nullopt, std::nullopt},
      {"bottom row", 300, 990, u, std::nullopt, D},
      {"inside the edge bands the edges answer, not the rows", 30, 50, u, std::nullopt, std::nullopt},
      {"a corner above the visible frame answers left", 30, 5, u, std::nullopt, L},
      {"a corner above the visible frame answers right", 580, 5, u, std::nullopt, R},
      {"a landscape usable area has no rows", 300, 50, Rect{10, 35, 580, 500}, std::nullopt, std::nullopt},
      {"a drag that stayed in the row is not offered it", 300, 50, u, box(200, 400, 40, 60), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(display_row_drop(c.px, c.py, v, c.usable, c.extent, outputs), c.side);
  }
}

TEST(DropGeometry, TileSides) {
  const Rect tile{0, 0, 400, 300};  // left and right reach 100, top and bottom 75
  struct Case {
    const char* name;
    std::int32_t px, py;
    std::optional<std::uint8_t> side;
  };
  const Case cases[] = {
      {"exactly a quarter from the left edge", 100, 150, L},
      {"just beyond a quarter", 101, 150, std::nullopt},
      {"equally close to left and top: left wins", 10, 10, L},
      {"right", 390, 150, R},
      {"top", 200, 5, U},
      {"bottom", 200, 290, D},
      {"the middle has no side", 200, 150, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drop_direction(c.px, c.py, tile), c.side);
  }
}

TEST(MoveWorkspaceGeometry, TranslateFrameToOutput) {
  const Rect from{0, 25, 1000, 775};
  const Rect to{1000, 0, 800, 600};
  struct Case {
    const char* name;
    Rect frame;
    Rect expected;
  };
  const Case cases[] = {
      {"keeps its offset from the corner", {100, 125, 300, 200}, {1100, 100, 300, 200}},
      {"pushed back inside when it would leave", {900, 625, 300, 200}, {1500, 400, 300, 200}},
      {"larger than the target lands at its corner", {0, 25, 1000, 775}, {1000, 0, 1000, 775}},
      {"left of the source stays at the left edge", {-50, 25, 100, 100}, {1000, 0, 100, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(move_workspace::translate_frame_to_output(c.frame, from, to), c.expected);
  }
}

TEST(ScratchpadGeometry, SummonFrames) {
  using workspace::residency::Size;
  const Rect display{0, 25, 1000, 775};
  struct Case {
    const char* name;
    std::optional<Size> remembered;
    Rect expected;
  };
  const Case cases[] = {
      {"three quarters of the display, centred", std::nullopt, {125, 122, 750, 581}},
      {"a small remembered size grows to 320 x 240", Size{200, 100}, {340, 292, 320, 240}},
      {"a remembered size larger than the display is cut to it", Size{5000, 5000}, {0, 25, 1000, 775}},
      {"a remembered size in between is kept", Size{600, 400}, {200, 212, 600, 400}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scratchpad::summon_frame(c.remembered, display), c.expected);
  }
}

TEST(ScratchpadGeometry, ArrivalWithinSixtyFourPoints) {
  const Rect destination{100, 100, 300, 200};
  EXPECT_TRUE(scratchpad::arrived({164, 36, 300, 200}, destination));
  EXPECT_FALSE(scratchpad::arrived({165, 100, 300, 200}, destination));
  EXPECT_FALSE(scratchpad::arrived({100, 35, 300, 200}, destination));
}

}  // namespace
}  // namespace velloran::app
