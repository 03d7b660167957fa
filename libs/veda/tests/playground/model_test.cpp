// The story playground's model: names, triggers, the staged queue, the environment switch,
// the live state's lists and navigation, and the keyboard regions.
#include "support.hpp"
#include <rivi_rodu/text_system.hpp>

#include <rivi_rodu/text_system.hpp>
#include <veda/playground/open.hpp>
#include <veda/playground/playground.hpp>
#include <veda/el/playground/region.hpp>
#include <veda/playground/stage.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

using namespace playground_test;
namespace pg = veda::playground;
using dudo_veru::keys::Key;
using dudo_veru::keys::KeyEvent;
using dudo_veru::keys::Mods;
using pg::Nav;
using pg::Request;

KeyEvent text_key(std::string_view t, Mods m = {}) {
  return KeyEvent{Key{Key::Text{dudo_veru::Wiped(t)}}, m};
}
template <class K>
KeyEvent named(Mods m = {}) {
  return KeyEvent{Key{K{}}, m};
}

TEST(PlaygroundNames, ResolveSceneByNameLeafCaseAndSlug) {
  const std::vector<std::string> names{"Pane/general", "HUD/hud-switch", "Other/hud-switch"};
  struct Case {
    const char* wanted;
    std::optional<std::size_t> want;
  };
  const Case cases[] = {
      {"HUD/hud-switch", 1}, {"hud-switch", 1},      // the earlier scene wins within a pass
      {"HUD-Switch", 1},     {"hud-hud-switch", 1},  // case, then slug
      {"other-hud-switch", 2}, {"hud switch", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    testing::internal::CaptureStderr();
    EXPECT_EQ(pg::open::resolve_scene(names, c.wanted), c.want);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.empty(), c.want.has_value());
    if (!c.want) {
      EXPECT_EQ(err, "veda: the playground has a trigger, side column or stage for \"hud switch\", which isn't one of "
                     "AppSpec::scenes\n");
    }
  }
}

