// Pointer events of the native window reach the runtime in points.
#include "sim_rig.hpp"

#include <veda/app/app.hpp>
#include <veda/el/el.hpp>
#include <veda/window/event_loop.hpp>
#include <veda/window/host/erased.hpp>

#include <gtest/gtest.h>

#include <any>
#include <optional>

namespace {

using platform::ui::WindowEvent;
using std::chrono::milliseconds;

struct Blank {};

TEST(WindowPointer, MovesButtonsAndWheelsReachTheRuntimeInPoints) {
  platform::ui::Monitor retina = platform::ui::sim::SimLoop::default_monitor();
  retina.screen.backing_scale = 2;
  retina.width_px = 2880;
  retina.height_px = 1800;
  sim_rig::SimRig rig;
  rig.loop->set_monitors({retina});
  const auto t0 = rig.loop->clock().now();
  using Point = std::optional<std::array<float, 2>>;
  std::vector<Point> seen;
  const auto host = [] {
    return dynamic_cast<veda::window::host::Host*>(veda::window::event_loop::running()->hosts().at(0).get());
  };
  const auto send = [&](milliseconds at, WindowEvent event) {
    rig.loop->at(t0 + at, [event](platform::ui::sim::SimLoop& l) {
      l.inject(l.windows().at(0)->id(), event);
    });
    rig.loop->at(t0 + at + milliseconds(1), [&](platform::ui::sim::SimLoop&) {
      seen.push_back(host()->app().rt().pointer.pointer);
    });
  };
  send(milliseconds(100), {.kind = WindowEvent::Kind::PointerMoved, .position = {60, 40}});
  send(milliseconds(200), {.kind = WindowEvent::Kind::MouseButton, .flag = true, .position = {80, 40}});
  send(milliseconds(300), {.kind = WindowEvent::Kind::MouseButton, .flag = false, .position = {80, 40}});
  send(milliseconds(400), {.kind = WindowEvent::Kind::Wheel, .delta = {0, 1}});
  rig.loop->at(t0 + milliseconds(500), [](platform::ui::sim::SimLoop& l) {
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  veda::app::AppSpec<Blank> s;
  s.name = "Blank";
  s.size = {200, 120};
  s.state = [] { return Blank{}; };
  s.view = [](Blank&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
  auto ran = veda::app::App<Blank>(std::move(s)).try_run();
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], (Point{{30, 20}}));
  EXPECT_EQ(seen[1], (Point{{40, 20}}));
  EXPECT_EQ(seen[2], (Point{{40, 20}}));
  EXPECT_EQ(seen[3], (Point{{40, 20}}));
}

}  // namespace
