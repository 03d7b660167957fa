// A window whose only motion is a breathing dot draws its frames as loop frames: no step, no
// paint, only the dot's instance rewritten.
#include "sim_rig.hpp"

#include <veda/host/app/app.hpp>
#include <veda/render/device.hpp>
#include <veda/el/el.hpp>
#include <veda/el/rare.hpp>
#include <veda/runtime/core.hpp>
#include <veda/render/system_material/materials.hpp>
#include <veda/host/window/surface/win.hpp>
#include <veda/host/window/event_loop.hpp>
#include <veda/host/window/host/erased.hpp>
#include <rizo_zozod/image_atlas.hpp>
#include <rizo_zozod/pixels.hpp>
#include <gpu/recording.hpp>
#include <flexgrid/style.hpp>
#include <dovu_diradi/looping.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <memory>
#include <string>
#include <vector>

// Named: the suite compiles in batches beside files with helpers of the same names.
namespace loop_frame_window_test {
namespace {

namespace spec = veda::window::spec;
namespace loop_ns = veda::window::event_loop;
namespace lp = dovu_diradi::looping;
using platform::ui::sim::SimLoop;
using std::chrono::milliseconds;
using veda::window::WakeEvent;
using veda::window::host::Host;

struct Dot {};

veda::el::El breathing_dot() {
  dovu_diradi::cycle::Cycle c;
  c.stops = zevo_zovi::Rc<std::vector<dovu_diradi::cycle::CycleStop>>::make(
      std::vector<dovu_diradi::cycle::CycleStop>{{0, 1}, {0.5f, 0.3f}, {1, 1}});
  c.period = 1;
  veda::el::El d = veda::el::El().absolute(20, 20).key("dot").looping(lp::LoopSpec{lp::LoopKind{lp::CycleLoop{c, 1}}, 1, 0});
  d.style.set_width(flexgrid::Dim::length(16));
  d.style.set_height(flexgrid::Dim::length(16));
  d.visual.background = {0.3f, 0.7f, 1, 1};
  veda::el::El root;
  root.push_child(std::move(d).a11y_hidden());
  return root;
}

Host* host_of() {
  auto* windows = loop_ns::running();
  if (!windows || windows->hosts().empty()) return nullptr;
  return dynamic_cast<Host*>(windows->hosts()[0].get());
}

TEST(LoopFrames, ABreathingDotWindowStopsPaintingAndRewritesTheDot) {
  sim_rig::SimRig rig;
  struct Seen {
    std::uint64_t paints = 0;
    std::size_t cycles = 0;
    float alpha = -1;
    double clock = 0;
  };
  std::vector<Seen> seen;
  const auto t0 = rig.loop->clock().now();
  for (const int ms : {300, 450}) {
    rig.loop->at(t0 + milliseconds(ms), [&seen](SimLoop&) {
      Host* h = host_of();
      ASSERT_TRUE(h);
      const auto& core = h->app().rt();
      Seen s;
      s.paints = core.paint.frame;
      s.cycles = core.paint.keep.cycles.cycles.size();
      if (s.cycles == 1) s.alpha = core.instances.at(core.paint.keep.cycles.cycles[0].instance).params[3];
      s.clock = core.clock;
      seen.push_back(s);
    });
  }
  rig.loop->at(t0 + milliseconds(451), [](SimLoop& l) {
    if (!l.exiting()) l.proxy()->send(std::any(WakeEvent{WakeEvent::Quit{0}}));
  });
  rig.loop->set_horizon(t0 + std::chrono::seconds(5));
  veda::app::AppSpec<Dot> s;
  s.name = "Dot";
  s.size = {200, 120};
  s.state = [] { return Dot{}; };
  s.view = [](Dot&, veda::runtime::cx::CxCore&) { return breathing_dot(); };
  auto window = std::make_shared<spec::Erased<Dot>>(veda::app::App<Dot>(std::move(s)), "main", spec::WindowOptions{},
                                                    false);
  auto ran = loop_ns::run_configured(
      [window](const std::vector<spec::Display>&) mutable -> std::vector<std::shared_ptr<spec::AnyWindowSpec>> {
        if (!window) return {};
        return {std::exchange(window, nullptr)};
      },
      veda::tooling::args::Args{}, false);
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].cycles, 1u);
  // Time moved on and the dot breathed, with no paint in between.
  EXPECT_GT(seen[1].clock, seen[0].clock);
  EXPECT_NE(seen[1].alpha, seen[0].alpha);
  EXPECT_EQ(seen[1].paints, seen[0].paints);
}