TEST(PlaygroundNames, Slug) {
  const std::pair<const char*, const char*> cases[] = {
      {"HUD/hud-switch", "hud-hud-switch"}, {"--//..", ""},          {"a  //  b", "a-b"},
      {"-Leading and trailing-", "leading-and-trailing"}, {"Größe Ärger 2", "größe-ärger-2"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(pg::open::slug(in), want) << in;
}

TEST(PlaygroundNames, ReplayKeyComesFirst) {
  using H = pg::live::KeyHints;
  EXPECT_EQ(pg::live::order_triggers(H{{U'a', "Add"}, {U'r', "Reset"}}), (H{{U'r', "Reset"}, {U'a', "Add"}}));
  EXPECT_EQ(pg::live::order_triggers(H{{U'a', "Add"}}), (H{{U'r', "Replay"}, {U'a', "Add"}}));
}

struct Ui {
  std::vector<std::string> log;
  int value = 0;
};
using Play = pg::stage::Play<Ui>;

TEST(PlaygroundTriggers, CapitalsAreLoweredAndJOrKStop) {
  EXPECT_EQ(pg::stage::trigger<Ui>(U'Q', "Quit", [](Ui&, Play&) {}).key, U'q');
  EXPECT_DEATH(pg::stage::trigger<Ui>(U'J', "Jump", [](Ui&, Play&) {}),
               "J and K move between stories; give the \"Jump\" trigger another key");
  EXPECT_DEATH(pg::stage::trigger<Ui>(U'k', "Kick", [](Ui&, Play&) {}), "give the \"Kick\" trigger another key");
}

TEST(PlaygroundQueue, SixtyFiveDueStepsRunOverTwoFrames) {
  pg::stage::Staged<Ui> staged{Ui{}, {}};
  for (int i = 0; i < 65; ++i) staged.queue.push_back({1.0, [](Ui& u, Play&) { ++u.value; }});
  std::vector<KeyEvent> pressed;
  veda::el::Tx first, second;
  EXPECT_TRUE(pg::live::run_due(staged, first, pressed, 1.0));
  EXPECT_EQ(staged.app.value, 64);
  ASSERT_EQ(first.wakes.size(), 1u);
  EXPECT_EQ(first.wakes[0], (veda::el::tx::Duration{0, 0}));
  EXPECT_TRUE(pg::live::run_due(staged, second, pressed, 1.0));
  EXPECT_EQ(staged.app.value, 65);
  EXPECT_TRUE(second.wakes.empty());
}

TEST(PlaygroundQueue, StepsQueuedWhileRunningAndOddDelays) {
  pg::stage::Staged<Ui> staged{Ui{}, {}};
  staged.queue.push_back({2.0, [](Ui& u, Play& p) {
                            u.log.push_back("first");
                            p.after(0, [](Ui& v, Play&) { v.log.push_back("same frame"); });
                            p.after(-1, [](Ui& v, Play& q) { v.log.push_back("negative at " + std::to_string(q.at)); });
                            p.after(std::nan(""), [](Ui& v, Play&) { v.log.push_back("nan"); });
                            p.after(0.5, [](Ui& v, Play&) { v.log.push_back("later"); });
                          }});
  staged.queue.push_back({3.0, [](Ui& u, Play&) { u.log.push_back("not yet"); }});
  std::vector<KeyEvent> pressed;
  veda::el::Tx tx;
  pg::live::run_due(staged, tx, pressed, 2.0);
  EXPECT_EQ(staged.app.log, (std::vector<std::string>{"first", "same frame", "negative at 2.000000", "nan"}));
  ASSERT_EQ(tx.wakes.size(), 1u);
  EXPECT_EQ(tx.wakes[0].secs, 0u);
  EXPECT_NEAR(tx.wakes[0].nanos / 1e9, 0.5, 1e-5);
}

// An app whose scenes the Live cases run on.
struct Fixture {
  veda::app::AppSpec<Ui> spec;
  Fixture() {
    spec.name = "Test";
    spec.state = [] { return Ui{}; };
    spec.view = [](Ui& u, veda::runtime::cx::CxCore&) { return veda::el::text(std::to_string(u.value)); };
    spec.scenes = {{"HUD/hud-switch", [](Ui& u) { u.log.push_back("scene"); }},
                   {"Pane/general", [](Ui& u) { u.value = 7; }}};
  }
  pg::Playground<Ui> registration() {
    pg::Playground<Ui> reg;
    reg.enabled = true;
    reg.variants.emplace_back("HUD/hud-switch", "one", [](Ui& u) { u.value = 1; });
    reg.variants.emplace_back("HUD/hud-switch", "two", [](Ui& u) { u.value = 2; });
    return std::move(reg).trigger("hud-switch", U'p', "Press keys", [](Ui& u, Play& p) {
      u.log.push_back("p");
      for (const char* k : {"a", "b", "c"}) p.keys.push_back(text_key(k));
    });
  }
};

struct EnvGuard {
  const char* name;
  std::optional<std::string> saved;
  explicit EnvGuard(const char* n) : name(n) {
    if (const char* v = std::getenv(n)) saved = v;
  }
  ~EnvGuard() {
    if (saved)
      setenv(name, saved->c_str(), 1);
    else
      unsetenv(name);
  }
};

TEST(PlaygroundAttach, EnvironmentSwitchEnabledFlagAndLaunchOption) {
  EnvGuard guard("VEDA_PLAYGROUND");
  struct Case {
    const char* name;
    const char* env;  // null: unset
    bool enabled;
    bool launch;
    bool attached;
  };
  const Case cases[] = {
      {"unset offers it", nullptr, true, false, true},
      {"0 hides it", "0", true, false, false},
      {"0 with --playground attaches", "0", true, true, true},
      {"another value offers it", "1", true, false, true},
      {"disabled is dropped even when asked for", nullptr, false, true, false},
  };
  Fixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.env)
      setenv("VEDA_PLAYGROUND", c.env, 1);
    else
      unsetenv("VEDA_PLAYGROUND");
    EXPECT_EQ(pg::offered_by_env(), !(c.env && std::string_view(c.env) == "0"));
    auto text = veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::empty()));
    veda::runtime::Runtime<Ui> rt{veda::runtime::RuntimeCore(true, std::move(text), 800, 600, 1), Ui{}, {}, {}, {}};
    auto reg = std::make_shared<pg::Playground<Ui>>(f.registration());
    reg->enabled = c.enabled;
    reg->widths.load = [] { return std::pair{std::nanf(""), std::nanf("")}; };  // no preferences file
    const std::optional<std::optional<std::string>> launch =
        c.launch ? std::optional<std::optional<std::string>>(std::optional<std::string>()) : std::nullopt;
    pg::attach<Ui>(rt, reg, f.spec, launch, std::nullopt, true);
    EXPECT_EQ(rt.hooks.playground != nullptr, c.attached);
  }
}

