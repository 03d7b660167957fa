// A whole app on the fixture's manual clock: a worker thread, split frames and live values.
#include <veda/host/app/handle.hpp>
#include <veda/el/el.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/motion/growth_runs.hpp>
#include <veda/testkit/kit.hpp>
#include <veda/testkit/test_app.hpp>

#include <dovu_diradi/scene.hpp>
#include <zevo_zovi/growth.hpp>
#include <zevo_zovi/live.hpp>
#include <zevo_zovi/rc.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using veda::testkit::Harness;
using veda::testkit::TestApp;
namespace el = veda::el;
namespace live = zevo_zovi::live;

// The worker's source; the test app's view gains a box whose opacity follows it.
std::shared_ptr<live::Source>& demo_source() {
  static std::shared_ptr<live::Source> source;
  return source;
}

el::El demo_view(TestApp& app, veda::runtime::cx::CxCore& cx) {
  el::El root = TestApp::view(app, cx);
  el::El glow;
  glow.style.set_width(flexgrid::Dim::length(40));
  glow.style.set_height(flexgrid::Dim::length(40));
  glow.visual.background = {1, 1, 1, 1};
  live::Bound bound;
  bound.source = demo_source();
  bound.prop = 0;  // opacity
  glow.bind_live(std::move(bound));
  root.push_child(std::move(glow).key("glow"));

  // Pressing "open" flies "detail" in from where the text "alpha" is drawn.
  el::El open;
  open.style.set_width(flexgrid::Dim::length(40));
  open.style.set_height(flexgrid::Dim::length(20));
  open.set_on_press_tx<TestApp>([](TestApp& a, el::Tx& tx) {
    ++a.counter;
    tx.launch_captures = {{"alpha", "detail"}};
  });
  root.push_child(std::move(open).key("open"));
  if (app.counter > 0) {
    el::El detail;
    detail.style.set_width(flexgrid::Dim::length(60));
    detail.style.set_height(flexgrid::Dim::length(30));
    root.push_child(std::move(detail).key("detail"));
  }

  // A scroller holding a growth stack of three rows.
  el::El rows;
  rows.cold.deref_mut().growth_stack = zevo_zovi::Rc<std::string>::make("rows");
  for (const char* key : {"row-a", "row-b", "row-c"}) {
    el::El row;
    row.style.set_width(flexgrid::Dim::length(80));
    row.style.set_height(flexgrid::Dim::length(10));
    rows.push_child(std::move(row).key(key));
  }
  el::El scroller;
  scroller.cold.deref_mut().scroll_mode = 0;
  scroller.push_child(std::move(rows).key("rows"));
  root.push_child(std::move(scroller).key("scroller"));
  return root;
}

veda::runtime::driver::RuntimeHooks<TestApp> demo_hooks() {
  auto h = TestApp::hooks();
  h.view = &demo_view;
  return h;
}

class Demo : public ::testing::Test {
 protected:
  Demo() {
    demo_source() = live::Source::make(live::Slot{0.5f, 0, 0, 0});
    kit.core.set_live_waker([this] { ++live_wakes; });
  }
  ~Demo() override { demo_source().reset(); }
  veda::runtime::driver::AppRefMut<TestApp> driver() {
    return {kit.app(), kit.runtime().hooks, &kit.runtime().poll, &kit.runtime().key};
  }
  float glow_opacity() {
    const auto lanes = kit.core.scene.get(kit.node("glow")->id, 0);
    return lanes && !lanes->empty() ? lanes->front() : -1;
  }

  Harness<TestApp> kit{TestApp{}, demo_hooks()};
  int live_wakes = 0;
};

TEST_F(Demo, WorkerUpdatesQueuedBeforeConnectRunAfterItInOrder) {
  kit.step();
  auto shared = std::make_shared<veda::app::requests::Shared<TestApp>>();
  std::thread worker([h = veda::app::AppHandle<TestApp>(shared)] {
    for (int i = 1; i <= 3; ++i)
      h.update([i](TestApp& a, el::Tx& tx) {
        // A fresh transaction each: nothing an earlier update asked for is in it.
        a.log.push_back("update " + std::to_string(i) + (tx.window_title ? " shared" : ""));
        tx.window_title = {"update " + std::to_string(i), ""};
      });
  });
  worker.join();

  int wakes = 0;
  shared->core->connect(std::make_shared<const std::function<void()>>([&] { ++wakes; }));
  EXPECT_EQ(wakes, 1);  // one wake for all three
  auto d = driver();
  int transactions = 0;
  for (auto& update : shared->take_updates()) {
    el::Tx tx = kit.core.begin_update(d);
    const bool changed = update(kit.app(), tx);
    kit.core.finish_update(d, std::move(tx), changed, false);
    ++transactions;
  }
  EXPECT_EQ(transactions, 3);
  EXPECT_EQ(kit.app().log, (std::vector<std::string>{"update 1", "update 2", "update 3"}));
  EXPECT_TRUE(kit.core.stale());
  kit.step();
  EXPECT_EQ(kit.core.host.title.text, "update 3");
  EXPECT_FALSE(kit.core.stale());
}