// Runs one empty 200 × 120 window that composites with alpha (a material shows only through a
// translucent surface) until the rig's loop quits.
auto run_glass_window() {
  veda::app::AppSpec<Dot> s;
  s.name = "Glass";
  s.size = {200, 120};
  s.state = [] { return Dot{}; };
  s.view = [](Dot&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
  spec::WindowOptions options;
  options.transparent = true;
  auto window = std::make_shared<spec::Erased<Dot>>(veda::app::App<Dot>(std::move(s)), "main", options, false);
  return loop_ns::run_configured(
      [window](const std::vector<spec::Display>&) mutable -> std::vector<std::shared_ptr<spec::AnyWindowSpec>> {
        if (!window) return {};
        return {std::exchange(window, nullptr)};
      },
      veda::tooling::args::Args{}, false);
}

// Materials behind a window: a window server with material views shows them in step with the
// frame, inside the compositor's transaction; one without (the Linux desktop) composites none,
// so the paint draws each material as its fallback fill and frames present directly.
TEST(WindowMaterials, MaterialViewsFollowTheFrameAndAWindowWithoutThemLeavesThemToThePaint) {
  struct Seen {
    bool native = true;
    bool active = false;
    bool transaction = false;
    std::vector<double> alphas;  // of the views, in creation order
    std::vector<std::string> log;
  };
  for (const bool views : {false, true}) {
    SCOPED_TRACE(views ? "with material views" : "without material views");
    gpu::recording::Script script;
    script.adapters[0].alpha_modes = {gpu::CompositeAlphaMode::Opaque, gpu::CompositeAlphaMode::PreMultiplied};
    sim_rig::SimRig rig(script);
    auto wants = std::make_shared<bool>(true);
    veda::window::host::services().painter = [wants](veda::runtime::RuntimeCore& core,
                                                     veda::runtime::driver::AppDriver&) {
      const bool painted = veda::testkit::paint_core(core, false);
      core.materials.clear();
      if (*wants) {
        veda::system_material::MaterialDraw d;
        d.rect = {20, 20, 100, 50};
        d.id = 7;
        d.radius = 8;
        d.opacity = 1.7f;
        core.materials.push_back(d);
      }
      return painted;
    };
    rig.loop->on_window_created = [views](platform::ui::sim::SimWindow& w) {
      if (views) w.material_views = std::make_unique<platform::ui::RecordingMaterialViews>();
    };
    std::vector<Seen> seen;
    const auto look = [&seen](SimLoop& l) {
      Host* h = host_of();
      ASSERT_TRUE(h);
      auto& w = *l.windows().at(0);
      Seen s;
      s.native = h->app().rt().paint.native_materials;
      s.active = h->win() && h->win()->materials && h->win()->materials->active();
      s.transaction = w.layer()->presents_with_transaction;
      if (w.material_views) {
        for (const auto& [id, v] : w.material_views->views) s.alphas.push_back(v.alpha);
        s.log = w.material_views->log;
      }
      seen.push_back(std::move(s));
    };
    const auto t0 = rig.loop->clock().now();
    rig.loop->at(t0 + milliseconds(200), [&](SimLoop& l) {
      look(l);
      // The next frame has no material left.
      *wants = false;
      l.inject(l.windows().at(0)->id(), {.kind = platform::ui::WindowEvent::Kind::RedrawRequested});
    });
    rig.loop->at(t0 + milliseconds(400), [&](SimLoop& l) {
      look(l);
      l.proxy()->send(std::any(WakeEvent{WakeEvent::Quit{0}}));
    });
    rig.loop->set_horizon(t0 + std::chrono::seconds(5));
    auto ran = run_glass_window();
    ASSERT_TRUE(ran) << ran.error();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].native, views);
    EXPECT_EQ(seen[0].active, views);
    EXPECT_EQ(seen[0].transaction, views);
    if (!views) {
      EXPECT_TRUE(seen[0].alphas.empty());
      EXPECT_FALSE(seen[1].active);
      continue;
    }
    // One view, its opacity clamped, changed inside the frame's transaction.
    EXPECT_EQ(seen[0].alphas, (std::vector<double>{1.0}));
    ASSERT_GE(seen[0].log.size(), 2u);
    EXPECT_EQ(seen[0].log[0], "begin");
    EXPECT_EQ(seen[0].log[1], "commit");
    // Without a material the view is kept hidden for reuse and the layer presents directly.
    EXPECT_FALSE(seen[1].active);
    EXPECT_FALSE(seen[1].transaction);
    EXPECT_EQ(seen[1].alphas, (std::vector<double>{0.0}));
  }
}