TEST(PlaygroundLive, AStoryRunsOnAStagedCopyAndItsPressedKeysAreTaken) {
  Fixture f;
  pg::live::Live<Ui> live(f.registration(), f.spec, false);
  Ui real;
  live.request({Request{pg::request::Open{std::string("hud-switch")}}});
  ASSERT_TRUE(live.apply(real, 1.0));
  ASSERT_TRUE(live.is_open());
  ASSERT_TRUE(live.typed.staged);
  EXPECT_EQ(live.typed.staged->app.log, std::vector<std::string>{"scene"});
  EXPECT_TRUE(real.log.empty());
  EXPECT_EQ(live.story_state()->value, &live.typed.staged->app);

  live.request({Request{pg::request::Variant{1}}});
  live.apply(real, 1.5);
  EXPECT_EQ(live.typed.staged->app.value, 2);

  live.request({Request{pg::request::Trigger{U'p'}}});
  live.apply(real, 2.0);
  EXPECT_TRUE(live.polls());
  veda::el::Tx tx;
  EXPECT_TRUE(live.poll_stage(tx, 2.0));
  EXPECT_TRUE(tx.app_changed);
  EXPECT_EQ(live.typed.staged->app.log, (std::vector<std::string>{"scene", "p"}));
  EXPECT_EQ(live.take_pressed().size(), 3u);
  EXPECT_EQ(live.played(), 3u);
  EXPECT_FALSE(live.polls());

  // A closed playground drops the stage; reopening starts on the same story at variant 0.
  live.request({Request{pg::request::Close{}}, Request{pg::request::Open{}}});
  live.apply(real, 3.0);
  EXPECT_EQ(live.core.current, 0u);
  EXPECT_EQ(live.core.chosen[0], 0u);
  EXPECT_EQ(live.typed.staged->app.value, 1);  // the first variant's setup
  EXPECT_FALSE(live.side_key(named<Key::Right>()));
  EXPECT_TRUE(live.side_key(named<Key::Left>()));  // a story without a keyed side
}

TEST(PlaygroundLive, LaunchOptionsNameTheStoryAndVariant) {
  Fixture f;
  pg::live::Live<Ui> live(f.registration(), f.spec, true);
  live.core.queue_launch(std::optional<std::string>("HUD/hud-switch"), std::string("2"));
  Ui real;
  live.apply(real, 0);
  EXPECT_TRUE(live.is_open());
  EXPECT_EQ(live.core.chosen[0], 1u);
  EXPECT_EQ(live.typed.staged->app.value, 2);
  EXPECT_EXIT(live.core.queue_launch(std::optional<std::string>("nope"), std::nullopt), testing::ExitedWithCode(2),
              "no story \"nope\" in the playground; it has: HUD/hud-switch, Pane/general");
  EXPECT_EXIT(live.core.queue_launch(std::optional<std::string>("general"), std::string("1")),
              testing::ExitedWithCode(2), "\"Pane/general\" has no variants");
}

