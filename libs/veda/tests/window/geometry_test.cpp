// Window geometry: overlay rectangles on screens, pointer edges, scales and frames.
#include <veda/platform/macos/geometry.hpp>

#include <platform/ui/sim.hpp>

#include <gtest/gtest.h>

namespace {

namespace geo = veda::platform::macos::geometry;
using platform::screens::Screen;

Screen screen_at(double x, double y, double w, double h, std::uint32_t id, double scale) {
  Screen s;
  s.frame = {x, y, w, h};
  s.visible_frame = s.frame;
  s.display_number = id;
  s.backing_scale = scale;
  return s;
}

TEST(Geometry, OverlayRectanglesOnTheirScreen) {
  const std::vector<Screen> screens{screen_at(0, 0, 1440, 1000, 1, 2), screen_at(1440, 0, 1000, 800, 2, 1)};
  geo::OverlayLayout hud;
  hud.requested_size = {400, 140};
  hud.margin = 12;
  hud.align = 1;
  hud.edge = 1;
  const auto bottom = geo::overlay_rect_on(screens, {10, 10}, hud, {}, std::nullopt);
  ASSERT_TRUE(bottom);
  EXPECT_EQ(bottom->y, 12);
  EXPECT_EQ(geo::to_top_left(*bottom, geo::primary_height(screens)).y, 848);
  EXPECT_EQ(bottom->x, 520);

  struct Case {
    const char* name;
    std::array<double, 2> pointer;
    std::optional<std::uint32_t> current;
    double x;
  };
  const Case cases[] = {
      {"on the second screen's left edge", {1440, 400}, std::nullopt, 1440 + 300},
      {"on the first screen's right edge is the second's", {1440, 100}, 1, 1440 + 300},
      {"between screens: the panel's current screen", {5000, 5000}, 2, 1440 + 300},
      {"between screens without one: the first", {5000, 5000}, std::nullopt, 520},
  };
  geo::OverlayOptions pointer;
  pointer.target.kind = geo::DisplayTarget::Kind::Pointer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = geo::overlay_rect_on(screens, c.pointer, hud, pointer, c.current);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->x, c.x);
  }
  EXPECT_TRUE(geo::on_screen(screens[1], 1440, 400));
  EXPECT_FALSE(geo::on_screen(screens[0], 1440, 400));

  geo::OverlayLayout empty;
  empty.requested_size = {0, std::nanf("")};
  const auto tiny = geo::overlay_rect_on(screens, {0, 0}, empty, {}, std::nullopt);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->width, 1);
  EXPECT_EQ(tiny->height, 1);
  EXPECT_FALSE(geo::overlay_rect_on({}, {0, 0}, hud, {}, std::nullopt));
}

TEST(Geometry, ScalesAndFramesOfWindows) {
  platform::ui::sim::SimLoop loop;
  platform::ui::WindowAttributes attributes;
  attributes.inner_size = {200, 100};
  attributes.visible = false;
  auto window = *loop.create_window(attributes);
  auto* sim = dynamic_cast<platform::ui::sim::SimWindow*>(window.get());
  const std::vector<Screen> screens{screen_at(0, 0, 1440, 900, 1, 2), screen_at(1440, 0, 1000, 800, 2, 1)};
  sim->set_frame({1500, 100, 200, 100});
  EXPECT_EQ(geo::backing_scale(*window, screens), 1);  // hidden, on the secondary screen
  const auto calls = sim->set_frame_calls;
  EXPECT_FALSE(geo::set_window_frame(*window, geo::to_top_left(window->frame(), 900), screens));
  EXPECT_EQ(sim->set_frame_calls, calls);
  EXPECT_TRUE(geo::set_window_frame(*window, {0, 0, 200, 100}, screens));
  EXPECT_EQ(window->frame(), (platform::screens::AppKitRect{0, 800, 200, 100}));
}

}  // namespace
