#include <veda/host/app/requests.hpp>
#include <veda/el/el.hpp>
#include <veda/host/runtime.hpp>
#include <veda/testkit/kit.hpp>
#include <veda_media/video/shared.hpp>

#include <base/clock.hpp>
#include <zevo_zovi/live.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using veda::runtime::RuntimeCore;

struct Plain {
  float height = 100;
};

RuntimeCore fresh_core(float w = 400, float h = 300, float scale = 2) { return RuntimeCore(true, nullptr, w, h, scale); }

TEST(RuntimeCore, StartsEmptyOnAManualClockWithARebuildRequested) {
  RuntimeCore core = fresh_core();
  EXPECT_TRUE(core.tree.nodes.empty());
  EXPECT_EQ(core.clock, 0);
  EXPECT_EQ(core.motion_clock, 0);
  EXPECT_EQ(core.time_scale, 1.0f);
  EXPECT_TRUE(core.frame.wakes.empty());
  EXPECT_TRUE(core.frame.actions.empty());
  EXPECT_FALSE(core.started.has_value());
  EXPECT_EQ(core.now_clock(), 0);
  EXPECT_TRUE(core.commit.rebuild);
  EXPECT_FALSE(core.commit.relayout || core.commit.resized || core.commit.settle || core.commit.kept);
  EXPECT_EQ(core.frame.live.state, 1);
  EXPECT_EQ(core.viewport, (std::array<float, 2>{400, 300}));

  core.clock = 2.5;  // a frame step advanced the manual clock
  EXPECT_EQ(core.now_clock(), 2.5);
  base::VirtualClock wall;
  core.wall = &wall;
  core.started = wall.now();
  wall.advance(std::chrono::milliseconds(1500));
  EXPECT_DOUBLE_EQ(core.now_clock(), 1.5);
  EXPECT_EQ(core.clock, 2.5);  // read, never stored
}

