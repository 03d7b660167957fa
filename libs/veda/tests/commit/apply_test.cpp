#include <veda/el/el.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/commit/apply.hpp>
#include <veda/runtime/commit/commit.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/cx.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/motion/live_latch.hpp>

#include <base/testing/alloc_count.hpp>
#include <dovu_diradi/scene.hpp>
#include <rivi_rodu/measure.hpp>
#include <rivi_rodu/text_system.hpp>
#include <zevo_zovi/live.hpp>
#include <zevo_zovi/theme.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace ap = veda::runtime::commit::apply;
namespace wr = veda::runtime::window_requests;
using flexgrid::Dim;
using veda::el::El;
using veda::el::Tx;
using veda::runtime::Node;
using veda::runtime::RuntimeCore;
using Kind = dovu_diradi::scene::Phase::Kind;

TEST(ApplyFlags, FollowTheCommitModeAndTheFirstApply) {
  struct Case {
    std::uint64_t commits_before;
    std::uint8_t mode;
    bool revealed;
    bool instant, reset, force_snap, keep_running, record_instant;
  };
  const Case cases[] = {
      // The first apply is instant whatever the mode, and records no reason.
      {0, 0, false, true, false, true, false, false},
      {0, 2, false, true, false, true, false, false},
      {0, 4, false, true, true, true, false, false},
      {5, 0, false, false, false, false, false, false},
      {5, 1, false, true, false, true, true, true},
      {5, 2, false, true, false, true, true, true},
      {5, 3, false, true, true, true, false, true},
      {5, 4, false, false, true, false, false, false},
      // Revealed text snaps without making the commit instant, and stops keep-running.
      {5, 0, true, false, false, true, false, false},
      {5, 2, true, true, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "commits " << c.commits_before << " mode " << int(c.mode) << " revealed "
                                    << c.revealed);
    const ap::ApplyFlags f = ap::apply_flags(c.commits_before, c.mode, c.revealed);
    EXPECT_EQ(f.first, c.commits_before == 0);
    EXPECT_EQ(f.instant, c.instant);
    EXPECT_EQ(f.reset, c.reset);
    EXPECT_EQ(f.force_snap, c.force_snap);
    EXPECT_EQ(f.keep_running, c.keep_running);
    EXPECT_EQ(f.record_instant, c.record_instant);
  }
}

TEST(ContentSize, HeightRequestIsWholeDevicePixelsAndAtLeastOnePoint) {
  struct Case {
    float height, scale, request;
  };
  const Case cases[] = {
      {100.0004f, 2, 100.0f},  // a thousandth of a pixel is forgiven
      {100.01f, 2, 100.5f},
      {0, 2, 1},
      {0.2f, 1, 1},
      {99.5f, 1, 100},
      {33.3f, 3, 33.333332f},
      {-4, 2, 1},
      {std::numeric_limits<float>::quiet_NaN(), 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << " at " << c.scale);
    EXPECT_FLOAT_EQ(ap::content_height_request(c.height, c.scale), c.request);
  }
}