// The runtime's own material flag, which the paint reads: a frame paints its materials as
// fallback fills until one is installed behind the layer, repaints at once when the check
// installs it, paints the frame that lets it go with the flag still set, copies the cleared
// state at the next full frame, and a quiet frame clears it.
TEST(WindowMaterials, TheRuntimesMaterialFlagFollowsWhatIsInstalledBehindTheLayer) {
  for (const bool views : {false, true}) {
    SCOPED_TRACE(views ? "with material views" : "without material views");
    gpu::recording::Script script;
    script.adapters[0].alpha_modes = {gpu::CompositeAlphaMode::Opaque, gpu::CompositeAlphaMode::PreMultiplied};
    sim_rig::SimRig rig(script);
    auto wants = std::make_shared<bool>(true);
    auto painted = std::make_shared<std::vector<bool>>();  // the flag each paint saw
    auto mismatched = std::make_shared<std::size_t>(0);    // paints whose flag was not the layer's
    veda::window::host::services().painter = [wants, painted, mismatched](veda::runtime::RuntimeCore& core,
                                                                          veda::runtime::driver::AppDriver&) {
      painted->push_back(core.paint.native_materials);
      const Host* h = host_of();
      const bool installed = h && h->win() && h->win()->materials && h->win()->materials->active();
      if (installed != core.paint.native_materials) ++*mismatched;
      const bool more = veda::testkit::paint_core(core, false);
      core.materials.clear();
      if (*wants) {
        veda::system_material::MaterialDraw d;
        d.rect = {20, 20, 100, 50};
        d.id = 7;
        core.materials.push_back(d);
      }
      return more;
    };
    struct Report {
      std::uint8_t kind = 0;
      std::optional<double> step_ms;
      std::optional<double> encode_ms;
    };
    std::vector<Report> reports;
    veda::window::host::services().reports = [&reports](const veda::frame::encoded::FrameEncoded& r) {
      reports.push_back({r.kind, r.step_ms, r.encode_ms});
    };
    rig.loop->on_window_created = [views](platform::ui::sim::SimWindow& w) {
      if (views) w.material_views = std::make_unique<platform::ui::RecordingMaterialViews>();
    };
    const auto flag = [] { return host_of()->app().rt().paint.native_materials; };
    const auto quiet_count = [&reports] {
      return static_cast<std::size_t>(
          std::count_if(reports.begin(), reports.end(), [](const Report& r) { return r.kind == 1; }));
    };
    const auto redraw = [](SimLoop& l) {
      l.inject(l.windows().at(0)->id(), {.kind = platform::ui::WindowEvent::Kind::RedrawRequested});
    };
    std::vector<bool> first_paints, letting_go, after_gone;
    bool installed = false, set_when_installed = false, copied = true, cleared = true;
    std::size_t mark = 0, quiet_reports = 0;
    const auto t0 = rig.loop->clock().now();
    rig.loop->at(t0 + milliseconds(200), [&](SimLoop& l) {
      first_paints = *painted;
      installed = host_of()->win()->materials->active();
      set_when_installed = flag();
      // The next frame has no material: it still paints with the flag the frame started with.
      *wants = false;
      mark = painted->size();
      redraw(l);
    });
    rig.loop->at(t0 + milliseconds(300), [&](SimLoop& l) {
      letting_go.assign(painted->begin() + static_cast<std::ptrdiff_t>(mark), painted->end());
      mark = painted->size();
      redraw(l);
    });
    rig.loop->at(t0 + milliseconds(400), [&](SimLoop&) {
      after_gone.assign(painted->begin() + static_cast<std::ptrdiff_t>(mark), painted->end());
      copied = flag();
      // A timer frame of the settled window is quiet, and nothing is installed behind it.
      auto& core = host_of()->app().rt_mut();
      core.paint.native_materials = true;
      core.frame.add_wake(core.now_clock() + 0.1);
      quiet_reports = quiet_count();
    });
    rig.loop->at(t0 + milliseconds(700), [&](SimLoop& l) {
      cleared = flag();
      quiet_reports = quiet_count() - quiet_reports;
      l.proxy()->send(std::any(WakeEvent{WakeEvent::Quit{0}}));
    });
    rig.loop->set_horizon(t0 + std::chrono::seconds(5));
    auto ran = run_glass_window();
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(*mismatched, 0u) << "every paint sees whether a material is installed behind the layer";
    ASSERT_FALSE(first_paints.empty());
    EXPECT_FALSE(first_paints.front()) << "nothing is installed behind a new layer";
    EXPECT_EQ(installed, views);
    EXPECT_EQ(set_when_installed, views);
    ASSERT_FALSE(letting_go.empty());
    ASSERT_FALSE(after_gone.empty());
    EXPECT_FALSE(copied);
    EXPECT_FALSE(cleared);
    EXPECT_GE(quiet_reports, 1u);
    // A presented frame reports how long its step and its encoding took.
    const auto presented = std::find_if(reports.begin(), reports.end(), [](const Report& r) { return r.kind == 0; });
    ASSERT_NE(presented, reports.end());
    EXPECT_TRUE(presented->step_ms && presented->encode_ms);
    EXPECT_GE(presented->encode_ms.value_or(-1), 0);
    for (const auto& r : reports) {
      if (r.kind != 0) {
        EXPECT_FALSE(r.step_ms);
      }
    }
    if (!views) {
      EXPECT_EQ(std::count(first_paints.begin(), first_paints.end(), true), 0);
      continue;
    }
    // The install repainted the frame at once, with the material's place left clear.
    EXPECT_TRUE(std::find(first_paints.begin(), first_paints.end(), true) != first_paints.end());
    EXPECT_TRUE(letting_go.front()) << "the frame that lets the material go began with it installed";
    EXPECT_FALSE(after_gone.front()) << "the next full frame copies the cleared state";
  }
}