TEST_F(Demo, PressBeforeASplitFrameSeesTheEndOfTheInterval) {
  kit.step();
  kit.core.clock = 0;
  kit.core.frame.add_wake(0.1);
  kit.core.frame.add_wake(0.105);
  kit.click("button");
  auto d = driver();
  kit.core.frame_split(d, 0, 0.5);
  EXPECT_EQ(kit.app().counter, 1);
  EXPECT_DOUBLE_EQ(kit.app().pressed_at, kit.core.clock);
  EXPECT_NEAR(kit.app().pressed_at, 0.5, 1e-9);
}

TEST_F(Demo, LiveSourceDrivesOpacityOnlyWhileVisible) {
  kit.step();  // commits and subscribes
  kit.step();  // the first latch
  EXPECT_FLOAT_EQ(glow_opacity(), 0.5f);

  std::thread([s = demo_source()] { s->follow({1.5f, 0, 0, 0}); }).join();
  EXPECT_GE(live_wakes, 1);
  kit.step();
  EXPECT_FLOAT_EQ(glow_opacity(), 1);  // latched and clamped

  auto d = driver();
  kit.core.set_live_visible(d, false);
  std::thread([s = demo_source()] { s->follow({0.2f, 0, 0, 0}); }).join();
  kit.step();
  EXPECT_FLOAT_EQ(glow_opacity(), 1);  // hidden: nothing changes

  kit.core.set_live_visible(d, true);
  kit.step();
  EXPECT_FLOAT_EQ(glow_opacity(), 0.2f);  // latched the next frame
}

TEST_F(Demo, ALaunchedElementLandsWithinAQuarterDevicePixel) {
  kit.step();
  kit.click("open");
  kit.step();  // the press captures "alpha", its commit opens "detail" and launches it
  const auto* detail = kit.node("detail");
  ASSERT_NE(detail, nullptr);
  const auto id = detail->id;
  const std::array<float, 2> place{detail->rect[0], detail->rect[1]};
  ASSERT_NE(kit.core.motion.launches.launched(id), nullptr);
  const auto first = kit.core.scene.world(id);
  ASSERT_TRUE(first.has_value());
  EXPECT_GT(std::fabs(first->y - place[1]) + std::fabs(first->x - place[0]), 5);  // starts at the text

  int frames = 0;
  while (!kit.core.motion.landing.empty() && frames < 240) {
    kit.step();
    ++frames;
  }
  EXPECT_LT(frames, 240);
  const auto at = kit.core.scene.world(id);
  ASSERT_TRUE(at.has_value());
  const float quarter = 0.25f / kit.core.scale;
  EXPECT_LE(std::fabs(at->x - place[0]), quarter + 1.0f / 128);
  EXPECT_LE(std::fabs(at->y - place[1]), quarter + 1.0f / 128);
}

TEST_F(Demo, ThreeRowsInAGrowthRunOpenOneAfterAnother) {
  kit.step();
  namespace growth = zevo_zovi::growth;
  auto& motion = kit.core.motion;
  const auto list = kit.node("rows")->id;
  const std::vector<veda::runtime::NodeId> rows{kit.node("row-a")->id, kit.node("row-b")->id, kit.node("row-c")->id};
  for (auto id : rows) {
    growth::GrowTrack t;
    t.duration = 0.3f;
    t.limit = 100'000;
    t.retarget(10);
    motion.grow_tracks[id] = t;
  }
  auto& stack = motion.stacks[list];
  stack.rows = rows;
  veda::runtime::motion::growth_runs::link_growth_runs(stack.runs, motion.grow_tracks, rows, rows, {});
  ASSERT_EQ(stack.runs.size(), 1u);

  bool b_opened = false, c_opened = false;
  int frames = 0;
  while (frames < 600 && (motion.stacks[list].moving || frames == 0)) {
    kit.step();
    ++frames;
    const float a = motion.grow_tracks[rows[0]].position, b = motion.grow_tracks[rows[1]].position,
                c = motion.grow_tracks[rows[2]].position;
    if (b > 0) {
      EXPECT_EQ(a, 10) << "frame " << frames;
    }
    if (c > 0) {
      EXPECT_EQ(b, 10) << "frame " << frames;
    }
    b_opened = b_opened || b > 0;
    c_opened = c_opened || c > 0;
  }
  EXPECT_LT(frames, 600);
  EXPECT_TRUE(b_opened && c_opened);
  for (auto id : rows) EXPECT_NEAR(motion.grow_tracks[id].position, 10, 1.0f / 128);
}

TEST_F(Demo, SettledAppRunsNoFramesAndNeverWakes) {
  kit.step_until_idle(10);
  auto d = driver();
  const std::size_t wakes = kit.wakes;
  const int live = live_wakes;
  const std::uint64_t commits = kit.core.commit.commits;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(kit.core.frame_split(d, 0, 1.0 / 60));
  EXPECT_EQ(kit.core.commit.commits, commits);
  EXPECT_EQ(kit.wakes, wakes);
  EXPECT_EQ(live_wakes, live);
  EXPECT_TRUE(kit.core.frame.wakes.empty());
  EXPECT_FALSE(kit.core.motion.motion_wake.has_value());
}

}  // namespace
