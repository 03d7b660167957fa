// The back-off after frames that did not draw, as a machine and on a window.
#include "sim_rig.hpp"

#include <veda/host/app/app.hpp>
#include <veda/el/el.hpp>
#include <veda/host/window/event_loop.hpp>
#include <veda/host/window/host/erased.hpp>
#include <veda/host/window/surface/backoff.hpp>

#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <vector>

namespace {

namespace bo = veda::window::surface::backoff;
using bo::MissKind;
using std::chrono::milliseconds;

struct Result {
  std::optional<milliseconds> wait;  // from the event's instant
  bool stops_pacing;
  bool operator==(const Result&) const = default;
};

Result stepped(bo::Backoff& b, bo::Event event, base::Instant at) {
  auto effects = bo::Backoff::step(b, std::move(event));
  std::optional<milliseconds> wait;
  if (b.deadline) wait = std::chrono::duration_cast<milliseconds>(b.deadline->saturating_since(at));
  return {wait, !effects.empty()};
}

TEST(Backoff, EachMissKindWaitsItsOwnTimeAndOcclusionDoubles) {
  const base::Instant t{10'000'000'000};
  struct Case {
    const char* name;
    std::vector<bo::Event> events;
    std::vector<Result> results;
  };
  const auto miss = [&](MissKind kind, bool running = false) { return bo::Event{bo::Miss{kind, running, t}}; };
  const Case cases[] = {
      {"occluded: 250, 500, 1000, 2000, 2000, then 250 after a drawn frame",
       {miss(MissKind::Occluded), miss(MissKind::Occluded), miss(MissKind::Occluded), miss(MissKind::Occluded),
        miss(MissKind::Occluded), bo::ResetAll{}, miss(MissKind::Occluded)},
       {{milliseconds(250), true}, {milliseconds(500), true}, {milliseconds(1000), true}, {milliseconds(2000), true},
        {milliseconds(2000), true}, {std::nullopt, false}, {milliseconds(250), true}}},
      {"a cover change starts occlusion over",
       {miss(MissKind::Occluded), miss(MissKind::Occluded), bo::Cover{}, miss(MissKind::Occluded)},
       {{milliseconds(250), true}, {milliseconds(500), true}, {std::nullopt, false}, {milliseconds(250), true}}},
      {"a timeout with the link running waits for the link",
       {miss(MissKind::Timeout, true), miss(MissKind::Timeout, false)},
       {{std::nullopt, false}, {milliseconds(16), true}}},
      {"outdated and skipped wait 250", {miss(MissKind::Outdated), miss(MissKind::Skipped)},
       {{milliseconds(250), true}, {milliseconds(250), true}}},
      {"a hidden launcher's misses double from 16 without stopping the pacing",
       {bo::HiddenMiss{false, t}, bo::HiddenMiss{false, t}, bo::HiddenMiss{true, t}, bo::HiddenMiss{false, t}},
       {{milliseconds(16), false}, {milliseconds(32), false}, {std::nullopt, false}, {milliseconds(64), false}}},
      {"set and clear", {bo::SetDeadline{t + milliseconds(7)}, bo::Clear{}},
       {{milliseconds(7), false}, {std::nullopt, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bo::Backoff b;
    std::vector<Result> got;
    for (const auto& e : c.events) got.push_back(stepped(b, e, t));
    EXPECT_EQ(got, c.results);
  }
}

struct Still {};

veda::app::App<Still> still_app() {
  veda::app::AppSpec<Still> s;
  s.name = "Still";
  s.size = {200, 120};
  s.state = [] { return Still{}; };
  s.view = [](Still&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
  return veda::app::App<Still>(std::move(s));
}

TEST(Backoff, AnOccludedWindowTriesAgainLaterEachTimeAndAForcedDrawIgnoresTheWait) {
  sim_rig::SimRig rig;
  const auto t0 = rig.loop->clock().now();
  using veda::window::host::Host;
  const auto host = [] {
    return dynamic_cast<Host*>(veda::window::event_loop::running()->hosts().at(0).get());
  };
  std::vector<std::optional<milliseconds>> waits;
  std::vector<std::uint64_t> frames;
  const auto look = [&](base::Instant since) {
    auto* h = host();
    const auto& d = h->win()->backoff.deadline;
    waits.push_back(d ? std::optional(std::chrono::duration_cast<milliseconds>(d->saturating_since(since)))
                      : std::nullopt);
    frames.push_back(h->drawn_frames());
  };
  rig.loop->at(t0 + milliseconds(100), [&](platform::ui::sim::SimLoop& l) {
    l.windows().at(0)->set_occluded(true);
    l.windows().at(0)->request_redraw();
  });
  // Each retry comes at the deadline of the miss before it.
  rig.loop->at(t0 + milliseconds(101), [&](platform::ui::sim::SimLoop&) { look(t0 + milliseconds(100)); });
  rig.loop->at(t0 + milliseconds(351), [&](platform::ui::sim::SimLoop&) { look(t0 + milliseconds(350)); });
  rig.loop->at(t0 + milliseconds(851), [&](platform::ui::sim::SimLoop&) { look(t0 + milliseconds(850)); });
  rig.loop->at(t0 + milliseconds(900), [&](platform::ui::sim::SimLoop& l) {
    l.windows().at(0)->set_occluded(false);
    l.inject(l.windows().at(0)->id(), {.kind = platform::ui::WindowEvent::Kind::Occluded, .flag = false});
  });
  rig.loop->at(t0 + milliseconds(910), [&](platform::ui::sim::SimLoop& l) {
    look(t0 + milliseconds(910));  // shown again: drawn, no wait
    host()->missed_frame(l, MissKind::Outdated, true);
    look(t0 + milliseconds(910));
    host()->draw(l, false);
    look(t0 + milliseconds(910));  // within the wait: nothing drawn
    host()->draw(l, true);
    look(t0 + milliseconds(910));  // a forced draw ignores it, and a drawn frame clears it
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  auto ran = still_app().try_run();
  ASSERT_TRUE(ran) << ran.error();
  using W = std::vector<std::optional<milliseconds>>;
  EXPECT_EQ(waits, (W{milliseconds(250), milliseconds(500), milliseconds(1000), std::nullopt, milliseconds(250),
                      milliseconds(250), std::nullopt}));
  ASSERT_EQ(frames.size(), 7u);
  EXPECT_EQ(frames[2], frames[0]);      // occluded: no frame
  EXPECT_EQ(frames[3], frames[0] + 1);  // uncovered: one frame
  EXPECT_EQ(frames[5], frames[3]);
  EXPECT_EQ(frames[6], frames[3] + 1);
}

// Out of memory on acquire gives the surface up: a back-off, then a new surface, rather than a
// retry on every vsync while the link runs.
TEST(Backoff, AnOutOfMemoryAcquireReplacesTheSurfaceAfterTheWait) {
  sim_rig::SimRig rig;
  const auto t0 = rig.loop->clock().now();
  using veda::window::host::Host;
  const auto host = [] {
    return dynamic_cast<Host*>(veda::window::event_loop::running()->hosts().at(0).get());
  };
  std::shared_ptr<gpu::Surface> first;
  std::uint64_t frames_before = 0;
  std::optional<milliseconds> wait;
  bool surface_ok_after_miss = true;
  std::uint64_t frames_in_wait = 0;
  rig.loop->at(t0 + milliseconds(100), [&](platform::ui::sim::SimLoop& l) {
    auto* h = host();
    first = h->win()->surface;
    frames_before = h->drawn_frames();
    rig.recording.control->surface_answers({gpu::SurfaceStatus::OutOfMemory});
    h->draw(l, false);
    surface_ok_after_miss = h->win()->surface_ok;
    const auto& d = h->win()->backoff.deadline;
    if (d) wait = std::chrono::duration_cast<milliseconds>(d->saturating_since(t0 + milliseconds(100)));
    h->draw(l, false);  // within the wait: nothing
    frames_in_wait = h->drawn_frames() - frames_before;
  });
  bool replaced = false;
  std::uint64_t frames_after_wait = 0;
  rig.loop->at(t0 + milliseconds(400), [&](platform::ui::sim::SimLoop& l) {
    auto* h = host();  // the retry came at the wait's end
    replaced = h->win()->surface && h->win()->surface != first;
    frames_after_wait = h->drawn_frames() - frames_before;
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  auto ran = still_app().try_run();
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_TRUE(first);
  EXPECT_FALSE(surface_ok_after_miss);
  EXPECT_EQ(wait, milliseconds(250));
  EXPECT_EQ(frames_in_wait, 0u);
  EXPECT_TRUE(replaced);
  EXPECT_EQ(frames_after_wait, 1u);
}

}  // namespace