TEST(PlaygroundLiveCore, VariantTextsAreNumbersFromOneOrNames) {
  live::Init init = scenes_init({"A/story"});
  init.variants = {{0, "first"}, {0, "Second"}};
  live::LiveCore core(std::move(init));
  struct Case {
    const char* text;
    std::optional<std::size_t> chosen;
  };
  const Case cases[] = {{"2", 1}, {"+1", 0}, {"second", 1}, {"first", 0}, {"0", std::nullopt},
                        {"+", std::nullopt}, {"-1", std::nullopt}, {"99999999999999999999999", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto error = core.open_at(std::nullopt, c.text);
    if (c.chosen) {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_EQ(core.chosen[0], *c.chosen);
    } else {
      EXPECT_EQ(error, "no variant \"" + std::string(c.text) + "\" of \"A/story\"; it has: first, Second");
    }
  }
}

TEST(PlaygroundLiveCore, GroupsFollowTheOrderAndRowsNest) {
  live::Init init = scenes_init({"B/x", "A/Deep/y", "A/z", "B/w", "plain"});
  init.group_order = {"A"};
  live::LiveCore core(std::move(init));
  EXPECT_EQ(core.shown, (std::vector<std::size_t>{1, 2, 0, 3, 4}));
  using R = live::Row;
  EXPECT_EQ(core.rows(), (std::vector<R>{{"A", 1, 0}, {"A/Deep", 1, 1}, {std::nullopt, 1, 2}, {std::nullopt, 2, 1},
                                         {"B", 0, 0}, {std::nullopt, 0, 1}, {std::nullopt, 3, 1}, {"Scenes", 4, 0},
                                         {std::nullopt, 4, 1}}));
  EXPECT_EQ(core.all_groups(), (std::vector<std::string>{"A", "A/Deep", "B", "Scenes"}));
}

TEST(PlaygroundLiveCore, StartFoldedOpensOnlyTheCurrentStorysGroups) {
  live::Init init = scenes_init({"A/B/one", "C/two"});
  init.start_folded = true;
  std::vector<std::vector<std::string>> saved;
  init.folds.load = [] { return std::vector<std::string>{}; };
  init.folds.save = [&saved](const std::vector<std::string>& open) { saved.push_back(open); };
  live::LiveCore core(std::move(init));
  Ops ops;
  core.request({Request{pg::request::Toggle{}}});
  core.apply_requests(ops, 0);
  EXPECT_EQ(core.folded, std::vector<std::string>{"C"});
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.back(), (std::vector<std::string>{"A", "A/B"}));
}

TEST(PlaygroundLiveCore, FilterUnfoldsEverythingAndIgnoresFolds) {
  live::LiveCore core(scenes_init({"Hud/Panel one", "Hud/Switch", "Other/panel two"}));
  Ops ops;
  core.request({Request{pg::request::Toggle{}}, Request{pg::request::Fold{"Hud", 1}}});
  core.apply_requests(ops, 0);
  EXPECT_TRUE(core.is_folded("Hud"));
  core.controls.filter = dudo_veru::TextEdit("PANEL hud");
  EXPECT_FALSE(core.is_folded("Hud"));
  EXPECT_EQ(core.first_shown(), 0u);
  EXPECT_TRUE(core.matches(0));
  EXPECT_FALSE(core.matches(2));  // only one of the two words
  core.request({Request{pg::request::Fold{"Other", 1}}});
  core.apply_requests(ops, 0);
  EXPECT_EQ(core.folded, std::vector<std::string>{"Hud"});
  EXPECT_TRUE(core.clear_filter());
  EXPECT_FALSE(core.clear_filter());
}

TEST(PlaygroundLiveCore, ReplayOnASceneWithItsOwnRTriggerRebuildsAndRunsItOnce) {
  live::Init init = scenes_init({"A/one"});
  init.triggers = {{0, U'r', "Reset"}};
  live::LiveCore core(std::move(init));
  Ops ops;
  core.request({Request{pg::request::Open{}}});
  core.apply_requests(ops, 0);
  ops.calls.clear();
  EXPECT_EQ(core.nav(text_key("r"), pg::region::LIST), Nav::of(Request{pg::request::Replay{}}));
  core.request({Request{pg::request::Replay{}}});
  core.apply_requests(ops, 0);
  EXPECT_EQ(ops.calls, (std::vector<std::string>{"keep", "clear", "build 0 0", "trigger 0 r"}));
}

