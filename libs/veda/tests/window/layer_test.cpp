// The layer glue of a window's surface: contents scale, occlusion through the layer's window
// and the presumption token, the present-in-transaction switch, and the observed-class test.
#include "sim_rig.hpp"

#include <veda/host/app/app.hpp>
#include <veda/el/el.hpp>
#include <veda/host/platform/macos/surface.hpp>
#include <veda/render/system_material/present_flag.hpp>
#include <veda/host/window/event_loop.hpp>

#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

namespace ls = veda::platform::macos::surface;

std::shared_ptr<platform::ui::Window> sim_window(platform::ui::sim::SimLoop& loop) {
  platform::ui::WindowAttributes a;
  a.inner_size = {200, 100};
  auto w = loop.create_window(a);
  EXPECT_TRUE(w.has_value());
  return w ? *w : nullptr;
}

TEST(LayerGlue, OnlyAPositiveFiniteChangedScaleReachesTheLayer) {
  platform::ui::sim::SimLoop loop;
  auto window = sim_window(loop);
  ASSERT_TRUE(window && window->layer());
  struct Case {
    float scale;
    double after;
    std::uint32_t sets;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {{0, 1, 0}, {-2, 1, 0}, {nan, 1, 0}, {inf, 1, 0}, {1, 1, 0}, {2, 2, 1}, {2, 2, 1}, {1.5f, 1.5, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    ls::sync_contents_scale(*window, c.scale);
    EXPECT_EQ(window->layer()->contents_scale, c.after);
    EXPECT_EQ(window->layer()->scale_sets, c.sets);
  }
}

TEST(LayerGlue, APresumedShownWindowIsNotOccludedUntilItsTokenGoes) {
  platform::ui::sim::SimLoop loop;
  auto window = sim_window(loop);
  auto& sim = static_cast<platform::ui::sim::SimWindow&>(*window);
  sim.set_visible(true);
  EXPECT_FALSE(ls::surface_occluded(*window));
  sim.set_occluded(true);
  EXPECT_TRUE(ls::surface_occluded(*window));
  {
    auto token = ls::PresumeShown::make(window);
    ASSERT_TRUE(token);
    EXPECT_FALSE(ls::surface_occluded(*window));
    auto moved = std::move(*token);
    token.reset();
    EXPECT_FALSE(ls::surface_occluded(*window)) << "a moved token still presumes";
  }
  EXPECT_TRUE(ls::surface_occluded(*window));
  window->layer()->has_window = false;
  EXPECT_FALSE(ls::surface_occluded(*window)) << "a layer that reaches no window is not occluded";
  EXPECT_FALSE(ls::PresumeShown::make(nullptr));
}

TEST(LayerGlue, TransactionPresentsFollowTheFrameTheMaterialAndALiveResize) {
  platform::ui::sim::SimLoop loop;
  auto window = sim_window(loop);
  struct Step {
    const char* name;
    std::uint8_t frame, material, live;
    bool on;
    std::uint32_t sets;
  };
  const Step steps[] = {
      {"all off sends nothing", 0, 0, 0, false, 0},
      {"a live resize turns it on", 0, 0, 1, true, 1},
      {"the frame asking too changes nothing", 1, 0, 1, true, 1},
      {"the resize ends while the frame still asks", 1, 0, 0, true, 1},
      {"the material alone keeps it", 0, 1, 0, true, 1},
      {"nothing asks: off", 0, 0, 0, false, 2},
  };
  veda::system_material::PresentFlag flag;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    flag.frame_wants = s.frame;
    flag.material_wants = s.material;
    flag.live = s.live;
    flag.apply(*window);
    EXPECT_EQ(flag.applied, s.on ? 1 : 0);
    EXPECT_EQ(window->layer()->presents_with_transaction, s.on);
    EXPECT_EQ(window->layer()->transaction_sets, s.sets);
  }
}

TEST(LayerGlue, ObservedClassesAreToldByTheirNames) {
  struct Case {
    const char* reported;
    const char* runtime;
    bool observed;
  };
  const Case cases[] = {
      {"NSView", "NSView", false},
      {"NSView", "NSKVONotifying_NSView", true},
      {"NSKVONotifying_NSView", "NSKVONotifying_NSView", true},
      {"NSKVONotifying_", "NSKVONotifying_", false},
      {"VedaView", "NSView", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runtime);
    EXPECT_EQ(ls::kvo_observed(c.reported, c.runtime), c.observed);
  }
}

struct Layered {};

veda::app::App<Layered> layered_app() {
  veda::app::AppSpec<Layered> s;
  s.name = "Layered";
  s.size = {200, 120};
  s.state = [] { return Layered{}; };
  s.view = [](Layered&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
  return veda::app::App<Layered>(std::move(s));
}

TEST(LayerGlue, AWindowPinsItsLayerAndPresentsInTransactionOnlyWhileResizing) {
  sim_rig::SimRig rig;
  const auto t0 = rig.loop->clock().now();
  platform::ui::Layer created;
  std::vector<bool> transaction;
  rig.loop->at(t0 + std::chrono::milliseconds(100), [&](platform::ui::sim::SimLoop& l) {
    auto window = l.windows().at(0);
    created = *window->layer();
    auto* host = dynamic_cast<veda::window::host::Host*>(veda::window::event_loop::running()->hosts().at(0).get());
    host->draw(l, true);  // a live-resize frame
    transaction.push_back(window->layer()->presents_with_transaction);
    l.virtual_clock().advance(std::chrono::milliseconds(50));
    host->draw(l, false);
    transaction.push_back(window->layer()->presents_with_transaction);
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  auto ran = layered_app().try_run();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(created.gravity, platform::ui::Layer::Gravity::TopLeft);
  EXPECT_TRUE(created.actions_disabled);
  EXPECT_TRUE(created.srgb);
  EXPECT_EQ(created.presents_with_transaction, false);
  EXPECT_EQ(transaction, (std::vector<bool>{true, false}));
}

// The user lets go of the edge while no frame runs: the layer stops presenting in transactions
// at once, and a window dropped later leaves no observer behind.
TEST(LayerGlue, TheEndOfALiveResizeTurnsTransactionPresentsOffWithoutAFrame) {
  sim_rig::SimRig rig;
  const auto t0 = rig.loop->clock().now();
  std::vector<bool> transaction;
  std::vector<std::size_t> observers;
  rig.loop->at(t0 + std::chrono::milliseconds(100), [&](platform::ui::sim::SimLoop& l) {
    auto window = l.windows().at(0);
    auto* host = dynamic_cast<veda::window::host::Host*>(veda::window::event_loop::running()->hosts().at(0).get());
    window->live_resize = true;
    host->draw(l, true);  // a live-resize frame
    transaction.push_back(window->layer()->presents_with_transaction);
    observers.push_back(window->live_end_observers());
    host->draw(l, true);  // one observer however many frames
    observers.push_back(window->live_end_observers());
    window->end_live_resize();
    transaction.push_back(window->layer()->presents_with_transaction);
    host->release();
    observers.push_back(window->live_end_observers());
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  auto ran = layered_app().try_run();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(transaction, (std::vector<bool>{true, false}));
  EXPECT_EQ(observers, (std::vector<std::size_t>{1, 1, 0}));
}

}  // namespace