TEST(RuntimeCore, ResetsTheHeadlessMediaClockAndFeedsItTheManualClock) {
  auto& headless = veda_media::video::headless();
  headless.set = false;
  headless.time = 7;
  struct App {};
  veda::runtime::driver::RuntimeHooks<App> hooks;
  hooks.view = [](App&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
  veda::testkit::Harness<App> kit(App{}, std::move(hooks));
  EXPECT_TRUE(headless.set);
  kit.advance(0.25);
  kit.step();
  EXPECT_GT(kit.core.clock, 0);
  EXPECT_EQ(headless.time, kit.core.clock);
}

TEST(RuntimeCore, ScrollBarHostIdsAreDistinct) {
  RuntimeCore a = fresh_core();
  RuntimeCore b = fresh_core();
  EXPECT_GE(a.scroll_bar_host, 1u);
  EXPECT_EQ(b.scroll_bar_host, a.scroll_bar_host + 1);
}

TEST(RuntimeCore, ChangeViewport) {
  struct Case {
    const char* name;
    float w, h, s;
    bool changed;
    bool relayout;
    bool drops_layers;
  };
  const Case cases[] = {
      {"same values", 400, 300, 2, false, false, false},
      {"width", 500, 300, 2, true, true, false},
      {"height", 400, 310, 2, true, true, false},
      {"scale only", 400, 300, 1, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeCore core = fresh_core();
    core.motion.layer_images[7] = 2;
    EXPECT_EQ(core.change_viewport(c.w, c.h, c.s), c.changed);
    EXPECT_EQ(core.commit.relayout, c.relayout);
    EXPECT_EQ(core.motion.layer_images.empty(), c.drops_layers);
    EXPECT_EQ(core.viewport, (std::array<float, 2>{c.w, c.h}));
    EXPECT_EQ(core.scale, c.s);
  }
}

TEST(RuntimeCore, PresetSizeStoresAHeightChangeSilently) {
  RuntimeCore core = fresh_core();
  core.host.sized_to_content = true;
  EXPECT_FALSE(core.change_viewport(400, 500, 2));
  EXPECT_EQ(core.viewport[1], 500);
  EXPECT_FALSE(core.commit.relayout);
  EXPECT_TRUE(core.change_viewport(420, 500, 2));
}

TEST(RuntimeCore, SetAndStepViewportMarkTheSteppedChange) {
  RuntimeCore core = fresh_core();
  core.host.content_zoom = 2;
  EXPECT_FALSE(core.step_viewport(800, 600, 1));  // the same logical size and scale
  EXPECT_EQ(core.host.width, 800);
  EXPECT_TRUE(core.step_viewport(1000, 600, 1));
  EXPECT_EQ(core.viewport, (std::array<float, 2>{500, 300}));
  EXPECT_EQ(core.scale, 2);
  EXPECT_TRUE(core.commit.resized);
  EXPECT_TRUE(core.set_viewport(900, 600, 1));
  EXPECT_FALSE(core.commit.resized);
  // A step while a relayout is already asked for leaves the mark alone.
  EXPECT_TRUE(core.commit.relayout);
  EXPECT_TRUE(core.step_viewport(1100, 600, 1));
  EXPECT_FALSE(core.commit.resized);
}

TEST(RuntimeCore, ContentSizingDropsAStaleHeightRequest) {
  RuntimeCore core = fresh_core();
  core.host.sized_to_content = core.host.content_sizing = true;
  core.host.requested_height = 250;
  core.commit.relayout = false;
  core.set_viewport(400, 250.4f, 2);  // within half a point: kept
  EXPECT_TRUE(core.host.requested_height.has_value());
  core.set_viewport(400, 300, 2);
  EXPECT_FALSE(core.host.requested_height.has_value());
  EXPECT_TRUE(core.commit.relayout);
}

TEST(RuntimeCore, ConfigureCore) {
  RuntimeCore core = fresh_core();
  core.commit.rebuild = false;
  core.keyboard_options.held_modifiers = 5;
  core.configure_core(false, true, true, 0, 9);
  EXPECT_FALSE(core.commit.rebuild);  // nothing that shows changed
  EXPECT_EQ(core.keyboard_options.held_modifiers, 5);
  EXPECT_EQ(core.host_handle, 9u);
  core.configure_core(true, true, false, 0, 9);
  EXPECT_EQ(core.keyboard_options.held_modifiers, 0);
  EXPECT_FALSE(core.paint.dark);
  EXPECT_TRUE(core.commit.rebuild);
  core.commit.rebuild = false;
  core.configure_core(true, true, false, 2, 9);
  EXPECT_EQ(core.font_smoothing, 2);
  EXPECT_TRUE(core.commit.rebuild);
}

TEST(RuntimeCore, EventLogDropsItsOldestHalfWhenFull) {
  std::vector<std::string> log;
  for (int i = 0; i < 513; ++i) veda::runtime::event_log::push(log, std::to_string(i));
  ASSERT_EQ(log.size(), 257u);
  EXPECT_EQ(log.front(), "256");
  EXPECT_EQ(log.back(), "512");
}

TEST(RuntimeCore, LiveNotifierWakesTheHostOnce) {
  RuntimeCore core = fresh_core();
  int woken = 0;
  core.frame.live.wake->waker = [&] { ++woken; };
  auto notify = core.live_notifier();
  notify();
  notify();
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(core.frame.live.wake->take() & 1, 1);
  EXPECT_EQ(core.frame.live.wake.use_count(), 1);  // the notifier let its share go
}

TEST(RuntimeCore, WakeDeadlinesStaySortedAndDistinct) {
  RuntimeCore core = fresh_core();
  for (double t : {3.0, 1.0, 2.0, 1.0, 3.0}) core.frame.add_wake(t);
  EXPECT_EQ(core.frame.wakes, (std::vector<double>{1, 2, 3}));
  core.frame.drop_wakes_until(2);
  EXPECT_EQ(core.frame.wakes, (std::vector<double>{3}));
}

TEST(RuntimeCore, ContentHeightRoundsToDevicePixelsAndKeepsTheTree) {
  veda::runtime::Runtime<Plain> rt{fresh_core(400, 300, 2), Plain{100.3f}, {}, {}, {}};
  rt.hooks.view = [](Plain& p, veda::runtime::cx::CxCore&) {
    veda::el::El root;
    root.style.set_height(flexgrid::Dim::length(p.height));
    return root;
  };
  rt.core.tree.nodes.resize(2);
  rt.core.host.scale = 2;
  auto driver = rt.driver();
  EXPECT_FLOAT_EQ(rt.core.content_height(driver), 100.5f);
  EXPECT_EQ(rt.core.tree.nodes.size(), 2u);
  EXPECT_TRUE(rt.core.commit.rebuild);
  rt.core.host.content_zoom = 2;
  EXPECT_FLOAT_EQ(rt.core.content_height(driver), 201);
  rt.app.height = 0;
  EXPECT_EQ(rt.core.content_height(driver), 1);  // never below one point
}

}  // namespace

namespace {

TEST(CommitState, DiscardMeasuredKeepsItsBuffersForTheNextBuild) {
  veda::runtime::commit::CommitState commit;
  std::vector<veda::runtime::types::Node> committed(3);
  std::vector<veda::runtime::types::Node> spare;
  veda::runtime::commit::Measured measured;
  measured.nodes.resize(40);
  const auto capacity = measured.nodes.capacity();
  measured.layout.key_map[9] = 1;
  commit.discard_measured(committed, spare, std::move(measured));
  EXPECT_TRUE(spare.empty());
  EXPECT_EQ(spare.capacity(), capacity);  // the allocation is reused
  EXPECT_EQ(commit.layout.key_map.count(9), 1u);
  EXPECT_EQ(committed.size(), 3u);
  EXPECT_TRUE(commit.rebuild);  // as constructed
  EXPECT_EQ(commit.measured_blending, 2);
}

}  // namespace
