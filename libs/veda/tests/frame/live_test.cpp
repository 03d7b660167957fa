#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/motion/live_latch.hpp>

#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/scene.hpp>
#include <veda/el/text_spec.hpp>
#include <zevo_zovi/live.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using veda::runtime::RuntimeCore;
using veda::runtime::driver::AppRefMut;
using veda::runtime::driver::RuntimeHooks;
namespace live = zevo_zovi::live;
namespace lane = veda::runtime::motion::live_latch;

struct LiveApp {
  int visibility_calls = 0;
};

// One node in the scene whose property follows a source.
struct LiveRig {
  RuntimeCore core{true, nullptr, 400, 300, 2};
  std::shared_ptr<live::Source> source = live::Source::make(live::Slot{0.5f, 0, 0, 0});
  static constexpr veda::runtime::NodeId ID = 7;

  void bind(std::uint8_t target) {
    core.tree.nodes.resize(1);
    auto& node = core.tree.nodes[0];
    node.id = ID;
    node.path = "root";
    live::Bound bound;
    bound.source = source;
    bound.prop = target;
    node.cold.deref_mut().rare.live.push_back(bound);
    dovu_diradi::scene::InsertSpec spec;
    spec.frame = {0, 0, 100, 50};
    core.scene.insert_delayed(ID, spec, false, 0);
    core.frame.subscribe_live(core.tree.nodes, core.scene, core.clock);
  }
  bool latch(bool force) {
    return core.frame.latch_live(core.tree.nodes, core.scene, nullptr, force, core.scale, core.clock);
  }
  float value(dovu_diradi::scene::PropId prop) {
    auto lanes = core.scene.get(ID, prop);
    return lanes && !lanes->empty() ? lanes->front() : -1;
  }
};

struct LiveNode : ::testing::Test, LiveRig {};

TEST(LiveLatch, ScalarTargetsAreClampedWhenLatched) {
  struct Case {
    std::uint8_t target;
    dovu_diradi::scene::PropId prop;
    float published;
    float latched;
  };
  const Case cases[] = {{0, 0, 1.5f, 1}, {0, 0, -0.5f, 0}, {5, 5, -3, 0}, {2, 3, -1, 0}, {2, 3, 1.25f, 1.25f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "target " << int(c.target) << " publishes " << c.published);
    LiveRig rig;
    rig.bind(c.target);
    rig.source->jump({c.published, 0, 0, 0});
    rig.latch(true);
    EXPECT_FLOAT_EQ(rig.value(c.prop), c.latched);
  }
}

TEST_F(LiveNode, WorkerAnimatesOpacityOnlyWhileVisible) {
  bind(0);
  EXPECT_EQ(core.frame.live.state, lane::BUSY);  // bindings found: the next latch runs
  EXPECT_FALSE(latch(false));
  EXPECT_FLOAT_EQ(value(0), 0.5f);
  EXPECT_EQ(core.frame.live.state, lane::IDLE);
  EXPECT_FALSE(latch(false));  // idle and unforced: nothing read

  std::thread worker([s = source] { s->follow({1.5f, 0, 0, 0}); });
  worker.join();
  EXPECT_TRUE(core.frame.live.pending());
  latch(true);
  EXPECT_FLOAT_EQ(value(0), 1);

  LiveApp app;
  RuntimeHooks<LiveApp> hooks;
  AppRefMut<LiveApp> driver(app, hooks);
  core.frame.live.wake->take();
  core.set_live_visible(driver, false);
  std::thread hidden_worker([s = source] { s->follow({0.2f, 0, 0, 0}); });
  hidden_worker.join();
  EXPECT_FALSE(core.frame.live.pending());
  EXPECT_FALSE(latch(true));
  EXPECT_FLOAT_EQ(value(0), 1);  // hidden: nothing changes

  core.set_live_visible(driver, true);
  EXPECT_TRUE(core.frame.live.pending());  // the held-back wake fired
  latch((core.frame.live.wake->take() & 1) != 0);
  EXPECT_FLOAT_EQ(value(0), 0.2f);
}

TEST_F(LiveNode, HiddenLaneRemembersBusyWork) {
  bind(0);
  LiveApp app;
  RuntimeHooks<LiveApp> hooks;
  hooks.on_visibility = [](LiveApp& a, bool) { ++a.visibility_calls; };
  AppRefMut<LiveApp> driver(app, hooks);
  ASSERT_EQ(core.frame.live.state, lane::BUSY);
  core.motion.motion_wake = std::pair{1.0, 1.0};
  core.set_live_visible(driver, false);
  EXPECT_EQ(core.frame.live.state, lane::HIDDEN);
  EXPECT_EQ(core.frame.live.held, 1);
  EXPECT_FALSE(core.motion.motion_wake);
  EXPECT_EQ(app.visibility_calls, 0);  // nothing committed yet
  core.commit.commits = 1;
  core.set_live_visible(driver, true);
  EXPECT_EQ(core.frame.live.state, lane::BUSY);
  EXPECT_EQ(app.visibility_calls, 1);
  core.set_live_visible(driver, true);  // no change, no hook
  EXPECT_EQ(app.visibility_calls, 1);
}

