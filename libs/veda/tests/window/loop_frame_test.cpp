// A window whose only motion is a breathing dot draws its frames as loop frames: no step, no
// paint, only the dot's instance rewritten.
#include "sim_rig.hpp"

#include <veda/app/app.hpp>
#include <veda/el/el.hpp>
#include <veda/el/rare.hpp>
#include <veda/runtime/core.hpp>
#include <veda/window/event_loop.hpp>
#include <veda/window/host/erased.hpp>
#include <flexgrid/style.hpp>
#include <dovu_diradi/looping.hpp>

#include <gtest/gtest.h>

#include <any>
#include <memory>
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

}  // namespace
}  // namespace loop_frame_window_test
