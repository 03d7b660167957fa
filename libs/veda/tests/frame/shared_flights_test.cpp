#include <veda/el/el.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/motion/flights.hpp>
#include <veda/runtime/motion/tracks.hpp>
#include <veda/runtime/cx.hpp>
#include <veda/runtime/paint/state.hpp>
#include <veda/host/runtime.hpp>
#include <veda/runtime/types.hpp>
#include <veda/testkit/kit.hpp>

#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/store.hpp>
#include <zevo_zovi/rc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace shared_flights_tests {

namespace fl = veda::runtime::motion::flights;
namespace ev = veda::runtime::motion::flights::events;
using dovu_diradi::scene::InsertSpec;
using dovu_diradi::scene::Scene;
using dovu_diradi::value::Rect;
using dovu_diradi::value::Vec2;
using veda::runtime::motion::tracks::MotionState;
using veda::runtime::motion::tracks::SharedCandidate;
using veda::runtime::types::Node;
namespace prop = dovu_diradi::scene::prop;

constexpr zevo_zovi::Color RED{1, 0, 0, 1};
constexpr zevo_zovi::Color BLUE{0, 0, 1, 1};

Node sf_node(std::uint64_t id, std::optional<std::size_t> parent, Rect local, std::string key = {}) {
  Node n;
  n.id = id;
  n.parent = parent;
  n.local = {local.x, local.y, local.width, local.height};
  n.rect = {local.x, local.y, local.x + local.width, local.y + local.height};
  n.path = key.empty() ? "n" + std::to_string(id) : key;
  if (!key.empty()) n.key = key;
  return n;
}

void sf_expect_color(std::optional<zevo_zovi::Color> got, zevo_zovi::Color want) {
  ASSERT_TRUE(got);
  EXPECT_NEAR(got->r, want.r, 1e-4);
  EXPECT_NEAR(got->g, want.g, 1e-4);
  EXPECT_NEAR(got->b, want.b, 1e-4);
  EXPECT_NEAR(got->a, want.a, 1e-4);
}

void sf_insert(Scene& scene, std::uint64_t id, std::optional<std::uint64_t> parent, Rect frame, bool entering,
               float opacity = 1) {
  InsertSpec spec;
  spec.parent = parent;
  spec.frame = frame;
  spec.opacity = opacity;
  scene.insert_delayed(id, spec, entering, 0);
}

fl::Launched sf_flying(std::uint64_t node, std::uint32_t generation, bool sampled = false) {
  fl::Launched l;
  l.node = node;
  l.generation = generation;
  l.sampled = sampled;
  l.start = {1, 2};
  return l;
}