TEST(ContentSize, ResizeSpringFollowsTheMotionChoiceUnlessNothingMayAnimate) {
  using Spring = std::optional<std::pair<float, float>>;
  struct Case {
    const char* name;
    std::int32_t choice;
    bool instant, snap_layout, reduced;
    Spring spring;
  };
  const Case cases[] = {
      {"inherit", -2, false, false, false, std::pair{0.3f, 0.0f}},
      {"one spring", -1, false, false, false, std::pair{0.5f, 0.2f}},
      {"custom transition", 0, false, false, false, std::pair{0.7f, 0.1f}},
      {"instant commit", -1, true, false, false, std::nullopt},
      {"snap layout", -2, false, true, false, std::nullopt},
      {"reduced motion", 0, false, false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tx tx;
    tx.motion_choice = c.choice;
    tx.first_spring = {0.5f, 0.2f};
    tx.second_spring = {0.7f, 0.1f};
    tx.snap_layout = c.snap_layout;
    EXPECT_EQ(ap::content_resize_spring(tx, c.instant, c.reduced), c.spring);
  }
}

TEST(ContentSize, RequestStoredOnlyWhenTheHeightChanges) {
  wr::HostState host;
  host.content_sizing = true;
  // Nothing pending: compared with the viewport height.
  EXPECT_FALSE(ap::request_content_size(host, 400, 300, 300, std::pair{0.3f, 0.0f}));
  EXPECT_FALSE(host.content_size.has_value());
  EXPECT_TRUE(ap::request_content_size(host, 400, 300, 120, std::nullopt));
  ASSERT_TRUE(host.content_size.has_value());
  EXPECT_EQ(*host.content_size, (wr::ContentSize{120, 400, false, std::nullopt}));
  EXPECT_EQ(host.requested_height, 120.0f);
  EXPECT_FALSE(host.resize_marker);  // not animated
  // Pending now: the same height again asks nothing, another animates and marks the resize.
  EXPECT_FALSE(ap::request_content_size(host, 400, 300, 120, std::pair{0.3f, 0.0f}));
  EXPECT_TRUE(ap::request_content_size(host, 400, 300, 150, std::pair{0.3f, 0.0f}));
  EXPECT_EQ(*host.content_size, (wr::ContentSize{150, 400, true, std::pair{0.3f, 0.0f}}));
  EXPECT_TRUE(host.resize_marker);
}

TEST(TitleBar, ReserveOfARequest) {
  struct Case {
    const char* name;
    wr::TitleBarRequest request;
    float height;
  };
  const Case cases[] = {
      {"neither", {false, false, std::nullopt}, 0},
      {"title bar", {true, false, std::nullopt}, 67},
      {"inset, default height", {false, true, std::nullopt}, 16 + 46 + 14},
      {"inset of its own", {false, true, 24}, 24 + 46 + 14},
      {"title bar with an inset", {true, true, 0}, 46 + 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const wr::TitleBarReserve r = ap::title_bar_reserve(c.request);
    EXPECT_FLOAT_EQ(r.height, c.height);
    EXPECT_EQ(r.title_bar, c.request.title_bar);
    EXPECT_EQ(r.inset, c.request.inset);
  }
}

TEST(TitleBar, AChangedReserveAsksForAnotherCommit) {
  wr::HostState host;
  const wr::TitleBarRequest inset{false, true, std::nullopt};
  EXPECT_TRUE(ap::request_title_bar(host, inset));
  EXPECT_TRUE(host.title_bar_marked);
  EXPECT_FLOAT_EQ(host.reserved_height, 76);
  // The same request again changes nothing.
  host.title_bar_marked = false;
  EXPECT_FALSE(ap::request_title_bar(host, inset));
  EXPECT_FALSE(host.title_bar_marked);
  // A different request with the same reserve is marked for the host but needs no rebuild.
  EXPECT_FALSE(ap::request_title_bar(host, wr::TitleBarRequest{false, true, 16}));
  EXPECT_TRUE(host.title_bar_marked);
  // Dropping the request frees the reserve.
  EXPECT_TRUE(ap::request_title_bar(host, std::nullopt));
  EXPECT_FLOAT_EQ(host.reserved_height, 0);
  // A host that keeps title-bar state settles its stage once.
  host.keeps_title_bar = true;
  EXPECT_TRUE(ap::request_title_bar(host, std::nullopt));
  EXPECT_EQ(host.title_bar_stage, 2);
  EXPECT_FALSE(ap::request_title_bar(host, std::nullopt));
}

// A runtime over the fixed text face whose view is whatever tree the test sets; commits
// measure in full and apply.
struct ApRigApp {
  El root;
};

struct ApplyRig {
  veda::runtime::driver::RuntimeHooks<ApRigApp> hooks;
  ApRigApp app;
  RuntimeCore core;
  bool reduce = false;
  dovu_diradi::scene::FrameOut out;

  explicit ApplyRig(float width = 400, float height = 300, float scale = 1)
      : core(true, veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::fixed_metrics())), width,
             height, scale) {
    hooks.view = [](ApRigApp& a, veda::runtime::cx::CxCore&) { return a.root; };
    core.host.title_bar.chrome = 2;  // no window frame around the view
    core.set_viewport(width, height, scale);
  }

  veda::runtime::commit::Measured measure(El root, const Tx& tx) {
    app.root = std::move(root);
    veda::runtime::driver::AppRefMut<ApRigApp> driver(app, hooks);
    veda::runtime::commit::Measured m =
        rivi_rodu::measure::lend(*core.text, [&] { return core.measure_commit(driver, tx); });
    m.reduced_motion = reduce;
    return m;
  }

  void apply(veda::runtime::commit::Measured m, const Tx& tx) {
    veda::runtime::driver::AppRefMut<ApRigApp> driver(app, hooks);
    core.apply(driver, std::move(m), tx);
    core.scene.present();
  }

  void commit(El root, std::uint8_t mode = 0) {
    Tx tx;
    tx.commit_mode = mode;
    apply(measure(std::move(root), tx), tx);
  }

  // One frame `dt` seconds on: what snapped has landed, what animates is under way.
  void advance(double dt = 0.001) {
    core.motion_clock += dt;
    core.clock += dt;
    core.scene.set_time(core.motion_clock);
    core.scene.frame(out);
  }
  // Lets every running animation and exit finish.
  void settle() { advance(5); }

  const Node* node(std::string_view key) const {
    for (const Node& n : core.tree.nodes)
      if (n.key && *n.key == key) return &n;
    return nullptr;
  }
  // The keys of the installed nodes the scene does not see leaving, in tree order.
  std::vector<std::string> live_keys() const {
    std::vector<std::string> keys;
    for (const Node& n : core.tree.nodes) {
      const auto phase = core.scene.phase(n.id);
      if (n.key && n.parent && (!phase || phase->kind != Kind::Leaving)) keys.push_back(*n.key);
    }
    return keys;
  }
  std::optional<Kind> phase(std::string_view key) const {
    const Node* n = node(key);
    if (n == nullptr) return std::nullopt;
    const auto p = core.scene.phase(n->id);
    return p ? std::optional<Kind>(p->kind) : std::nullopt;
  }
  // The node rests at its laid-out frame: nothing animates it there.
  bool resting(std::string_view key) const {
    const Node* n = node(key);
    return n != nullptr && core.scene.is_resting_at(n->id, {n->local[0], n->local[1], n->local[2], n->local[3]});
  }
};

