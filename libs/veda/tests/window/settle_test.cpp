// A window's pacing end to end on the simulated loop: link-paced frames while it moves, a
// settled window that stops its link, quiet timer frames that draw nothing, misses, and rest.
#include "sim_rig.hpp"

#include <veda/host/app/app.hpp>
#include <veda/el/el.hpp>
#include <veda/render/device.hpp>
#include <veda/render/instance.hpp>
#include <veda/render/layers.hpp>
#include <veda/render/renderer.hpp>
#include <veda/host/window/event_loop.hpp>
#include <veda/host/window/host/host.hpp>
#include <veda/host/platform/macos/geometry.hpp>

#include <gpu/device.hpp>
#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

namespace {

using veda::window::host::Host;
using platform::ui::sim::SimLoop;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct SettleStill {};

veda::app::App<SettleStill> settle_app() {
  veda::app::AppSpec<SettleStill> s;
  s.name = "SettleStill";
  s.size = {200, 120};
  s.state = [] { return SettleStill{}; };
  s.view = [](SettleStill&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
  return veda::app::App<SettleStill>(std::move(s));
}

Host* settled_host() { return dynamic_cast<Host*>(veda::window::event_loop::running()->hosts().at(0).get()); }

std::size_t settled_commands() { return gpu::recording::command_log(*settled_host()->gpu()->device).size(); }

TEST(Settling, AMovingWindowSettlesAndItsTimerFramesDrawNothing) {
  sim_rig::SimRig rig;
  // The painter wants frames for a while: the window moves, paced by its display link.
  int moving = 6;
  auto& services = veda::window::host::services();
  const auto paint = services.painter;
  services.painter = [&, paint](veda::runtime::RuntimeCore& core, veda::runtime::driver::AppDriver& d) {
    paint(core, d);
    return moving-- > 0;
  };
  std::vector<int> kinds;
  services.reports = [&](const veda::frame::encoded::FrameEncoded& r) { kinds.push_back(r.kind); };
  const auto t0 = rig.loop->clock().now();

  bool link_ran = false, link_stopped = false, settled = false;
  std::uint64_t drawn_settled = 0;
  rig.loop->at(t0 + milliseconds(30), [&](SimLoop&) { link_ran = settled_host()->win()->link && settled_host()->win()->link->running; });
  rig.loop->at(t0 + milliseconds(500), [&](SimLoop&) {
    auto* h = settled_host();
    settled = h->settled();
    link_stopped = !h->win()->link->running;
    drawn_settled = h->drawn_frames();
  });
  // A timer wake that changes nothing: a quiet frame, no acquire, no commands.
  std::size_t before_quiet = 0, after_quiet = 0;
  std::size_t quiet_reports = 0;
  rig.loop->at(t0 + milliseconds(600), [&](SimLoop&) {
    auto& core = settled_host()->app().rt_mut();
    core.frame.add_wake(core.now_clock() + 0.2);
    before_quiet = settled_commands();
  });
  rig.loop->at(t0 + milliseconds(1000), [&](SimLoop&) {
    after_quiet = settled_commands();
    quiet_reports = static_cast<std::size_t>(std::count(kinds.begin(), kinds.end(), 1));
  });
  // Occluded after being seen: a missed frame.
  rig.loop->at(t0 + milliseconds(1100), [&](SimLoop& l) {
    l.windows().at(0)->set_occluded(true);
    l.windows().at(0)->request_redraw();
  });
  rig.loop->at(t0 + milliseconds(1200), [&](SimLoop& l) {
    l.windows().at(0)->set_occluded(false);
    l.inject(l.windows().at(0)->id(), {.kind = platform::ui::WindowEvent::Kind::Occluded, .flag = false});
  });
  // Ten seconds after its last frame (up to a second later) the window rests and asks for no
  // wake.
  bool rested = false;
  std::optional<base::Instant> deadline = base::Instant{}, lenient = base::Instant{};
  rig.loop->at(t0 + seconds(13), [&](SimLoop& l) {
    rested = settled_host()->rest_state().kind != veda::window::state::rest::RestState::Kind::Awake;
    deadline = settled_host()->wake_deadline();
    lenient = settled_host()->lenient_deadline();
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  rig.loop->set_horizon(t0 + seconds(14));
  auto ran = settle_app().try_run();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(link_ran);
  EXPECT_TRUE(settled);
  EXPECT_TRUE(link_stopped);
  EXPECT_GE(drawn_settled, 6u);
  EXPECT_GE(quiet_reports, 1u);
  EXPECT_EQ(after_quiet, before_quiet);
  EXPECT_EQ(std::set<int>(kinds.begin(), kinds.end()), (std::set<int>{0, 1, 2}));
  EXPECT_TRUE(rested);
  EXPECT_EQ(deadline, std::nullopt);
  EXPECT_EQ(lenient, std::nullopt);
}

// An app update whose view paints what the window already shows draws nothing; one that changes
// the view draws.
struct SettleNews {
  int shown = 10;   // the width of the view's one box
  int unseen = 0;  // nothing draws it
};

TEST(Settling, AnAppUpdateThatChangesNoPixelDrawsNothing) {
  sim_rig::SimRig rig;
  veda::app::AppSpec<SettleNews> spec;
  spec.name = "SettleNews";
  spec.size = {200, 120};
  spec.state = [] { return SettleNews{}; };
  spec.view = [](SettleNews& s, veda::runtime::cx::CxCore&) {
    veda::el::El box;
    box.style.set_width(flexgrid::Dim::length(static_cast<float>(s.shown)));
    box.style.set_height(flexgrid::Dim::length(10));
    return veda::el::El().child(std::move(box).border(zevo_zovi::Color{0.2f, 0.4f, 0.6f, 1}, 1).key("box"));
  };
  veda::app::App<SettleNews> app(std::move(spec));
  const auto handle = app.handle();
  const auto t0 = rig.loop->clock().now();
  struct Step {
    const char* what;
    std::function<void(SettleNews&)> change;
    bool draws;
  };
  const std::vector<Step> steps = {
      {"a field no view reads", [](SettleNews& s) { ++s.unseen; }, false},
      {"the same value written again", [](SettleNews& s) { s.shown = 10; }, false},
      {"the box's width", [](SettleNews& s) { s.shown = 40; }, true},
  };
  std::vector<std::size_t> before(steps.size()), after(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto at = t0 + milliseconds(600 + 400 * static_cast<int>(i));
    rig.loop->at(at, [&, i](SimLoop&) {
      before[i] = settled_commands();
      handle.update([change = steps[i].change](SettleNews& s, veda::el::Tx&) { change(s); });
    });
    rig.loop->at(at + milliseconds(300), [&, i](SimLoop&) { after[i] = settled_commands(); });
  }
  rig.loop->at(t0 + seconds(2), [](SimLoop& l) {
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  rig.loop->set_horizon(t0 + seconds(3));
  auto ran = std::move(app).try_run();
  ASSERT_TRUE(ran) << ran.error();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].what);
    EXPECT_EQ(after[i] > before[i], steps[i].draws) << before[i] << " GPU commands before, " << after[i] << " after";
  }
}

// A page drawn through a translucent layer goes; the window comes to rest (lightly after ten
// quiet seconds, up to a second later, or at once when covered) and the renderer holds no
// layer texture for it, nor the pipelines that drew the layer.
struct RestPage {
  bool shown = true;
};

TEST(Settling, ARestingWindowGivesBackTheLayersOfAPageThatWent) {
  struct Case {
    const char* what;
    bool covered;
  };
  const Case cases[] = {{"idle for ten seconds", false}, {"covered", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_rig::SimRig rig;
    // The page's layer as paint emits one: a scope at half opacity around a box.
    bool page = true;
    auto& services = veda::window::host::services();
    const auto paint = services.painter;
    services.painter = [&page, paint](veda::runtime::RuntimeCore& core, veda::runtime::driver::AppDriver& d) {
      const bool more = paint(core, d);
      if (!page) return more;
      namespace inst = veda::render::instance;
      inst::Instance open, box, close;
      open.rect = {0, 0, 120, 60};
      open.fill = {0, 0, 0, 0.5f};
      open.params = {0, 8, 0, 0};
      box.rect = {10, 10, 50, 20};
      box.fill = {1, 1, 1, 1};
      close.params = {0, 9, 0, 0};
      core.instances.insert(core.instances.end(), {open, box, close});
      return more;
    };
    veda::app::AppSpec<RestPage> spec;
    spec.name = "RestPage";
    spec.size = {200, 120};
    spec.state = [] { return RestPage{}; };
    spec.view = [](RestPage& s, veda::runtime::cx::CxCore&) {
      veda::el::El box;
      box.style.set_width(flexgrid::Dim::length(s.shown ? 120.0f : 20.0f));
      box.style.set_height(flexgrid::Dim::length(10));
      return veda::el::El().child(std::move(box).border(zevo_zovi::Color{0.2f, 0.4f, 0.6f, 1}, 1).key("box"));
    };
    veda::app::App<RestPage> app(std::move(spec));
    const auto handle = app.handle();
    const auto t0 = rig.loop->clock().now();
    auto held = [] {
      const auto& pools = settled_host()->renderer()->layer_state().pools;
      std::size_t n = pools.spare.size() + pools.retained.size();
      for (const auto& t : pools.slots) n += t ? 1 : 0;
      return n;
    };
    auto layer_pipeline = [] {
      return settled_host()->renderer()->pipeline_for(gpu::TextureFormat::Rgba16Float) != nullptr;
    };
    std::size_t while_shown = 0, after_page = 0, rested = 0;
    bool rested_state = false, pipeline_shown = false, pipeline_rested = true;
    rig.loop->at(t0 + milliseconds(500), [&](SimLoop&) {
      while_shown = held();
      pipeline_shown = layer_pipeline();
      page = false;
      handle.update([](RestPage& s, veda::el::Tx&) { s.shown = false; });
    });
    rig.loop->at(t0 + milliseconds(1000), [&](SimLoop& l) {
      after_page = held();
      if (!c.covered) return;
      l.windows().at(0)->set_occluded(true);
      l.inject(l.windows().at(0)->id(), {.kind = platform::ui::WindowEvent::Kind::Occluded, .flag = true});
    });
    rig.loop->at(t0 + seconds(13), [&](SimLoop& l) {
      rested = held();
      pipeline_rested = layer_pipeline();
      rested_state = settled_host()->rest_state().kind != veda::window::state::rest::RestState::Kind::Awake;
      l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
    });
    rig.loop->set_horizon(t0 + seconds(14));
    auto ran = std::move(app).try_run();
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(while_shown, 1u);
    EXPECT_EQ(after_page, 1u);  // kept for reuse while the window is awake
    EXPECT_TRUE(rested_state);
    EXPECT_EQ(rested, 0u);
    EXPECT_TRUE(pipeline_shown);
    EXPECT_FALSE(pipeline_rested);
  }
}

// Level 255 would wrap to "always on bottom" as level + 1: every level above 1 is "on top".
TEST(TurnEvents, LevelsAboveOneMeanAlwaysOnTop) {
  sim_rig::SimRig rig;
  const auto t0 = rig.loop->clock().now();
  std::vector<int> levels;
  const std::uint8_t asked[] = {0, 1, 255, 0};
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t level = asked[i];
    rig.loop->at(t0 + milliseconds(50 + 10 * i), [level](SimLoop& l) {
      l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::SetLevel{0, level}}));
    });
    rig.loop->at(t0 + milliseconds(55 + 10 * i), [&](SimLoop& l) { levels.push_back(l.windows().at(0)->level); });
  }
  rig.loop->at(t0 + milliseconds(100), [](SimLoop& l) {
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  auto ran = settle_app().try_run();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(levels, (std::vector<int>{1, 2, 2, 1}));
}

// A window-frame request without a size, asking to recentre: merged into the runtime's request
// (no size, no spring, so not animated) and applied at the next frame.
TEST(TurnEvents, ARecentreRequestPutsTheWindowInTheMiddleOfTheFreeWidth) {
  sim_rig::SimRig rig;
  const auto t0 = rig.loop->clock().now();
  namespace geo = veda::platform::macos::geometry;
  std::optional<geo::TopLeft> placed, visible;
  bool animating = true;
  rig.loop->at(t0 + milliseconds(50), [](SimLoop& l) {
    veda::window::FrameRequest r;
    r.animate = true;
    r.recentre = true;
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::SetFrame{0, r}}));
  });
  rig.loop->at(t0 + milliseconds(200), [&](SimLoop& l) {
    const auto screens = std::vector<geo::Screen>{l.monitors().at(0).screen};
    const double primary = geo::primary_height(screens);
    placed = geo::to_top_left(l.windows().at(0)->frame(), primary);
    visible = geo::to_top_left(screens[0].visible_frame, primary);
    animating = settled_host()->frame_animating() || settled_host()->app().rt().host.window_frame.has_value();
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  auto ran = settle_app().try_run();
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_TRUE(placed && visible);
  EXPECT_FALSE(animating);
  EXPECT_EQ(placed->x, visible->x + std::floor((visible->width - 200) * 0.5f));
  EXPECT_EQ(placed->y, visible->y + std::floor((visible->height - 120) * 0.25f));
}

}  // namespace
