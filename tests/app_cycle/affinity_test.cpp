#include "support.hpp"

#include <velloran/app/cycle/affinity.hpp>

#include <functional>

namespace velloran::app::runtime::test {
namespace {

using cycle::affinity::FloatCause;
using cycle::affinity::FrozenWindowAffinity;
using workspace::FloatOrigin;
using Affinity = FrozenWindowAffinity;

constexpr const char* APP = "com.example.app";
constexpr const char* CALCULATOR = "com.apple.calculator";  // floats by default

config::WindowRule rule_for(std::string bundle, config::RuleAction action) {
  return config::WindowRule{config::WindowMatcher{std::move(bundle), std::nullopt, std::nullopt}, std::move(action)};
}
const config::RuleAction FLOAT{config::RuleAction::Float{}};
const config::RuleAction TILE{config::RuleAction::Tile{}};
const config::RuleAction IGNORE{config::RuleAction::Ignore{}};
config::RuleAction route(std::uint8_t n) { return config::RuleAction{config::RuleAction::Route{ws(n)}}; }

const PhysicalWindowId W1 = window(10, 1);

void unresolved_on(WorkspaceRuntime& rt, WorkspaceId w, std::uint32_t previous) {
  rt.workspaces.adopt_tile(window(10, previous), w, rt.columns(), Rect{0, 25, 1000, 775}, std::nullopt);
  rt.workspaces.engine(w).model.slots.back().binding = model::Unresolved{window(10, previous), {W1}, 0};
}

void tile_on(WorkspaceRuntime& rt, WorkspaceId w, const PhysicalWindowId& win) {
  rt.workspaces.adopt_tile(win, w, rt.columns(), Rect{0, 25, 1000, 775}, std::nullopt);
}

void recall_for_w1(WorkspaceRuntime& rt, bool floating) {
  rt.memory.recalls[app(10)] = memory::Recall{
      APP, {window_memory::RememberedWindow{}}, rt.clock.now(), {{W1, {Rect{300, 200, 500, 400}, ws(5), floating}}}};
}

struct Case {
  const char* name;
  std::string bundle = APP;
  std::vector<config::WindowRule> rules = {};
  std::function<void(WorkspaceRuntime&)> setup = nullptr;
  std::vector<observation::ObservedWindow> windows = {observed(W1)};
  std::vector<std::pair<std::uint32_t, Affinity>> expect = {};
  // Window 1's floating residency after the freeze: its workspace and origin.
  std::optional<std::pair<WorkspaceId, FloatOrigin>> floats_after = std::nullopt;
  bool from_tiles = false;
  std::vector<cycle::affinity::FloatingPlacement> floats = {};
  const char* logged = nullptr;
  ManagedDisplays scope = ManagedDisplays::Both;
  bool route_all = false;
};

class AffinityTest : public CycleTest {};

TEST_F(AffinityTest, FreezeDecidesEachWindow) {
  const auto dialog = [](Rect frame = {100, 100, 400, 300}) { return observed(W1, frame, std::nullopt, false); };
  const Case cases[] = {
      {.name = "tiled window whose rule now floats it",
       .rules = {rule_for(APP, FLOAT)},
       .setup = [](auto& rt) { tile_on(rt, ws(1), W1); },
       .expect = {{1, Affinity::floating()}},
       .floats_after = std::pair{ws(1), FloatOrigin::Automatic},
       .from_tiles = true},
      {.name = "floated by hand under a tile rule",
       .rules = {rule_for(APP, TILE)},
       .setup = [](auto& rt) { rt.workspaces.float_window(W1, ws(1), FloatOrigin::Manual); },
       .expect = {{1, Affinity::floating()}},
       .floats_after = std::pair{ws(1), FloatOrigin::Manual}},
      {.name = "floats by default, held by a slot",
       .bundle = CALCULATOR,
       .setup = [](auto& rt) { tile_on(rt, ws(1), W1); },
       .expect = {{1, Affinity::floating()}},
       .floats_after = std::pair{ws(1), FloatOrigin::Automatic},
       .from_tiles = true},
      {.name = "floats by default, tile rule",
       .bundle = CALCULATOR,
       .rules = {rule_for(CALCULATOR, TILE)},
       .setup = [](auto& rt) { tile_on(rt, ws(1), W1); },
       .expect = {{1, Affinity::owned(ws(1))}}},
      {.name = "float rule removed, resizable",
       .setup = [](auto& rt) { rt.workspaces.float_window(W1, ws(1), FloatOrigin::Automatic); },
       .expect = {{1, Affinity::current_display()}}},
      {.name = "float rule removed, recalled elsewhere",
       .setup =
           [](auto& rt) {
             recall_for_w1(rt, false);
             rt.workspaces.float_window(W1, ws(1), FloatOrigin::Automatic);
           },
       .expect = {{1, Affinity::current_display()}}},
      {.name = "float rule removed, its workspace hidden",
       .setup = [](auto& rt) { rt.workspaces.float_window(W1, ws(2), FloatOrigin::Automatic); },
       .expect = {{1, Affinity::floating()}},
       .floats_after = std::pair{ws(2), FloatOrigin::Automatic}},
      {.name = "float rule removed, not resizable",
       .setup = [](auto& rt) { rt.workspaces.float_window(W1, ws(1), FloatOrigin::Automatic); },
       .windows = {dialog()},
       .expect = {{1, Affinity::floating()}},
       .floats_after = std::pair{ws(1), FloatOrigin::Automatic}},
      {.name = "restored float, no rule",
       .setup = [](auto& rt) { rt.workspaces.float_window(W1, ws(2), FloatOrigin::Restored); },
       .expect = {{1, Affinity::floating()}},
       .floats_after = std::pair{ws(2), FloatOrigin::Manual}},
      {.name = "restored float, float rule",
       .rules = {rule_for(APP, FLOAT)},
       .setup = [](auto& rt) { rt.workspaces.float_window(W1, ws(2), FloatOrigin::Restored); },
       .expect = {{1, Affinity::floating()}},
       .floats_after = std::pair{ws(2), FloatOrigin::Automatic}},
      {.name = "dialog without a slot",
       .windows = {dialog()},
       .expect = {{1, Affinity::floating()}},
       .floats_after = std::pair{ws(1), FloatOrigin::Automatic},
       .logged = "adopt floating PhysicalWindowId { app: AppInstanceId { pid: 10, launched_at: 1000 }, window_id: 1 } "
                 "-> workspace 1"},
      {.name = "dialog held by a slot",
       .setup = [](auto& rt) { tile_on(rt, ws(1), W1); },
       .windows = {dialog()},
       .expect = {{1, Affinity::owned(ws(1))}}},
      {.name = "dialog centred on no display",
       .windows = {dialog({5000, 5000, 300, 200})},
       .expect = {{1, Affinity::current_display()}}},
      {.name = "candidate of slots on 2 and 5",
       .setup = [](auto& rt) { unresolved_on(rt, ws(2), 8), unresolved_on(rt, ws(5), 9); },
       .expect = {{1, Affinity::ambiguous_replacement()}}},
      {.name = "candidate of two slots on 2",
       .setup = [](auto& rt) { unresolved_on(rt, ws(2), 8), unresolved_on(rt, ws(2), 9); },
       .expect = {{1, Affinity::pending_replacement(ws(2))}}},
      {.name = "route rule, first window only",
       .rules = {rule_for(APP, route(4))},
       .windows = {observed(W1), observed(window(10, 2)), observed(window(10, 3))},
       .expect = {{1, Affinity::explicit_route(ws(4))},
                  {2, Affinity::current_display()},
                  {3, Affinity::current_display()}}},
      {.name = "route rule for all windows",
       .rules = {config::WindowRule{{APP, std::nullopt, std::nullopt},
                                    config::RuleAction{config::RuleAction::Route{ws(4), config::RouteWindows::All}}}},
       .windows = {observed(W1), observed(window(10, 2)), observed(window(10, 3))},
       .expect = {{1, Affinity::explicit_route(ws(4))},
                  {2, Affinity::explicit_route(ws(4))},
                  {3, Affinity::explicit_route(ws(4))}},
       .route_all = true},
      {.name = "route rule to an unmanaged workspace",
       .rules = {rule_for(APP, route(7))},
       .windows = {observed(W1), observed(window(10, 2))},
       .expect = {{1, Affinity::current_display()}, {2, Affinity::current_display()}},
       .logged = "window rule routes to unmanaged workspace 7",
       .scope = ManagedDisplays::Main},
      {.name = "floating window routed to an unmanaged workspace",
       .bundle = CALCULATOR,
       .rules = {rule_for(CALCULATOR, route(7))},
       .expect = {{1, Affinity::floating()}},
       .floats_after = std::pair{ws(1), FloatOrigin::Automatic},
       .logged = "adopt floating",
       .scope = ManagedDisplays::Main},
      {.name = "floating window routed",
       .bundle = CALCULATOR,
       .rules = {rule_for(CALCULATOR, route(4))},
       .expect = {{1, Affinity::floating()}},
       .floats_after = std::pair{ws(4), FloatOrigin::Automatic},
       .floats = {{W1, {100, 100, 400, 300}, FloatCause::routed(), ws(4)}},
       .logged = "route floating PhysicalWindowId { app: AppInstanceId { pid: 10, launched_at: 1000 }, window_id: 1 } "
                 "-> workspace 4"},
      {.name = "hidden scratchpad window",
       .setup = [](auto& rt) {
         rt.workspaces.stash(W1, std::nullopt);
         rt.parked.insert(W1, Rect{0, 25, 400, 300}, std::nullopt);
       },
       .expect = {{1, Affinity::ignored()}}},
      {.name = "ignored window tiled on 3",
       .rules = {rule_for(APP, IGNORE)},
       .setup = [](auto& rt) { tile_on(rt, ws(3), W1); },
       .expect = {{1, Affinity::ignored()}},
       .logged = "release PhysicalWindowId { app: AppInstanceId { pid: 10, launched_at: 1000 }, window_id: 1 } from "
                 "workspace 3: ignored"},
      {.name = "ignored window nowhere", .rules = {rule_for(APP, IGNORE)}, .expect = {{1, Affinity::ignored()}}},
      {.name = "recalled tile",
       .setup = [](auto& rt) { recall_for_w1(rt, false); },
       .expect = {{1, Affinity::inferred(ws(5))}}},
      {.name = "recalled float",
       .setup = [](auto& rt) { recall_for_w1(rt, true); },
       .expect = {{1, Affinity::floating()}},
       .floats_after = std::pair{ws(5), FloatOrigin::Manual},
       .floats = {{W1, {100, 100, 400, 300}, FloatCause::recalled({300, 200, 500, 400}), ws(5)}}},
      {.name = "arranged route",
       .setup = [](auto& rt) { rt.explicit_routes[W1] = ws(4); },
       .expect = {{1, Affinity::explicit_route(ws(4))}}},
      {.name = "arranged float",
       .setup = [](auto& rt) { rt.arranged_floats.insert(W1); },
       .expect = {{1, Affinity::floating()}},
       .floats_after = std::pair{ws(1), FloatOrigin::Manual}},
      {.name = "claimed tab",
       .setup =
           [](auto& rt) {
             tile_on(rt, ws(1), window(10, 9));
             cycle::tabs::PendingDetach state;
             state.deadline = rt.clock.now() + cycle::tabs::CLAIM_WINDOW;
             state.app = app(10);
             state.source = window(10, 9);
             state.known_windows = std::unordered_set<std::uint32_t>{9};
             state.workspace = ws(3);
             rt.pending_detach = state;
           },
       .expect = {{1, Affinity::detached_tab(ws(3))}},
       .logged = "(new window)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config config;
    config.rules = c.rules;
    config.labs.route_all_windows = c.route_all;
    build(std::move(config), c.scope);
    launch(10, c.bundle, {1, 2, 3});
    if (c.setup) c.setup(*rt);
    std::vector<observation::AppObservation> observation{observed_app(10, c.bundle, c.windows)};
    LogCapture log;
    auto policy = rt->freeze_window_affinities(observation, {shown(ws(1))}, {});
    auto lines = log.take();
    ASSERT_TRUE(policy) << policy.error();
    for (const auto& [number, affinity] : c.expect) {
      EXPECT_EQ(policy->affinity(window(10, number)), affinity) << "window " << number;
    }
    const auto* residency = rt->workspaces.window_table.find(W1);
    const auto* floating = residency ? std::get_if<workspace::residency::Floating>(residency) : nullptr;
    if (c.floats_after) {
      ASSERT_NE(floating, nullptr);
      EXPECT_EQ(floating->workspace, c.floats_after->first);
      EXPECT_EQ(floating->origin, c.floats_after->second);
      EXPECT_FALSE(rt->workspaces.workspace_of(W1));
    } else {
      EXPECT_EQ(floating, nullptr);
    }
    EXPECT_EQ(rt->workspaces.window_table.routed.contains(W1), c.from_tiles);
    EXPECT_EQ(policy->floats, c.floats);
    if (c.logged) {
      EXPECT_EQ(count_of(lines, c.logged), 1u) << lines;
    }
    EXPECT_EQ(policy->visible, (std::unordered_set<WorkspaceId>{ws(1)}));
    desktop.quit(10);
  }
}

TEST_F(AffinityTest, PinRuleMarksTheFloatRulePinned) {
  for (bool pin : {true, false}) {
    SCOPED_TRACE(pin);
    config::Config config;
    config.rules = {rule_for(APP, pin ? config::RuleAction{config::RuleAction::Pin{}} : FLOAT)};
    build(std::move(config));
    launch(10, APP, {1});
    rt->workspaces.float_window(W1, ws(1), FloatOrigin::Automatic);
    rt->workspaces.set_rule_pinned(W1, !pin);
    ASSERT_TRUE(rt->freeze_window_affinities({observed_app(10, APP, {observed(W1)})}, {shown(ws(1))}, {}));
    EXPECT_EQ(rt->workspaces.is_pinned(W1), pin);
    desktop.quit(10);
  }
}

TEST_F(AffinityTest, UnmanagedRouteIsReportedOnce) {
  config::Config config;
  config.rules = {rule_for(APP, route(7))};
  build(std::move(config), ManagedDisplays::Main);
  launch(10, APP, {1});
  LogCapture log;
  for (int cycle = 0; cycle < 3; ++cycle) {
    auto policy = rt->freeze_window_affinities({observed_app(10, APP, {observed(W1)})}, {shown(ws(1))}, {});
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->affinity(W1), Affinity::current_display());
  }
  EXPECT_EQ(count_of(log.take(), "window rule routes to unmanaged workspace 7"), 1u);
}

TEST_F(AffinityTest, ApplicationBookkeepingAndRecallOpen) {
  build();
  launch(10, APP, {1});
  rt->memory.loaded_at = clock.now();
  window_memory::RememberedWindow remembered;
  remembered.workspace = ws(4);
  remembered.frame = {0, 25, 500, 700};
  rt->memory.window_memory.record(APP, {remembered}, 1);
  std::vector<observation::AppObservation> observation{observed_app(10, APP, {observed(W1, {0, 25, 500, 700})}),
                                                       observation::Unavailable{"busy", app(20)}};
  auto policy = rt->freeze_window_affinities(observation, {shown(ws(1))}, {});
  ASSERT_TRUE(policy);
  EXPECT_EQ(rt->memory.app_bundles.at(app(10)), APP);
  EXPECT_TRUE(rt->memory.apps_with_windows.contains(app(10)));
  // The recall opened and claimed the window in the same freeze.
  EXPECT_EQ(policy->affinity(W1), Affinity::inferred(ws(4)));
  EXPECT_FALSE(policy->affinity(window(20, 1)));
}

TEST_F(AffinityTest, ParkedWindowBroughtBackDuringASpaceSlideNeedsTheFocus) {
  struct Case {
    const char* name;
    bool slide;
    std::uint32_t focused;
    bool frames_read;
    bool honoured;
  };
  const Case cases[] = {
      {"no Space change", false, 2, true, true},
      {"slide, another window focused", true, 2, true, false},
      {"slide, the window focused", true, 1, true, true},
      {"window list unreadable", false, 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build();
    launch(10, APP, {1, 2});
    desktop.activate(10);
    desktop.set_focused_window(10, desktop.window_key(c.focused));
    tile_on(*rt, ws(1), W1);
    rt->parked.insert(W1, Rect{50, 60, 400, 300}, std::nullopt);
    if (c.slide) {
      macos::spaces::record_space_change(clock);
      advance(std::chrono::milliseconds(1700));
    }
    live::FrameMap frames;
    if (c.frames_read) frames[1] = Rect{100, 100, 400, 300};
    LogCapture log;
    auto policy = rt->freeze_window_affinities({observed_app(10, APP, {observed(W1)})}, {shown(ws(1))}, frames);
    auto lines = log.take();
    ASSERT_TRUE(policy);
    EXPECT_EQ(rt->parked.contains_key(W1), !c.honoured);
    EXPECT_EQ(count_of(lines, "heal: "), c.honoured ? 1u : 0u);
    EXPECT_EQ(policy->affinity(W1), Affinity::owned(ws(1)));
    macos::spaces::CHANGED_AT.store(0);
    desktop.quit(10);
  }
}

TEST(FrozenWindowAffinity, DebugFormAndLayout) {
  EXPECT_EQ(fmt::format("{}", Affinity::owned(ws(3))), "Owned(WorkspaceId(3))");
  EXPECT_EQ(fmt::format("{}", Affinity::inferred(*WorkspaceId::named(U'Z'))), "Inferred(WorkspaceId(36))");
  EXPECT_EQ(fmt::format("{}", Affinity::ambiguous_replacement()), "AmbiguousReplacement");
  EXPECT_EQ(fmt::format("{}", Affinity::current_display()), "CurrentDisplay");
  EXPECT_EQ(static_cast<int>(Affinity::ignored().tag()), 8);
  EXPECT_EQ(Affinity::detached_tab(ws(2)).workspace(), ws(2));
  EXPECT_FALSE(Affinity::floating().workspace());
}

}  // namespace
}  // namespace velloran::app::runtime::test