El ap_box(std::string_view key, float width, float height) {
  El e = El().key(key);
  e.style.set_width(Dim::length(width));
  e.style.set_height(Dim::length(height));
  return e;
}

// A row of boxes, each (key, height); every box is 40 points wide.
El ap_row(const std::vector<std::pair<const char*, float>>& boxes) {
  El root = El().key("root");
  for (const auto& [key, height] : boxes) root = std::move(root).child(ap_box(key, 40, height));
  return root;
}

TEST(Apply, ScriptedCommitsInsertMoveAndSnap) {
  using Boxes = std::vector<std::pair<const char*, float>>;
  using Keys = std::vector<std::string>;
  struct Step {
    const char* name;
    Boxes boxes;
    std::uint8_t mode;
    Keys live;      // live keys afterwards, in order
    Keys entering;  // keys the scene shows entering
    Keys moving;    // kept keys animating towards a new frame
    Keys leaving;   // removed keys still drawing at the tail
    bool instant_reason;
  };
  const Step steps[] = {
      {"first apply is instant", {{"a", 20}, {"b", 20}}, 0, {"a", "b"}, {}, {}, {}, false},
      {"an added node enters animated", {{"a", 20}, {"b", 20}, {"c", 20}}, 0, {"a", "b", "c"}, {"c"}, {}, {}, false},
      {"a removed node leaves at the tail", {{"a", 20}, {"c", 20}}, 0, {"a", "c"}, {}, {"c"}, {"b"}, false},
      {"a reorder moves both", {{"c", 20}, {"a", 20}}, 0, {"c", "a"}, {}, {"c", "a"}, {}, false},
      {"mode 2 snaps a resize and an entry", {{"c", 20}, {"a", 60}, {"d", 10}}, 2, {"c", "a", "d"}, {}, {}, {}, true},
      {"mode 1 is instant", {{"c", 30}, {"a", 60}, {"d", 10}}, 1, {"c", "a", "d"}, {}, {}, {}, true},
      {"mode 3 removes at once", {{"c", 30}, {"a", 50}, {"e", 10}}, 3, {"c", "a", "e"}, {}, {}, {}, true},
      {"mode 4 animates and removes at once", {{"c", 40}, {"a", 50}, {"f", 10}}, 4, {"c", "a", "f"}, {"f"}, {"c"}, {},
       false},
      {"mode 0 resize animates", {{"c", 40}, {"a", 70}, {"f", 10}}, 0, {"c", "a", "f"}, {}, {"a"}, {}, false},
  };
  ApplyRig rig;
  std::uint64_t generation = rig.core.commit.store_generation;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    rig.core.commit.why_seen = {};
    rig.commit(ap_row(s.boxes), s.mode);
    rig.advance();
    EXPECT_EQ(rig.live_keys(), s.live);
    EXPECT_EQ(rig.core.commit.store_generation, ++generation);
    EXPECT_EQ((rig.core.commit.why_seen.bits & 0x200) != 0, s.instant_reason);
    const auto listed = [](const Keys& keys, const std::string& key) {
      return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    for (const std::string& key : s.live) {
      SCOPED_TRACE(key);
      ASSERT_NE(rig.node(key), nullptr);
      ASSERT_TRUE(rig.phase(key).has_value()) << "every live node is in the scene";
      const bool entering = listed(s.entering, key);
      EXPECT_EQ(*rig.phase(key) == Kind::Entering, entering);
      if (!entering) {
        EXPECT_EQ(rig.resting(key), !listed(s.moving, key));
      }
    }
    // Leaving nodes follow every live one; nothing else removed stays in the tree.
    const std::size_t live = rig.core.tree.nodes.size() - s.leaving.size();
    for (std::size_t i = live; i < rig.core.tree.nodes.size(); ++i) {
      const Node& n = rig.core.tree.nodes[i];
      ASSERT_TRUE(n.key.has_value());
      EXPECT_TRUE(listed(s.leaving, *n.key)) << *n.key;
      EXPECT_EQ(rig.phase(*n.key), Kind::Leaving);
    }
    for (std::size_t i = 0; i < rig.core.tree.nodes.size(); ++i)
      EXPECT_EQ(rig.core.tree.index.get(rig.core.tree.nodes[i].id), std::optional<std::size_t>(i));
    EXPECT_FALSE(rig.core.commit.rebuild || rig.core.commit.relayout);
    rig.settle();
  }
  EXPECT_EQ(rig.core.commit.commits, std::size(steps));
}