TEST(PlaygroundLiveCore, ListNavigation) {
  live::LiveCore core(scenes_init({"A/one", "A/two", "B/three"}));
  Ops ops;
  core.request({Request{pg::request::Open{}}});
  core.apply_requests(ops, 0);
  // Rows: A, one, two, B, three.
  const auto sel = [](std::size_t i) { return Nav::of(Request{pg::request::Select{i}}); };
  const auto group = [](const char* g) { return Nav::of(Request{pg::request::FocusGroup{g}}); };
  Mods cmd;
  cmd.cmd = true;
  Mods shift;
  shift.shift = true;
  struct Case {
    const char* name;
    std::size_t current;
    std::optional<std::string> focus_group;
    KeyEvent key;
    Nav want;
  };
  const Case cases[] = {
      {"down from the last row wraps to the first", 2, std::nullopt, named<Key::Down>(), group("A")},
      {"command down selects the last story", 0, std::nullopt, named<Key::Down>(cmd), sel(2)},
      {"command up selects the first story", 2, std::nullopt, named<Key::Up>(cmd), sel(0)},
      {"up from a story moves to the header above", 0, std::nullopt, named<Key::Up>(), group("A")},
      {"j skips headers", 1, std::nullopt, text_key("j"), sel(2)},
      {"k wraps to the last story", 0, std::nullopt, text_key("k"), sel(2)},
      {"left on a story focuses its group", 1, std::nullopt, named<Key::Left>(), group("A")},
      {"left on an open header folds it", 0, "A", named<Key::Left>(), Nav::of(Request{pg::request::Fold{"A", 1}})},
      {"enter on a header toggles it", 0, "B", named<Key::Enter>(), Nav::of(Request{pg::request::Fold{"B", 2}})},
      {"enter on a story is used up", 0, std::nullopt, named<Key::Enter>(), Nav::just(Nav::Kind::Consumed)},
      {"right on a story enters the side", 0, std::nullopt, named<Key::Right>(), Nav::just(Nav::Kind::EnterSide)},
      {"shift right passes, and is used up", 0, std::nullopt, named<Key::Right>(shift), Nav::just(Nav::Kind::Consumed)},
      {"slash goes to the filter", 0, std::nullopt, text_key("/"), Nav::just(Nav::Kind::FocusFilter)},
      {"tab enters the side", 0, std::nullopt, named<Key::Tab>(), Nav::just(Nav::Kind::EnterSide)},
      {"shift tab enters the stage", 0, std::nullopt, named<Key::Tab>(shift), Nav::just(Nav::Kind::EnterStage)},
      {"a plain letter passes", 0, std::nullopt, text_key("x"), Nav::just(Nav::Kind::Pass)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core.current = c.current;
    core.focus_group = c.focus_group;
    EXPECT_EQ(core.nav(c.key, pg::region::LIST), c.want);
  }
  core.focus_group.reset();
  core.current = 0;
  core.controls.filter = dudo_veru::TextEdit("o");
  EXPECT_EQ(core.nav(named<Key::Up>(), 0), Nav::just(Nav::Kind::FocusFilter));  // the first story while filtering
  EXPECT_EQ(core.nav(named<Key::Up>(), pg::region::STAGE), Nav::just(Nav::Kind::Pass));
}

TEST(PlaygroundLiveCore, SideRegionKeys) {
  live::Init init = scenes_init({"A/one"});
  init.variants = {{0, "v1"}, {0, "v2"}};
  init.triggers = {{0, U'3', "Three"}};
  live::LiveCore core(std::move(init));
  Ops ops;
  core.request({Request{pg::request::Open{}}});
  core.apply_requests(ops, 0);
  const std::pair<KeyEvent, Nav> cases[] = {
      {named<Key::Escape>(), Nav::just(Nav::Kind::BackToList)},
      {named<Key::Up>(), Nav::side_step(-1)},
      {text_key(" "), Nav::just(Nav::Kind::Pass)},
      {text_key("2"), Nav::of(Request{pg::request::Variant{1}})},
      {text_key("3"), Nav::of(Request{pg::request::Trigger{U'3'}})},  // past the variants: a trigger key
      {text_key("r"), Nav::of(Request{pg::request::Replay{}})},
  };
  for (const auto& [key, want] : cases) EXPECT_EQ(core.nav(key, pg::region::SIDE), want);
}

TEST(PlaygroundLiveCore, EnterInTheFilterKeepsAMatchingCurrentStory) {
  live::LiveCore core(scenes_init({"A/apple", "A/banana"}));
  core.current = 1;
  core.controls.filter = dudo_veru::TextEdit("an");
  EXPECT_EQ(core.first_match(), std::nullopt);
  core.controls.filter = dudo_veru::TextEdit("app");
  EXPECT_EQ(core.first_match(), 0u);
}

TEST(PlaygroundLiveCore, ShortcutNeedsItsModifiersAndIsOffWhenHosted) {
  live::Init init = scenes_init({"A/one"});
  std::tie(init.shortcut_key, init.shortcut_mods) = pg::default_shortcut();
  ASSERT_NE(init.shortcut_key, 255);
  live::LiveCore core(std::move(init));
  Mods both;
  both.shift = both.cmd = true;
  Mods cmd;
  cmd.cmd = true;
  EXPECT_TRUE(core.is_shortcut(text_key("D", both)));
  EXPECT_TRUE(core.is_shortcut(text_key("d", both)));
  EXPECT_FALSE(core.is_shortcut(text_key("d", cmd)));
  EXPECT_FALSE(core.is_shortcut(text_key("e", both)));
  core.hosted = true;
  EXPECT_FALSE(core.is_shortcut(text_key("d", both)));
}

TEST(PlaygroundKeyboard, Events) {
  using E = pg::region::Event;
  using K = E::Kind;
  struct Case {
    const char* name;
    E event;
    bool changed;
    std::uint8_t region;
    std::optional<std::string> focused;
  };
  // Each case starts from focus "a" in the list.
  const Case cases[] = {
      {"focus", E{K::Focus, std::nullopt, 2}, true, 2, std::nullopt},
      {"set region", E{K::SetRegion, std::nullopt, 1}, true, 1, "a"},
      {"restore keeps the key without one", E{K::Restore, std::nullopt, 0}, false, 0, "a"},
      {"restore with a key", E{K::Restore, "b", 2}, true, 2, "b"},
      {"saw the same key", E{K::Saw, "a", 2}, false, 0, "a"},
      {"saw a new key", E{K::Saw, "c", 1}, true, 1, "c"},
      {"saw a key of unknown region", E{K::Saw, "c", 255}, false, 0, "c"},
      {"close", E{K::Close}, false, 0, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pg::region::Keyboard k;
    k.focused = "a";
    EXPECT_EQ(k.step(c.event), c.changed);
    EXPECT_EQ(k.region, c.region);
    EXPECT_EQ(k.focused, c.focused);
  }
  pg::region::Keyboard k;
  E slot{K::SideSlot};
  slot.flag = true;
  EXPECT_TRUE(k.step(slot));
  EXPECT_FALSE(k.step(slot));
  EXPECT_TRUE(k.side_slot);
}

}  // namespace

namespace {

TEST(PlaygroundAttach, TheViewMenuOffersThePlaygroundUnlessHidden) {
  EnvGuard guard("VEDA_PLAYGROUND");
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden);
    if (hidden)
      setenv("VEDA_PLAYGROUND", "0", 1);
    else
      unsetenv("VEDA_PLAYGROUND");
    Fixture f;
    veda::app::App<Ui> app(f.spec);
    app.playground(f.registration());
    EXPECT_TRUE(app.playground_registration);
    const auto& items = app.shared->menus.core->state.items;
    ASSERT_EQ(items.size(), hidden ? 0u : 1u);
    if (hidden) continue;
    EXPECT_EQ(items[0].id, "veda.playground");
    EXPECT_EQ(items[0].title, "Playground");
    EXPECT_EQ(items[0].shortcut_key, pg::default_shortcut().first);
  }
}

}  // namespace