TEST(LaunchesMachine, EventTable) {
  const std::pair<std::uint64_t, Rect> kept[] = {{7, {0, 0, 10, 10}}};
  const fl::Captured cap_a{"a", {1, 2}, 3};
  const fl::Captured cap_b{"b", {5, 6}, 4};
  struct Case {
    const char* name;
    std::vector<fl::Launch> before;
    std::uint32_t generation;
    fl::LaunchEvent event;
    std::vector<fl::Launch> after;
    std::uint32_t generation_after;
    std::vector<fl::LaunchEffect> effects;
  };
  const Case cases[] = {
      {"capture takes the next generation", {cap_a}, 4, ev::Capture{"c", {9, 9}}, {cap_a, fl::Captured{"c", {9, 9}, 5}},
       5, {}},
      {"the generation wraps", {}, std::numeric_limits<std::uint32_t>::max(), ev::Capture{"c", {0, 0}},
       {fl::Captured{"c", {0, 0}, 0}}, 0, {}},
      {"list answers the captures in order", {cap_a, fl::Armed{7, 1}, cap_b}, 4, ev::List{},
       {cap_a, fl::Armed{7, 1}, cap_b}, 4, {{"a", {1, 2}, 3}, {"b", {5, 6}, 4}}},
      {"cancel drops only that generation", {cap_a, cap_b}, 4, ev::Cancel{3}, {cap_b}, 4, {}},
      {"launch without its capture changes nothing", {fl::Armed{7, 1}, cap_b}, 4, ev::Launch{sf_flying(7, 3)},
       {fl::Armed{7, 1}, cap_b}, 4, {}},
      {"launch replaces the capture and the node's entries, unsampled",
       {fl::Armed{7, 1}, cap_a, sf_flying(7, 2, true), fl::Armed{8, 2}}, 4, ev::Launch{sf_flying(7, 3, true)},
       {fl::Armed{8, 2}, sf_flying(7, 3)}, 4, {}},
      {"arm appends with the next generation", {cap_a}, 4, ev::Arm{7, true}, {cap_a, fl::Armed{7, 5}}, 5, {}},
      {"arm again replaces the node's armed entry", {fl::Armed{7, 2}}, 4, ev::Arm{7, true}, {fl::Armed{7, 5}}, 5, {}},
      {"arm without the flag only disarms", {fl::Armed{7, 2}, fl::Armed{8, 3}}, 4, ev::Arm{7, false},
       {fl::Armed{8, 3}}, 4, {}},
      {"a flying node is not armed", {sf_flying(7, 2)}, 4, ev::Arm{7, true}, {sf_flying(7, 2)}, 4, {}},
      {"retain keeps captures and the listed nodes", {cap_a, fl::Armed{8, 1}, sf_flying(7, 2), sf_flying(9, 3)}, 4,
       ev::Retain{kept}, {cap_a, sf_flying(7, 2)}, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fl::Launches l;
    l.list = c.before;
    l.generation = c.generation;
    EXPECT_EQ(l.step(c.event), c.effects);
    EXPECT_EQ(l.list, c.after);
    EXPECT_EQ(l.generation, c.generation_after);
  }
  EXPECT_EQ(ev::Launch::code, 0);
  EXPECT_EQ(ev::Capture::code, 2);
  EXPECT_EQ(ev::List::code, 3);
  EXPECT_EQ(ev::Cancel::code, 5);
  EXPECT_EQ(ev::Arm::code, 6);
  EXPECT_EQ(ev::Retain::code, 7);
}

// A scene with a root (1) and a node (5) that flies from (30, 20) to (130, 60) along its
// travel path, as a launch starts it; the launch machine holds its flight.
struct FlyingRig {
  Scene scene;
  fl::Launches launches;
  static constexpr std::uint64_t NODE = 5;

  explicit FlyingRig(Vec2 start = {0, 20}) {
    sf_insert(scene, 1, std::nullopt, {0, 0, 400, 300}, false);
    sf_insert(scene, NODE, 1, {130, 60, 40, 20}, false);
    scene.frame();
    scene.launch(NODE, {30, 20, 40, 20},
                 dovu_diradi::scene::LayoutAnim::springs(dovu_diradi::spring::Spring::make(0.4f, 0)));
    launches.step(ev::Capture{"x", {}});
    fl::Launched l;
    l.node = NODE;
    l.start = start;
    l.generation = 1;
    launches.step(ev::Launch{l});
  }
  void at(double t) {
    scene.set_time(t);
    scene.frame();
  }
  Vec2 progress() const { return scene.store().get<Vec2>(NODE, prop::TRAVEL).value_or(Vec2{1, 1}); }
  const fl::Launched& flight() const { return *launches.launched(NODE); }
};

TEST(LaunchedFlight, ScrollingUnderTheFlightIsCorrectedByTheProgressStillToGo) {
  FlyingRig rig;
  EXPECT_EQ(rig.flight().blend(rig.scene), (std::pair<Vec2, Vec2>{}));  // no sample yet
  EXPECT_EQ(rig.launches.offset_fix(rig.scene, 99, {0, 0}, 1), (Vec2{}));  // not flying

  rig.at(0.1);
  EXPECT_EQ(rig.launches.offset_fix(rig.scene, FlyingRig::NODE, {0, 20}, 1), (Vec2{}));  // nothing scrolled yet
  rig.at(0.15);
  const Vec2 p = rig.progress();
  ASSERT_GT(p.y, 0.05f);
  ASSERT_LT(p.y, 0.95f);
  // The area scrolled 30 pt down under the flight in 0.05 s.
  const Vec2 fix = rig.launches.offset_fix(rig.scene, FlyingRig::NODE, {0, 50}, 1);
  EXPECT_NEAR(fix.y, (1 - p.y) * (20 - 50), 1e-4);
  EXPECT_FLOAT_EQ(fix.x, 0);
  EXPECT_NEAR(rig.flight().target_velocity.y, 600, 0.1);
  const auto [offset, velocity] = rig.flight().blend(rig.scene);
  EXPECT_EQ(offset, fix);
  const Vec2 vp = rig.scene.store().sample_velocity<Vec2>(FlyingRig::NODE, prop::TRAVEL).value();
  EXPECT_NEAR(velocity.y, vp.y * 30 + p.y * 600, 1e-2);

  // A sample of another frame token measures no velocity.
  rig.at(0.2);
  rig.launches.offset_fix(rig.scene, FlyingRig::NODE, {0, 80}, 2);
  EXPECT_NEAR(rig.flight().target_velocity.y, 600, 0.1);

  // At progress 1 nothing is left to correct.
  rig.at(5);
  EXPECT_EQ(rig.launches.offset_fix(rig.scene, FlyingRig::NODE, {0, 500}, 2), (Vec2{}));
  EXPECT_EQ(rig.flight().blend(rig.scene).first, (Vec2{}));
}

TEST(LaunchedFlight, RestartCarriesTheCorrectionAndLetsItRunOut) {
  FlyingRig rig;
  EXPECT_EQ(rig.launches.restart(rig.scene, 99), (std::pair<Vec2, Vec2>{}));
  // Unsampled: nothing to carry, the start stays.
  EXPECT_EQ(rig.launches.restart(rig.scene, FlyingRig::NODE).first, (Vec2{}));
  EXPECT_EQ(rig.flight().start, (Vec2{0, 20}));

  rig.at(0.1);
  rig.launches.offset_fix(rig.scene, FlyingRig::NODE, {0, 60}, 1);
  const Vec2 before = rig.flight().blend(rig.scene).first;
  const float left = 1 - rig.progress().y;
  ASSERT_LT(before.y, -1);
  const Vec2 restarted = rig.launches.restart(rig.scene, FlyingRig::NODE).first;
  EXPECT_EQ(restarted, (Vec2{}));  // rebased on the last target
  EXPECT_EQ(rig.flight().start, (Vec2{0, 60}));
  EXPECT_FLOAT_EQ(rig.flight().carry_span.y, left);
  EXPECT_NEAR(rig.flight().carried(rig.scene).y, before.y, 1e-4);

  rig.at(0.2);
  const float left_now = 1 - rig.progress().y;
  ASSERT_LT(left_now, left);
  EXPECT_NEAR(rig.flight().carried(rig.scene).y, before.y * left_now / left, 1e-3);
  rig.at(5);
  EXPECT_EQ(rig.flight().carried(rig.scene), (Vec2{}));
}

// The previous tree: root 1 and card 2 at (10, 10, 40, 40), red at half opacity. The new tree:
// root 1 and the detail 3 at (100, 50, 40, 40), blue, with a child 4; the card left. The
// matched list of the last commit holds ("card", 2).
struct MatchRig {
  Scene scene;
  MotionState motion;
  veda::runtime::types::TreeState tree;
  std::vector<Node> fresh;
  veda::runtime::paint::state::PaintState paint;
  veda::el::Tx tx;
  std::vector<std::string> warnings;
  std::vector<SharedCandidate> candidates;
  bool not_animating = false;
  bool reduced = false;

  MatchRig() {
    tree.nodes = {sf_node(1, std::nullopt, {0, 0, 400, 300}), sf_node(2, 0, {10, 10, 40, 40}, "card")};
    tree.nodes[1].visual.background = RED;
    tree.nodes[1].visual.opacity = 0.5f;
    fresh = {sf_node(1, std::nullopt, {0, 0, 400, 300}), sf_node(3, 0, {100, 50, 40, 40}, "detail"),
             sf_node(4, 1, {0, 0, 20, 10})};
    fresh[1].visual.background = BLUE;
    sf_insert(scene, 1, std::nullopt, {0, 0, 400, 300}, false);
    sf_insert(scene, 2, 1, {10, 10, 40, 40}, false, 0.5f);
    scene.frame();
    motion.matched = {{id("card"), 2}};
    tx.motion_choice = -2;
    candidates = {{id("card"), 1, true, std::nullopt}};
  }
  static zevo_zovi::Rc<std::string> id(const char* text) { return zevo_zovi::Rc<std::string>::make(text); }
  // The new nodes enter the scene as the walk inserts them, then matching runs.
  void run() {
    tree.index.rebuild(fresh);
    for (std::size_t i = 1; i < fresh.size(); ++i)
      if (!scene.contains(fresh[i].id))
        sf_insert(scene, fresh[i].id, fresh[*fresh[i].parent].id,
                  {fresh[i].local[0], fresh[i].local[1], fresh[i].local[2], fresh[i].local[3]}, true);
    motion.match_elements(tree, paint, scene, &warnings, fresh, candidates, tx, not_animating, reduced);
  }
  bool flies(std::uint64_t node) const { return scene.store().is_animating(node, prop::TRAVEL); }
  std::vector<std::pair<std::string, std::uint64_t>> matched() const {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    for (const auto& [name, node] : motion.matched) out.emplace_back(*name, node);
    return out;
  }
};

TEST(MatchElements, TheNewElementTakesTheOldOnesPlaceAndLooks) {
  MatchRig rig;
  rig.tx.arm = true;
  rig.run();
  EXPECT_TRUE(rig.flies(3));
  EXPECT_FALSE(rig.scene.contains(2));
  EXPECT_EQ(rig.matched(), (std::vector<std::pair<std::string, std::uint64_t>>{{"card", 3}}));
  EXPECT_EQ(rig.motion.landing, (std::vector<std::pair<std::uint64_t, Rect>>{{3, {100, 50, 40, 40}}}));
  EXPECT_EQ(rig.motion.launches.list, (std::vector<fl::Launch>{fl::Armed{3, 1}}));
  EXPECT_TRUE(rig.warnings.empty());
  // The child arrives with its parent, without an entry of its own.
  ASSERT_TRUE(rig.scene.phase(4));
  EXPECT_EQ(rig.scene.phase(4)->kind, dovu_diradi::scene::Phase::Kind::Present);

  rig.scene.set_time(0.0);
  rig.scene.frame();
  sf_expect_color(rig.scene.get_color(3, 64), RED);
  EXPECT_FLOAT_EQ(rig.scene.store().get<float>(3, prop::OPACITY).value_or(-1), 0.5f);
  const Rect start = *rig.scene.world(3);
  EXPECT_NEAR(start.x, 10, 0.05);
  EXPECT_NEAR(start.y, 10, 0.05);

  rig.scene.set_time(3);
  rig.scene.frame();
  sf_expect_color(rig.scene.get_color(3, 64), BLUE);
  EXPECT_FLOAT_EQ(rig.scene.store().get<float>(3, prop::OPACITY).value_or(-1), 1.0f);
  EXPECT_EQ(rig.scene.world(3), (Rect{100, 50, 40, 40}));
}

TEST(MatchElements, FlightsThatDoNotStart) {
  struct Case {
    const char* name;
    void (*change)(MatchRig&);
    bool old_kept;  // the old node is still in the scene afterwards
  };
  const Case cases[] = {
      {"the old node is still in the tree",
       [](MatchRig& r) { r.fresh.push_back(sf_node(2, 0, {10, 10, 40, 40}, "card")); }, true},
      {"the new element is not entering", [](MatchRig& r) { r.candidates[0].entering = false; }, true},
      {"the old node is leaving", [](MatchRig& r) { r.scene.remove(2); }, true},
      {"the old id is not matched now", [](MatchRig& r) { r.candidates[0].id = MatchRig::id("other"); }, true},
      {"the commit does not animate", [](MatchRig& r) { r.not_animating = true; }, true},
      {"a reset motion level", [](MatchRig& r) { r.tx.commit_mode = 3; }, true},
      {"reduced motion", [](MatchRig& r) { r.reduced = true; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MatchRig rig;
    c.change(rig);
    rig.run();
    EXPECT_FALSE(rig.flies(3));
    EXPECT_EQ(rig.scene.contains(2), c.old_kept);
    EXPECT_TRUE(rig.motion.landing.empty());
    EXPECT_TRUE(rig.motion.launches.list.empty());
    // The ids are recorded all the same, for the next commit.
    ASSERT_EQ(rig.motion.matched.size(), 1u);
    EXPECT_EQ(rig.motion.matched[0].second, 3u);
  }
}

TEST(MatchElements, ADuplicateIdMatchesTheLastInTreeOrderAndWarnsOnce) {
  MatchRig rig;
  rig.fresh.push_back(sf_node(6, 0, {200, 50, 40, 40}, "other"));
  rig.candidates.push_back({MatchRig::id("card"), 3, true, std::nullopt});
  rig.run();
  EXPECT_EQ(rig.warnings, (std::vector<std::string>{"duplicate matched id \"card\": the last element in tree order is "
                                                    "matched; give each element its own id"}));
  EXPECT_EQ(rig.matched(), (std::vector<std::pair<std::string, std::uint64_t>>{{"card", 6}}));
  EXPECT_TRUE(rig.flies(6));
  EXPECT_FALSE(rig.flies(3));

  // One warning per element that replaces another; none collected without a list.
  MatchRig three;
  three.fresh.push_back(sf_node(6, 0, {200, 50, 40, 40}, "b"));
  three.fresh.push_back(sf_node(7, 0, {300, 50, 40, 40}, "c"));
  three.candidates.push_back({MatchRig::id("card"), 3, true, std::nullopt});
  three.candidates.push_back({MatchRig::id("card"), 4, true, std::nullopt});
  three.run();
  EXPECT_EQ(three.warnings.size(), 2u);
  EXPECT_EQ(three.matched(), (std::vector<std::pair<std::string, std::uint64_t>>{{"card", 7}}));
}

TEST(MatchElements, TheChosenSpringAndTheInstantOne) {
  const std::pair<float, float> slow{0.4f, 0};
  const std::pair<float, float> instant{1e-6f, 0};
  struct Case {
    const char* name;
    std::int32_t choice;
    std::pair<float, float> first, second;
    std::optional<std::pair<float, float>> own;
    bool travels;
  };
  const Case cases[] = {
      {"the first spring", -1, instant, slow, slow, false},
      {"the second spring", 0, slow, instant, slow, false},
      {"the element's own spring", -2, slow, slow, instant, false},
      {"the element gives none: 0.4 s", -2, instant, instant, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MatchRig rig;
    rig.tx.motion_choice = c.choice;
    rig.tx.first_spring = c.first;
    rig.tx.second_spring = c.second;
    rig.candidates[0].spring = c.own;
    rig.run();
    rig.scene.set_time(0.1);
    rig.scene.frame();
    EXPECT_EQ(rig.flies(3), c.travels);
    if (!c.travels) {
      EXPECT_EQ(rig.scene.world(3), (Rect{100, 50, 40, 40}));  // placed at once
    }
  }
}

// A matched element is reported landed once it is within a quarter device pixel of its place
// and moves less than that per 1/60 s; the frame before it is not.
TEST(LandingFlights, AMatchedElementLandsWithinAQuarterDevicePixel) {
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    MatchRig rig;
    rig.scene.set_pixel_scale(scale);
    rig.run();
    const float tolerance = 0.25f / std::max(scale, 1.0f);
    std::vector<std::uint64_t> landed;
    int frame = 0;
    for (; frame < 240 && landed.empty(); ++frame) {
      rig.scene.set_time(frame / 60.0);
      rig.scene.frame();
      const auto lead = rig.scene.path_lead(3);
      ASSERT_TRUE(lead);
      rig.motion.landing_flights(rig.scene, tolerance, landed);
      const bool close = std::fabs((*lead)[0]) <= tolerance && std::fabs((*lead)[1]) <= tolerance &&
                         std::fabs((*lead)[2]) / 60 <= tolerance && std::fabs((*lead)[3]) / 60 <= tolerance;
      EXPECT_EQ(!landed.empty(), close) << "frame " << frame;
    }
    ASSERT_EQ(landed, (std::vector<std::uint64_t>{3}));
    EXPECT_GT(frame, 5);
    const Rect at = *rig.scene.world(3);
    EXPECT_LE(std::fabs(at.x - 100), tolerance + 1.0f / 64);
    EXPECT_LE(std::fabs(at.y - 50), tolerance + 1.0f / 64);
  }
}

TEST(LandingFlights, AScrollCorrectionStillToRunKeepsALaunchFlying) {
  MotionState motion;
  FlyingRig rig;
  motion.landing = {{FlyingRig::NODE, {130, 60, 40, 20}}};
  int frame = 0;
  std::vector<std::uint64_t> landed;
  for (; frame < 240 && landed.empty(); ++frame) {
    rig.at(frame / 60.0);
    motion.landing_flights(rig.scene, 0.25f, landed);
  }
  ASSERT_FALSE(landed.empty());
  // The same frame with the area scrolled far under the flight: not landed yet.
  motion.launches = rig.launches;
  motion.launches.offset_fix(rig.scene, FlyingRig::NODE, {0, 20 + 1e5f}, 1);
  motion.landing_flights(rig.scene, 0.25f, landed);
  EXPECT_TRUE(landed.empty());
}

// The previous tree: root 1 and a list 2 whose children the last frame drew 20 pt up, with
// its window mapping at origin (5, 0), scale 2. The new tree adds "detail" (5) to the list.
struct LaunchRig {
  Scene scene;
  MotionState motion;
  veda::runtime::types::TreeState tree;
  std::vector<Node> fresh;
  veda::runtime::paint::state::PaintState paint;
  veda::el::Tx tx;
  bool not_animating = false;
  bool reduced = false;

  LaunchRig() {
    tree.nodes = {sf_node(1, std::nullopt, {0, 0, 400, 300}), sf_node(2, 0, {0, 0, 400, 300}, "list")};
    fresh = tree.nodes;
    fresh.push_back(sf_node(5, 1, {130, 60, 40, 20}, "detail"));
    fresh[2].path = "list/detail";
    paint.records.resize(2);
    paint.records[1] = {Vec2{0, 20}, Vec2{5, 0}, 2, Vec2{0, 0}, 1, true};
    sf_insert(scene, 1, std::nullopt, {0, 0, 400, 300}, false);
    sf_insert(scene, 2, 1, {0, 0, 400, 300}, false);
    scene.frame();
    tx.motion_choice = -2;
  }
  void capture(const char* name, Vec2 at) { motion.launches.step(ev::Capture{name, at}); }
  void run() {
    tree.index.rebuild(fresh);
    if (!scene.contains(5)) sf_insert(scene, 5, 2, {130, 60, 40, 20}, true);
    motion.launch_elements(tree, paint, scene, fresh, tx, not_animating, 2, reduced);
  }
};

TEST(LaunchElements, TheSelectedNewElementFliesFromTheCapturedTextPosition) {
  LaunchRig rig;
  rig.capture("detail", {65, 100});
  rig.run();
  fl::Launched want;
  want.node = 5;
  want.start = {0, 20};  // the list's content offset at launch
  want.generation = 1;
  EXPECT_EQ(rig.motion.launches.list, (std::vector<fl::Launch>{want}));
  EXPECT_EQ(rig.motion.landing, (std::vector<std::pair<std::uint64_t, Rect>>{{5, {130, 60, 40, 20}}}));
  rig.scene.set_time(0);
  rig.scene.frame();
  // (65 - 5) / 2 and 100 / 2 - 20 in the list's layout, less its content offset.
  const Rect from = *rig.scene.world(5);
  EXPECT_NEAR(from.x, 30, 0.05);
  EXPECT_NEAR(from.y, 30, 0.05);
  EXPECT_FLOAT_EQ(from.width, 40);
  rig.scene.set_time(3);
  rig.scene.frame();
  EXPECT_EQ(rig.scene.world(5), (Rect{130, 60, 40, 20}));
}

TEST(LaunchElements, CapturesThatDoNotFlyAreCancelledInTheSameCommit) {
  struct Case {
    const char* name;
    void (*change)(LaunchRig&);
  };
  const Case cases[] = {
      {"the target name selects nothing", [](LaunchRig& r) { r.capture("nowhere", {1, 1}); }},
      {"the target was already there",
       [](LaunchRig& r) {
         r.tree.nodes.push_back(r.fresh[2]);
         sf_insert(r.scene, 5, 2, {130, 60, 40, 20}, false);
         r.capture("detail", {1, 1});
       }},
      {"the commit does not animate",
       [](LaunchRig& r) {
         r.not_animating = true;
         r.capture("detail", {1, 1});
         r.capture("nowhere", {1, 1});
       }},
      {"a reset motion level",
       [](LaunchRig& r) {
         r.tx.commit_mode = 4;
         r.capture("detail", {1, 1});
       }},
      {"reduced motion",
       [](LaunchRig& r) {
         r.reduced = true;
         r.capture("detail", {1, 1});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LaunchRig rig;
    c.change(rig);
    rig.run();
    EXPECT_TRUE(rig.motion.launches.list.empty());
    EXPECT_TRUE(rig.motion.landing.empty());
    EXPECT_FALSE(rig.scene.store().is_animating(5, prop::TRAVEL));
  }
}

// A card in a list and its detail elsewhere, both carrying one matched id; the app shows one
// of them at a time.
struct HeroApp {
  bool detail = false;
};

veda::el::El sf_hero_view(HeroApp& app, veda::runtime::cx::CxCore&) {
  using flexgrid::Dim;
  veda::el::El box;
  box.style.set_width(Dim::length(app.detail ? 120 : 40));
  box.style.set_height(Dim::length(app.detail ? 80 : 40));
  box.visual.background = app.detail ? BLUE : RED;
  veda::el::El root;
  root.push_child(std::move(box).absolute(app.detail ? 200 : 10, app.detail ? 150 : 10).key(app.detail ? "detail" : "card").matched("hero"));
  return root;
}

TEST(MatchElements, AnElementsMatchedIdStartsItsFlight) {
  veda::runtime::driver::RuntimeHooks<HeroApp> hooks;
  hooks.view = &sf_hero_view;
  veda::testkit::Harness<HeroApp> kit{HeroApp{}, std::move(hooks), 400, 300, 2};
  kit.step();
  kit.step();
  ASSERT_EQ(kit.core.motion.matched.size(), 1u);
  kit.app().detail = true;
  kit.core.commit.rebuild = true;
  kit.step();
  const auto* detail = kit.node("detail");
  ASSERT_NE(detail, nullptr);
  ASSERT_EQ(kit.core.motion.matched.size(), 1u);
  EXPECT_EQ(*kit.core.motion.matched[0].first, "hero");
  EXPECT_EQ(kit.core.motion.matched[0].second, detail->id);
  EXPECT_TRUE(kit.core.scene.store().is_animating(detail->id, prop::TRAVEL));
  // It starts where the card was shown and lands on its own place.
  const Rect start = *kit.core.scene.world(detail->id);
  EXPECT_LT(start.x, 150);
  kit.step_until_idle(600);
  const Rect end = *kit.core.scene.world(detail->id);
  EXPECT_NEAR(end.x, 200, 0.5);
  EXPECT_NEAR(end.y, 150, 0.5);
}

// Captures read the last committed tree: a visible title, a text below the window, an empty
// text and a box without text.
struct CaptureApp {};

veda::el::El sf_capture_view(CaptureApp&, veda::runtime::cx::CxCore&) {
  using flexgrid::Dim;
  veda::el::El root;
  veda_layout::style::modify_cold(root.style,
                                  [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  root.push_child(veda::el::text("Inbox").key("title"));
  veda::el::El spacer;
  spacer.style.set_height(Dim::length(400));
  spacer.style.set_width(Dim::length(40));
  veda_layout::style::modify_cold(spacer.style, [](flexgrid::Style& s) { s.flex_shrink = 0; });
  root.push_child(std::move(spacer).key("box"));
  root.push_child(veda::el::text("Far away").key("far"));
  return root;
}

veda::runtime::driver::RuntimeHooks<CaptureApp> sf_capture_hooks() {
  veda::runtime::driver::RuntimeHooks<CaptureApp> hooks;
  hooks.view = &sf_capture_view;
  return hooks;
}

struct CaptureRig {
  veda::testkit::Harness<CaptureApp> kit{CaptureApp{}, sf_capture_hooks(), 400, 300, 2};
  CaptureRig() { kit.step(); }
  Node& node(std::string_view key) {
    for (Node& n : kit.core.tree.nodes)
      if (n.key == key) return n;
    ADD_FAILURE() << "no node " << key;
    return kit.core.tree.nodes[0];
  }
  void capture(veda::el::Tx& tx) {
    kit.core.motion.capture_flights(kit.core.tree.nodes, kit.core.paint, *kit.core.text, tx, 2, {400, 300}, 2.5);
  }
};

TEST(CaptureFlights, VisibleTextIsCapturedAndEveryRequestIsUsedOnce) {
  CaptureRig rig;
  auto& kit = rig.kit;
  const auto title = kit.rect("title");
  ASSERT_TRUE(title);

  veda::el::Tx tx;
  tx.text_flights = {{"title", "detail"}, {"far", "a"}, {"missing", "b"}, {"box", "c"}};
  tx.launch_captures = {{"title", "detail"}, {"box", "d"}, {"missing", "e"}};
  MotionState& motion = kit.core.motion;
  rig.capture(tx);
  EXPECT_TRUE(tx.text_flights.empty());
  EXPECT_TRUE(tx.launch_captures.empty());

  ASSERT_GE((*kit.rect("far"))[1], 300);
  ASSERT_EQ(motion.text_flights.size(), 1u);
  const auto& f = motion.text_flights[0];
  EXPECT_EQ(f.name, "detail");
  EXPECT_EQ(f.text, "Inbox");
  EXPECT_DOUBLE_EQ(f.start, 2.5);
  EXPECT_FLOAT_EQ(f.scale, 2);
  EXPECT_NEAR(f.source[0], (*title)[0], 0.5);
  EXPECT_NEAR(f.source[1], (*title)[1], 0.5);
  EXPECT_GT(f.source[2], 0);
  EXPECT_LE(f.source[2], (*title)[2]);
  EXPECT_EQ(f.source_clip, (std::array<float, 4>{f.source[0], f.source[1], f.source[0] + f.source[2],
                                                 f.source[1] + f.source[3]}));

  ASSERT_EQ(motion.launches.list.size(), 1u);
  EXPECT_EQ(motion.launches.list[0], (fl::Launch{fl::Captured{"detail", {f.source[0], f.source[1]}, 1}}));
}

TEST(CaptureFlights, SecureTextFliesWithoutItsCharactersAndHiddenTextStays) {
  struct Case {
    const char* name;
    void (*change)(Node&);
    std::size_t flights;
    const char* text;
  };
  const Case cases[] = {
      {"secure", [](Node& n) { n.text.make_mut().secure = true; }, 1, ""},
      {"hidden", [](Node& n) { n.hidden = 1; }, 0, ""},
      {"empty", [](Node& n) { n.text.make_mut().text.clear(); }, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureRig rig;
    c.change(rig.node("title"));
    veda::el::Tx tx;
    tx.text_flights = {{"title", "detail"}};
    rig.capture(tx);
    const auto& flights = rig.kit.core.motion.text_flights;
    ASSERT_EQ(flights.size(), c.flights);
    if (c.flights != 0) {
      EXPECT_EQ(flights[0].text, c.text);
    }
  }
}

// Through the fixture's commits: the title's position is captured, the next commit opens
// "detail", which flies from there and lands within a quarter device pixel of its place.
struct OpenApp {
  bool open = false;
};

veda::el::El sf_open_view(OpenApp& app, veda::runtime::cx::CxCore&) {
  using flexgrid::Dim;
  veda::el::El root;
  veda_layout::style::modify_cold(root.style,
                                  [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  root.style.set_padding_all(Dim::length(100));
  root.push_child(veda::el::text("Inbox").key("title"));
  if (app.open) {
    veda::el::El detail;
    detail.style.set_width(Dim::length(60));
    detail.style.set_height(Dim::length(30));
    root.push_child(std::move(detail).key("detail"));
  }
  return root;
}

veda::runtime::driver::RuntimeHooks<OpenApp> sf_open_hooks() {
  veda::runtime::driver::RuntimeHooks<OpenApp> hooks;
  hooks.view = &sf_open_view;
  return hooks;
}

TEST(LandingFlights, ALaunchedElementLandsThroughTheCommitWithinAQuarterDevicePixel) {
  veda::testkit::Harness<OpenApp> kit{OpenApp{}, sf_open_hooks(), 400, 300, 2};
  kit.step();
  auto& core = kit.core;
  veda::el::Tx tx;
  tx.launch_captures = {{"title", "detail"}};
  core.motion.capture_flights(core.tree.nodes, core.paint, *core.text, tx, 2, {400, 300}, core.motion_clock);
  ASSERT_EQ(core.motion.launches.list.size(), 1u);

  kit.app().open = true;
  core.commit.rebuild = true;
  kit.step();
  const Node* detail = kit.node("detail");
  ASSERT_NE(detail, nullptr);
  const Rect place{detail->rect[0], detail->rect[1], detail->rect[2] - detail->rect[0],
                   detail->rect[3] - detail->rect[1]};
  ASSERT_NE(core.motion.launches.launched(detail->id), nullptr);
  ASSERT_EQ(core.motion.landing.size(), 1u);

  const float tolerance = 0.25f / 2;
  const double t0 = core.scene.time();
  std::vector<std::uint64_t> landed;
  std::optional<Rect> at;
  for (int frame = 1; frame < 240 && landed.empty(); ++frame) {
    core.scene.set_time(t0 + frame / 60.0);
    core.scene.frame();
    at = core.scene.world(detail->id);
    if (frame == 1) {
      EXPECT_GT(std::fabs(at->y - place.y), 5);  // it starts at the title, away from its place
    }
    core.motion.landing_flights(core.scene, tolerance, landed);
  }
  ASSERT_EQ(landed, (std::vector<std::uint64_t>{detail->id}));
  EXPECT_LE(std::fabs(at->x - place.x), tolerance + 1.0f / 128);
  EXPECT_LE(std::fabs(at->y - place.y), tolerance + 1.0f / 128);
}

}  // namespace shared_flights_tests