TEST(Apply, ResetModesDropTextFlights) {
  for (std::uint8_t mode : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(int(mode));
    ApplyRig rig;
    rig.commit(ap_row({{"a", 20}}));
    rig.core.motion.text_flights.emplace_back();
    rig.commit(ap_row({{"a", 20}}), mode);
    EXPECT_EQ(rig.core.motion.text_flights.empty(), mode >= 3);
  }
}

TEST(Apply, ReducedMotionSwitchesBeforeNodesAreReconciled) {
  ApplyRig rig;
  rig.commit(ap_row({{"a", 20}}));
  rig.settle();
  // The commit that turns reduced motion on already lands its own changes at once.
  rig.reduce = true;
  rig.commit(ap_row({{"a", 80}}));
  rig.advance();
  EXPECT_TRUE(rig.core.reduced_motion);
  EXPECT_TRUE(rig.resting("a"));
  rig.settle();
  rig.reduce = false;
  rig.commit(ap_row({{"a", 40}}));
  rig.advance();
  EXPECT_FALSE(rig.core.reduced_motion);
  EXPECT_FALSE(rig.resting("a"));
}

TEST(Apply, RevealedSecureTextSnapsTheWholeCommit) {
  ApplyRig rig;
  const auto tree = [](bool secure, float height) {
    El pin = veda::el::text("1234").key("pin");
    pin.text.make_mut().secure = secure;
    return ap_row({{"a", height}}).child(std::move(pin));
  };
  rig.commit(tree(true, 20));
  rig.settle();
  rig.core.commit.why_seen = {};
  rig.commit(tree(false, 60));  // animated, but the text shows what it hid
  rig.advance();
  EXPECT_TRUE(rig.resting("a"));
  EXPECT_EQ(rig.core.commit.why_seen.bits & 0x200, 0);  // snapping is not an instant commit
  rig.settle();
  rig.commit(tree(false, 30));
  rig.advance();
  EXPECT_FALSE(rig.resting("a"));
}