// A window whose paint places an image: the page holding it reaches the GPU before the frame
// that draws it, so the image shows instead of an empty slot.
TEST(WindowImages, APlacedImageIsUploadedBeforeItsFrame) {
  sim_rig::SimRig rig;
  auto icon = rizo_zozod::pixels::Pixels::make();
  icon.set(16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 200));
  auto& services = veda::window::host::services();
  const auto paint = services.painter;
  services.painter = [&, paint](veda::runtime::RuntimeCore& core, veda::runtime::driver::AppDriver& d) {
    const bool more = paint(core, d);
    if (core.images) (void)core.images->place(icon, {16, 16}, core.motion_clock);
    return more;
  };
  std::vector<std::string> log;
  const auto t0 = rig.loop->clock().now();
  rig.loop->at(t0 + milliseconds(300), [&log](SimLoop& l) {
    if (Host* h = host_of(); h && h->gpu()) log = gpu::recording::command_log(*h->gpu()->device);
    if (!l.exiting()) l.proxy()->send(std::any(WakeEvent{WakeEvent::Quit{0}}));
  });
  rig.loop->set_horizon(t0 + std::chrono::seconds(5));
  veda::app::AppSpec<Dot> s;
  s.name = "Icon";
  s.size = {200, 120};
  s.state = [] { return Dot{}; };
  s.view = [](Dot&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
  auto window = std::make_shared<spec::Erased<Dot>>(veda::app::App<Dot>(std::move(s)), "main", spec::WindowOptions{},
                                                    false);
  auto ran = loop_ns::run_configured(
      [window](const std::vector<spec::Display>&) mutable -> std::vector<std::shared_ptr<spec::AnyWindowSpec>> {
        if (!window) return {};
        return {std::exchange(window, nullptr)};
      },
      veda::tooling::args::Args{}, false);
  services.painter = paint;
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                          [](const std::string& line) {
                            return line.find("image atlas") != std::string::npos &&
                                   (line.starts_with("copy_buffer_to_texture") || line.starts_with("write_texture"));
                          }))
      << "no upload into the image atlas";
}

}  // namespace
}  // namespace loop_frame_window_test
