// Window geometry: overlay rectangles on screens, pointer edges, scales and frames.
#include <veda/host/platform/macos/geometry.hpp>
#include <veda/host/platform/macos/surface.hpp>
#include <veda/host/window/spec.hpp>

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

TEST(Geometry, ContentOriginScreenAndPlacementOfAWindow) {
  platform::ui::sim::SimLoop loop;
  platform::ui::WindowAttributes attributes;
  attributes.inner_size = {200, 100};
  auto window = *loop.create_window(attributes);
  const std::vector<Screen> screens{screen_at(0, 0, 1440, 900, 7, 2), screen_at(1440, 100, 1000, 800, 9, 1)};
  window->set_frame({1500, 300, 200, 100});
  EXPECT_EQ(geo::content_origin(*window, screens), (std::array<float, 2>{1500, 500}));
  EXPECT_FALSE(geo::content_origin(*window, {}));
  EXPECT_EQ(geo::outer_size(*window, 320, 240), (std::array<float, 2>{320, 240}));
  EXPECT_EQ(geo::screen_id(screens[1]), 9u);
  Screen unnumbered = screens[0];
  unnumbered.display_number.reset();
  EXPECT_EQ(geo::screen_id(unnumbered), 0u);

  // The window's screen is the one its monitor names, else the first.
  auto* sim = dynamic_cast<platform::ui::sim::SimWindow*>(window.get());
  platform::ui::Monitor second;
  second.screen = screens[1];
  second.screen.visible_frame = {1440, 100, 1000, 780};
  sim->set_monitor(second);
  auto on_second = screens;
  on_second[1].visible_frame = second.screen.visible_frame;
  const auto geometry = geo::window_geometry(*window, on_second);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->frame, (geo::TopLeft{1500, 500, 200, 100}));
  EXPECT_EQ(geometry->visible_frame, (geo::TopLeft{1440, 20, 1000, 780}));
  sim->set_monitor(std::nullopt);
  EXPECT_EQ(geo::window_geometry(*window, on_second)->visible_frame, (geo::TopLeft{0, 0, 1440, 900}));

  struct Case {
    const char* name;
    veda::window::spec::PlaceRequest request;
    platform::screens::AppKitRect want;
  };
  const Case cases[] = {
      {"centred at the top of the primary screen", {0, 0, std::nullopt}, {620, 800, 200, 100}},
      {"a frame on the display it names", {2, 9, std::array<float, 4>{10, 20, 300, 200}}, {1450, 680, 300, 200}},
      {"an unknown display is the primary one", {2, 42, std::nullopt}, {620, 800, 200, 100}},
      {"under the pointer", {1, 0, std::nullopt}, {1840, 800, 200, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)geo::place_window(*window, c.request, 200, 100, screens, {2000, 500});
    EXPECT_EQ(window->frame(), c.want);
    const auto calls = sim->set_frame_calls;
    EXPECT_FALSE(geo::place_window(*window, c.request, 200, 100, screens, {2000, 500}));
    EXPECT_EQ(sim->set_frame_calls, calls);
  }
}

TEST(Geometry, NativeSettingsAndLiveResizeReachTheWindow) {
  platform::ui::sim::SimLoop loop;
  auto window = *loop.create_window({});
  auto* sim = dynamic_cast<platform::ui::sim::SimWindow*>(window.get());
  veda::window::spec::NativeSettings settings;
  veda::platform::macos::configure_window(*window, settings);
  EXPECT_EQ(sim->settings, platform::ui::WindowSettings{});
  settings.shadow = true;
  settings.capture_excluded = true;
  veda::platform::macos::configure_window(*window, settings);
  EXPECT_EQ(sim->settings, (platform::ui::WindowSettings{true, std::nullopt, std::nullopt, 0}));
  EXPECT_FALSE(veda::platform::macos::in_live_resize(*window));
  sim->live_resize = true;
  EXPECT_TRUE(veda::platform::macos::in_live_resize(*window));
}

}  // namespace