TEST(Apply, ContentSizedWindowRequestsItsRootHeight) {
  struct Case {
    const char* name;
    float root_height;
    std::uint8_t mode;
    bool reduce;
    std::optional<float> request;
    bool animate;
  };
  const Case cases[] = {
      {"just above whole pixels", 100.0004f, 0, false, 100.0f, true},
      {"a hundredth above", 100.01f, 0, false, 100.5f, true},
      {"empty root", 0, 0, false, 1.0f, true},
      {"instant commit", 120, 2, false, 120.0f, false},
      {"reduced motion", 120, 0, true, 120.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyRig rig(400, 300, 2);
    rig.core.host.sized_to_content = rig.core.host.content_sizing = true;
    // The root takes the height of its content; the first apply never animates the request.
    rig.commit(El().key("root").child(ap_box("body", 400, 50)));
    ASSERT_TRUE(rig.core.host.content_size.has_value());
    EXPECT_FLOAT_EQ(rig.core.host.content_size->height, 50);
    EXPECT_FALSE(rig.core.host.content_size->animate);
    rig.reduce = c.reduce;
    rig.commit(El().key("root").child(ap_box("body", 400, c.root_height)), c.mode);
    ASSERT_TRUE(rig.core.host.content_size.has_value());
    EXPECT_FLOAT_EQ(rig.core.host.content_size->height, *c.request);
    EXPECT_FLOAT_EQ(rig.core.host.content_size->width, 400);
    EXPECT_EQ(rig.core.host.content_size->animate, c.animate);
    EXPECT_EQ(rig.core.host.resize_marker, c.animate);
  }
}

TEST(Apply, SteadyCommitRecyclesTheNodeVectors) {
  struct Case {
    const char* name;
    float height;         // of "a"; the last commit had 30
    bool allocates_none;  // a resize lets the scene grow its own track list once
  };
  const Case cases[] = {
      {"unchanged tree", 30, true},
      {"a node resized", 45, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyRig rig;
    const auto tree = [](float h) { return ap_row({{"a", h}, {"b", 20}, {"c", 20}}); };
    rig.commit(tree(20));
    rig.commit(tree(30));
    Tx tx;
    tx.commit_mode = 2;
    veda::runtime::commit::Measured m = rig.measure(tree(c.height), tx);
    const Node* fresh = m.nodes.data();
    const Node* old = rig.core.tree.nodes.data();
    const std::size_t old_capacity = rig.core.tree.nodes.capacity();
    veda::runtime::driver::AppRefMut<ApRigApp> driver(rig.app, rig.hooks);
    const std::size_t before = test_alloc::count();
    rig.core.apply(driver, std::move(m), tx);
    const std::size_t allocations = test_alloc::count() - before;
    // The measured vector is installed and the old one becomes the spare with its capacity,
    // its nodes idle for the next flatten's old tree: no node memory is allocated, and no
    // spare node holds anything.
    EXPECT_EQ(rig.core.tree.nodes.data(), fresh);
    EXPECT_EQ(rig.core.tree.spare.data(), old);
    EXPECT_EQ(rig.core.tree.spare.capacity(), old_capacity);
    EXPECT_LE(rig.core.tree.spare.size(), old_capacity);
    for (const Node& n : rig.core.tree.spare)
      EXPECT_TRUE(!n.text && !n.handlers && !n.cold.present() && !n.key && n.path.empty() && !n.text_layout &&
                  !n.hover_motion && !n.visual.shared);
    if (c.allocates_none) EXPECT_EQ(allocations, 0u);
    else EXPECT_LE(allocations, 1u);
  }
}

// A scroll area keyed "s" holding one text, secure or not.
El ap_scroller(std::uint8_t scroll, bool secure) {
  El s = ap_box("s", 200, 100);
  s.set_scroll(scroll);
  El pin = veda::el::text("1234").key("pin");
  pin.text.make_mut().secure = secure;
  return El().key("root").child(std::move(s).child(std::move(pin)));
}

TEST(Apply, ScrollAreasKeepAStateThatLearnsTheViewport) {
  namespace sc = veda::runtime::scroll;
  struct Case {
    const char* name;
    std::uint8_t scroll;  // 1 sticks to its end
    std::uint8_t mode;    // of the second commit
    bool follow_tx;
    bool resize;
    bool reveals;  // the second commit shows the secure text
    std::uint8_t tag;
    bool follow;
    double offset_y;  // after the second commit; the first left it at 12
  };
  const Case cases[] = {
      {"sticking area follows an animated commit", 1, 0, true, false, false, 1, true, 12},
      {"no follow asked", 1, 0, false, false, false, 1, false, 12},
      {"resting area never follows", 0, 0, true, false, false, 0, false, 12},
      {"instant commit does not follow", 1, 2, true, false, false, 1, false, 12},
      {"a resized reset commit follows", 1, 4, true, true, false, 1, true, 12},
      {"a resize in an instant commit only stores the viewport", 1, 1, true, true, false, 1, false, 12},
      {"revealed text starts the area over", 0, 0, false, false, true, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyRig rig;
    rig.commit(ap_scroller(c.scroll, c.reveals));
    const Node* s = rig.node("s");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(rig.core.scroll.states.count(s->id), 1u);
    sc::ScrollState& st = rig.core.scroll.states.at(s->id);
    EXPECT_EQ(st.mode.tag(), c.tag);
    EXPECT_EQ(st.viewport, (std::array<float, 2>{400, 300}));
    EXPECT_FALSE(st.follow);  // the first apply is instant
    st.offset_y = 12;
    rig.settle();
    if (c.resize) rig.core.set_viewport(500, 320, 1);
    Tx tx;
    tx.commit_mode = c.mode;
    tx.viewport_follow = c.follow_tx;
    rig.apply(rig.measure(ap_scroller(c.scroll, false), tx), tx);
    // The state outlives the node record.
    ASSERT_EQ(rig.core.scroll.states.count(rig.node("s")->id), 1u);
    const sc::ScrollState& after = rig.core.scroll.states.at(rig.node("s")->id);
    EXPECT_EQ(after.mode.tag(), c.tag);
    EXPECT_EQ(after.follow, c.follow);
    EXPECT_EQ(after.offset_y, c.offset_y);
    EXPECT_EQ(after.viewport, c.resize ? (std::array<float, 2>{500, 320}) : (std::array<float, 2>{400, 300}));
  }
}

TEST(Apply, ADroppedLiveBindingLeavesNothingOnScreen) {
  namespace ll = veda::runtime::motion::live_latch;
  namespace prop = dovu_diradi::scene::prop;
  constexpr dovu_diradi::props::PropId trim = 95;
  struct Case {
    const char* name;
    std::uint8_t target;
    bool kept;  // the second tree still binds it
  };
  const Case cases[] = {
      {"offset back to zero", ll::TARGET_OFFSET, false},
      {"scale back to one", ll::TARGET_SCALE, false},
      {"trim track freed", ll::TARGET_TRIM, false},
      {"a kept offset binding keeps its value", ll::TARGET_OFFSET, true},
      {"a kept trim binding keeps its track", ll::TARGET_TRIM, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyRig rig;
    const auto source = zevo_zovi::live::Source::make();
    const auto tree = [&](bool bound) {
      El a = ap_box("a", 40, 20);
      if (bound) a.bind_live({.last = std::nullopt, .source = source, .prop = c.target});
      return El().key("root").child(std::move(a)).child(ap_box("b", 40, 20));
    };
    rig.commit(tree(true));
    rig.settle();
    // What the latch would have written.
    const veda::runtime::NodeId id = rig.node("a")->id;
    const float offset[2] = {5, 7};
    rig.core.scene.set(id, prop::OFFSET, offset);
    rig.core.scene.set(id, prop::SCALE, 1, 2.0f);
    const float part[1] = {0.5f};
    rig.core.scene.store().ensure(id, trim, 1, part);
    rig.commit(tree(c.kept));
    const bool reset = !c.kept;
    if (c.target == ll::TARGET_OFFSET) {
      EXPECT_EQ(rig.core.scene.get(id, prop::OFFSET), (reset ? std::vector<float>{0, 0} : std::vector<float>{5, 7}));
    } else if (c.target == ll::TARGET_SCALE) {
      EXPECT_EQ(rig.core.scene.get(id, prop::SCALE), std::vector<float>{1});
    } else {
      EXPECT_EQ(rig.core.scene.store().find(id, trim).has_value(), !reset);
    }
  }
}

TEST(Apply, ALiveFillKeepsWhatItsSourcePublishedWhenItsElementIsRebuilt) {
  namespace ll = veda::runtime::motion::live_latch;
  ApplyRig rig;
  const auto source = zevo_zovi::live::Source::make();
  const auto tree = [&](zevo_zovi::Color built) {
    El a = ap_box("a", 40, 20);
    a.visual.background = built;
    a.bind_live({.last = std::nullopt, .source = source, .prop = ll::TARGET_FILL});
    return El().key("root").child(std::move(a));
  };
  const zevo_zovi::Color red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
  rig.commit(tree(red));
  source->jump({green.r, green.g, green.b, green.a});
  rig.core.frame.latch_live(rig.core.tree.nodes, rig.core.scene, nullptr, true, rig.core.scale, rig.core.clock);
  rig.settle();
  ASSERT_EQ(rig.node("a")->visual.background, green);
  // Rebuilt with another first colour: the node and its track keep the published one.
  rig.commit(tree(blue));
  rig.settle();
  const Node* a = rig.node("a");
  EXPECT_EQ(a->visual.background, green);
  const auto drawn = rig.core.scene.get_color(a->id, 64);
  ASSERT_TRUE(drawn.has_value());
  EXPECT_NEAR(drawn->g, 1.0f, 1e-4f);
  EXPECT_NEAR(drawn->b, 0.0f, 1e-4f);
}

TEST(Apply, AGoneHoveredNodeHearsItsExit) {
  ApplyRig rig;
  const auto with_handler = [](const char* key) {
    return ap_box(key, 40, 20).on_hover_change_any([](veda::States, bool, Tx&) {});
  };
  const auto delayed = [](El e) {
    e.handlers.deref_mut().hover_enter_delay = 0.5f;
    return e;
  };
  const auto tree = [&](bool all) {
    El root = El().key("root").child(ap_box("keep", 40, 20));
    if (all)
      root = std::move(root)
                 .child(with_handler("told"))     // in the hover chain
                 .child(ap_box("bare", 40, 20))   // hovered, but nothing listens
                 .child(delayed(with_handler("waiting")))  // its enter delay has not run out
                 .child(with_handler("away"));    // never hovered
    return root;
  };
  rig.commit(tree(true));
  rig.settle();
  const auto path = [&](const char* key) { return rig.node(key)->path; };
  auto& pointer = rig.core.pointer;
  pointer.within = {path("root"), path("told"), path("bare"), path("waiting")};
  pointer.hovered = path("bare");
  pointer.hover_delays.entries.push_back({path("waiting"), {0, 1.0}});
  const std::string told = path("told");
  // Nodes the scene no longer holds are gone when the commit removes them.
  for (const char* key : {"told", "bare", "waiting", "away"}) rig.core.scene.unmount(rig.node(key)->id);
  rig.commit(tree(false));
  const auto& queued = rig.core.frame.actions.items();
  ASSERT_EQ(queued.size(), 1u);
  const auto* change = std::get_if<veda::runtime::input::action::HoverChange>(&queued[0].action.v);
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->path, told);
  EXPECT_FALSE(change->hovered);
  EXPECT_EQ(pointer.within, std::vector<std::string>{path("root")});
  EXPECT_FALSE(pointer.hovered.has_value());
  EXPECT_TRUE(pointer.hover_delays.entries.empty());
  ASSERT_EQ(pointer.kept_hover_handlers.size(), 1u);
  EXPECT_EQ(pointer.kept_hover_handlers[0].first, told);
}

TEST(Apply, RecordsTheBlendingTheTreeWasMeasuredWith) {
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    ApplyRig rig;
    EXPECT_EQ(rig.core.commit.measured_blending, 2);
    const zevo_zovi::theme::Scope blending(on);
    rig.commit(ap_row({{"a", 20}}));
    EXPECT_EQ(rig.core.commit.measured_blending, on ? 1 : 0);
  }
}

TEST(Apply, TimesItselfOnlyUnderACommitBudget) {
  namespace budget = veda::runtime::commit::budget;
  for (const bool configured : {false, true}) {
    SCOPED_TRACE(configured);
    budget::set_configured(configured ? std::optional<double>(1000.0) : std::nullopt);
    ApplyRig rig;
    budget::times().phases.fill(0);
    rig.commit(ap_row({{"a", 20}, {"b", 30}}));
    EXPECT_EQ(budget::times().phases[budget::APPLY] > 0, configured);
  }
  budget::set_configured(std::nullopt);
}

}  // namespace