TEST_F(LiveNode, SubscriptionsFollowTheNodesInTheScene) {
  bind(0);
  EXPECT_EQ(core.frame.live_subscriptions.size(), 1u);
  EXPECT_EQ(core.waiting_work(), "a live value");
  core.tree.nodes.clear();
  core.frame.subscribe_live(core.tree.nodes, core.scene, core.clock);
  EXPECT_TRUE(core.frame.live_subscriptions.empty());
  EXPECT_EQ(core.frame.live.state, lane::IDLE);
}

TEST_F(LiveNode, NewWakerResubscribesAndIsCalledOnChange) {
  bind(0);
  int woken = 0;
  core.set_live_waker([&] { ++woken; });
  ASSERT_EQ(core.frame.live_subscriptions.size(), 1u);
  source->follow({0.9f, 0, 0, 0});
  EXPECT_EQ(woken, 1);
}

TEST_F(LiveNode, FallingAnimationOnlyForLowerScalars) {
  bind(0);
  latch(false);  // the first reading sets 0.5
  dovu_diradi::curve::Anim slow;
  slow.curve = dovu_diradi::curve::Curve{dovu_diradi::curve::Instant{}};
  slow.delay = 100;  // nothing moves before the delay ends
  auto& rare = core.tree.nodes[0].cold.deref_mut().rare;
  rare.live_falling.push_back(zevo_zovi::Boxed<dovu_diradi::curve::Anim>::make(slow));

  source->follow({0.8f, 0, 0, 0});  // higher: no rising animation, set at once
  latch(true);
  EXPECT_FLOAT_EQ(value(0), 0.8f);
  source->follow({0.1f, 0, 0, 0});  // lower: the falling animation holds it
  latch(true);
  EXPECT_FLOAT_EQ(value(0), 0.8f);
}

TEST(LiveLatch, ColourTargetsDriveTheSceneAndTheFieldsTheElementHas) {
  struct Case {
    std::uint8_t target;
    dovu_diradi::scene::PropId prop;
    bool has_text;
  };
  const Case cases[] = {{3, 64, false}, {8, 65, false}, {7, 66, true}, {7, 66, false}};
  const zevo_zovi::Color blue{0.2f, 0.4f, 0.6f, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "target " << int(c.target) << (c.has_text ? " with text" : ""));
    LiveRig rig;
    rig.bind(c.target);
    auto& node = rig.core.tree.nodes[0];
    if (c.has_text) node.text = zevo_zovi::Rc<veda::el::text_spec::TextSpec>::make();
    rig.source->jump({blue.r, blue.g, blue.b, blue.a});
    rig.latch(true);
    const auto drawn = rig.core.scene.get_color(LiveRig::ID, c.prop);
    ASSERT_TRUE(drawn);
    EXPECT_NEAR(drawn->g, blue.g, 1e-4);  // the scene keeps colours in its own space
    if (c.target == 3) {
      EXPECT_EQ(node.visual.background, blue);
    } else if (c.target == 8) {
      EXPECT_EQ(node.visual.box().border_color, blue);
    } else if (c.has_text) {
      EXPECT_EQ(node.text->color, blue);
    } else {
      EXPECT_FALSE(node.visual.cold->icon_color_set);  // no field: left alone
    }
  }
}

TEST_F(LiveNode, LiveTextReplacesTheShownTextOnlyWhenItChanged) {
  bind(0);
  auto& node = core.tree.nodes[0];
  auto text = std::make_shared<live::LiveText>(live::LiveText::make("draft"));
  node.text = zevo_zovi::Rc<veda::el::text_spec::TextSpec>::make();
  node.text.make_mut().text = "draft";
  node.text.make_mut().cold.deref_mut().live = text;
  core.frame.subscribe_live(core.tree.nodes, core.scene, core.clock);
  EXPECT_EQ(core.frame.live_subscriptions.size(), 2u);  // the binding's source and the text's version
  const auto* before = &*node.text;
  latch(true);
  EXPECT_EQ(&*node.text, before);  // nothing newer: the spec is not copied

  text->write("final");
  latch(true);
  EXPECT_EQ(node.text->text, "final");
}

TEST_F(LiveNode, HoldOnFrameSizeSetsTheFinalSizeAtOnce) {
  bind(4);
  latch(false);  // the first reading
  dovu_diradi::curve::Anim slow;
  slow.delay = 100;
  core.tree.nodes[0].cold.deref_mut().rare.live_rising.push_back(zevo_zovi::Boxed<dovu_diradi::curve::Anim>::make(slow));
  source->transition({10, 10, 0, 0}, {30, -40, 0, 0}, 5);
  latch(true);
  core.scene.present();
  const auto frame = core.scene.world(ID);
  ASSERT_TRUE(frame);
  EXPECT_FLOAT_EQ(frame->width, 30);
  EXPECT_FLOAT_EQ(frame->height, 0);  // clamped, never negative
}

TEST(LiveLane, PendingByState) {
  struct Case {
    std::uint8_t state, held;
    bool fired, pending;
  };
  const Case cases[] = {
      {lane::HIDDEN, 1, true, false}, {lane::IDLE, 0, false, false}, {lane::IDLE, 0, true, true},
      {lane::BUSY, 0, false, true},   {lane::LATCHING, 1, false, true}, {lane::LATCHING, 0, false, false},
      {lane::LATCHING, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.state) << "/" << int(c.held) << " fired " << c.fired);
    lane::LiveLane l{live::Wake::make(nullptr), c.state, c.held};
    if (c.fired) l.wake->flags = 1;
    EXPECT_EQ(l.pending(), c.pending);
  }
}

}  // namespace
