// Key releases, modifier keys and the hold gate: the release machine's swallowing, the route
// from the press target's chain to the focus's, modifier transitions as key events, and
// held activation keys that stop at a focus change.
#include <veda/el/el.hpp>
#include <veda/el/focus.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/input/key_releases.hpp>
#include <veda/runtime/input/modifier_keys.hpp>
#include <veda/testkit/kit.hpp>

#include <flexgrid/style.hpp>
#include <platform/ui/keys.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using dudo_veru::keys::Key;
using dudo_veru::keys::KeyEvent;
using dudo_veru::keys::Modifier;
using dudo_veru::keys::Mods;
namespace pi = veda::input::physical_input;
namespace mk = veda::runtime::input::modifier_keys;
using veda::input::PhysicalInput;
using veda::runtime::input::key_releases::KeyReleases;

std::uint8_t code(platform::ui::Code c) { return static_cast<std::uint8_t>(c); }
PhysicalInput raw(platform::ui::Code c, bool pressed, bool repeat = false) {
  return PhysicalInput{pi::Key{code(c), {}, pressed, repeat}};
}
Key modifier(Modifier m, bool pressed) { return Key{Key::ModifierKey{m, pressed}}; }

TEST(ModifierKeys, TransitionsBecomeKeyEventsInBitOrder) {
  using C = platform::ui::Code;
  struct Step {
    PhysicalInput input;
    std::vector<KeyEvent> events;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Mods none{};
  const Case cases[] = {
      {"both shift keys press and release twice",
       {{raw(C::ShiftLeft, true), {{modifier(Modifier::ShiftLeft, true), {.shift = true}}}},
        {raw(C::ShiftRight, true), {{modifier(Modifier::ShiftRight, true), {.shift = true}}}},
        {raw(C::ShiftRight, true, true), {}},  // a repeat counts for nothing
        {raw(C::ShiftLeft, false), {{modifier(Modifier::ShiftLeft, false), {.shift = true}}}},
        {raw(C::ShiftRight, false), {{modifier(Modifier::ShiftRight, false), none}}}}},
      {"shift reported off releases both held shift keys",
       {{raw(C::ShiftLeft, true), {{modifier(Modifier::ShiftLeft, true), {.shift = true}}}},
        {raw(C::ShiftRight, true), {{modifier(Modifier::ShiftRight, true), {.shift = true}}}},
        {PhysicalInput{pi::Modifiers{{.shift = true}}}, {}},
        // Each event's shift flag is what is still held after it.
        {PhysicalInput{pi::Modifiers{none}},
         {{modifier(Modifier::ShiftLeft, false), {.shift = true}}, {modifier(Modifier::ShiftRight, false), none}}}}},
      {"focus lost while Command is held",
       {{raw(C::MetaLeft, true), {{modifier(Modifier::SuperLeft, true), {.cmd = true, .logo = true}}}},
        {PhysicalInput{pi::FocusLost{}}, {{modifier(Modifier::SuperLeft, false), none}}}}},
      {"Fn and a plain key",
       {{raw(C::Fn, true), {{modifier(Modifier::Fn, true), none}}}, {raw(C::KeyA, true), {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mk::ModifierKeys keys;
    keys.enabled = true;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(keys.apply(c.steps[i].input, false, false), c.steps[i].events);
    }
  }
}

TEST(ModifierKeys, DisabledOrConsumedObservationsGiveNoEvents) {
  using C = platform::ui::Code;
  mk::ModifierKeys keys;
  EXPECT_TRUE(keys.apply(raw(C::ShiftLeft, true), false, false).empty());
  EXPECT_EQ(keys.held, 0);
  keys.set_enabled(true);
  ASSERT_EQ(keys.apply(raw(C::ControlLeft, true), false, false).size(), 1u);
  // Raw handlers took the release: the key is no longer held, but nothing is routed.
  EXPECT_TRUE(keys.apply(raw(C::ControlLeft, false), true, false).empty());
  EXPECT_EQ(keys.held, 0);
  // A consumed press is not taken as held.
  EXPECT_TRUE(keys.apply(raw(C::AltLeft, true), true, false).empty());
  EXPECT_EQ(keys.held, 0);
  // Right Alt as AltGr keeps control and alt on through a report that drops them.
  keys.apply(raw(C::AltRight, true), false, false);
  keys.apply(PhysicalInput{pi::Modifiers{{.alt = true, .ctrl = true}}}, false, true);
  EXPECT_TRUE(keys.apply(PhysicalInput{pi::Modifiers{{}}}, false, true).empty());
  EXPECT_EQ(keys.held, mk::bit(Modifier::AltRight));
  keys.set_enabled(false);
  EXPECT_EQ(keys.held, 0);
}

TEST(KeyReleases, TheInputMethodsPressesSwallowTheirReleases) {
  veda::runtime::input::focus_machine::FocusState focus;
  focus.focus = {true, false, std::nullopt, "root/field"};
  KeyReleases r;
  // A press that starts a composition: its release is never delivered.
  r.down(true, false, focus);
  EXPECT_EQ(r.state, 2u);
  EXPECT_FALSE(r.deliver(false));
  EXPECT_EQ(r.state, 0u);
  // Two presses while composing, released after the composition ended.
  r.down(true, false, focus);
  r.down(true, false, focus);
  EXPECT_EQ(r.swallow, 2u);
  EXPECT_FALSE(r.deliver(false));
  EXPECT_FALSE(r.deliver(false));
  EXPECT_TRUE(r.deliver(false));
  // A plain press records its focus once per press.
  r.down(false, false, focus);
  r.down(false, false, focus);
  EXPECT_EQ(r.presses, 2u);
  EXPECT_EQ(r.take_down(), (veda::runtime::input::key_releases::DownKey{true, "root/field"}));
  EXPECT_TRUE(r.take_down().has_value());
  EXPECT_FALSE(r.take_down().has_value());
  // With nothing queued and no composition, state 1 drops one release.
  r.state = 1;
  EXPECT_FALSE(r.admit(false));
  EXPECT_TRUE(r.admit(false));
}

TEST(HoldGate, ARepeatOfTheHeldKeyStopsWhenFocusMoved) {
  using C = platform::ui::Code;
  struct Case {
    const char* name;
    std::uint8_t code;
    Key press;
    Key repeat;
    bool move_focus;
    bool dropped;
  };
  const Key enter{Key::Enter{}}, space{Key::Text{dudo_veru::Wiped(" ")}}, a{Key::Text{dudo_veru::Wiped("a")}};
  const Case cases[] = {
      {"return held, focus moved", 255, enter, enter, true, true},
      {"return held, focus stayed", 255, enter, enter, false, false},
      {"space by its code", code(C::Space), space, space, true, true},
      {"another key repeats", 255, enter, Key{Key::Escape{}}, true, false},
      {"not an activation key", 255, a, a, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    veda::runtime::input::focus_machine::KeyboardState k;
    k.focus.focus = {true, false, std::nullopt, "root/button"};
    EXPECT_FALSE(k.held_gate(c.code, c.press, false));
    if (c.move_focus) k.focus.focus.path = "root/dialog/ok";
    EXPECT_EQ(k.held_gate(c.code, c.repeat, true), c.dropped);
    // A modifier press leaves the record alone.
    EXPECT_FALSE(k.held_gate(code(C::ShiftLeft), std::nullopt, false));
    EXPECT_EQ(k.held_gate(c.code, c.repeat, true), c.dropped);
  }
}

// Two fields A and B under a root; each element reports the releases it is offered.
struct Releases {
  std::vector<std::string> heard;
  std::vector<std::string> app_keys;
  std::string takes;  // the element that consumes a release
};

veda::el::El rl_listener(veda::el::El e, std::string name) {
  auto& cold = e.cold.deref_mut();
  if (!cold.focus) cold.focus = zevo_zovi::Rc<veda::el::focus::FocusSpec>::make();
  cold.focus.make_mut().on_key_up =
      veda::el::handlers::share<bool(veda::States, const KeyEvent&, veda::el::Tx&)>(
          [name](veda::States s, const KeyEvent&, veda::el::Tx&) {
            auto& app = s.as<Releases>();
            app.heard.push_back(name);
            return app.takes == name;
          });
  return e;
}

veda::el::El releases_view(Releases&, veda::runtime::cx::CxCore&) {
  const auto box = [](std::string key) {
    veda::el::El e;
    e.style.set_width(flexgrid::Dim::length(60));
    e.style.set_height(flexgrid::Dim::length(20));
    return std::move(e).key(std::move(key)).focusable(true);
  };
  veda::el::El root;
  root.push_child(rl_listener(box("a"), "A"));
  root.push_child(rl_listener(box("b"), "B"));
  return rl_listener(std::move(root), "root");
}

struct ReleasesKit : veda::testkit::Harness<Releases> {
  ReleasesKit() : Harness(Releases{}, hooks()) {
    window_focus(true);
    step();
    core.frame.trace_channels.emplace();
    set_key([](veda::runtime::driver::StateRef s, const KeyEvent& e, const Mods&) {
      static_cast<Releases*>(s.value)->app_keys.push_back(e.mods.shift ? "shift" : "-");
      return false;
    });
  }
  static veda::runtime::driver::RuntimeHooks<Releases> hooks() {
    veda::runtime::driver::RuntimeHooks<Releases> h;
    h.view = &releases_view;
    return h;
  }
  void focus(std::optional<std::string_view> key) {
    core.keyboard.focus.focus = key ? veda::runtime::input::focus_machine::Focus{true, false, std::nullopt,
                                                                                 node(*key)->path}
                                    : veda::runtime::input::focus_machine::Focus{};
  }
};

TEST(KeyReleaseRoute, TheReleaseReachesThePressTargetsChainThenTheFocus) {
  struct Case {
    const char* name;
    std::optional<std::string_view> at_press;
    std::optional<std::string_view> at_release;
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {"focus moved from A to B", "a", "b", {"A", "B", "root"}},
      {"focus stayed on B", "b", "b", {"B", "root"}},
      {"nothing focused: every listener, last first", std::nullopt, std::nullopt, {"B", "A", "root"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleasesKit kit;
    kit.focus(c.at_press);
    kit.key(KeyEvent{Key{Key::Function{5}}, {}});
    kit.step();
    kit.focus(c.at_release);
    kit.key_release(KeyEvent{Key{Key::Function{5}}, {}});
    kit.step();
    EXPECT_EQ(kit.app().heard, c.heard);
  }
}

TEST(KeyReleaseRoute, AConsumedReleaseIsLoggedAndRedactedForASecureField) {
  for (const bool secure : {false, true}) {
    SCOPED_TRACE(secure);
    ReleasesKit kit;
    kit.app().takes = "A";
    kit.focus("a");
    auto& n = kit.core.tree.nodes[*kit.core.tree.index_of_path(kit.node("a")->path)];
    n.input = zevo_zovi::Boxed<veda::el::input::InputSpec>::make();
    n.input->secure = secure;
    kit.key(KeyEvent{Key{Key::Function{5}}, {}});
    kit.step();
    kit.key_release(KeyEvent{Key{Key::Function{5}}, {}});
    kit.step();
    EXPECT_EQ(kit.app().heard, (std::vector<std::string>{"A"}));
    const std::string line = secure ? "key-up [redacted]" : "key-up Function(5)";
    EXPECT_NE(std::find(kit.core.event_log.begin(), kit.core.event_log.end(), line), kit.core.event_log.end());
  }
}

TEST(KeyReleaseRoute, ModifierKeysReachTheAppOnlyWhenEnabledAndTheirReleasesTheRoute) {
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled);
    ReleasesKit kit;
    kit.core.modifier_keys.set_enabled(enabled);
    kit.focus("a");
    kit.key(KeyEvent{modifier(Modifier::ShiftLeft, true), {.shift = true}});
    kit.step();
    kit.key(KeyEvent{modifier(Modifier::ShiftLeft, false), {}});
    kit.step();
    EXPECT_EQ(kit.app().app_keys.size(), enabled ? 2u : 0u);
    // The release went on to the listeners: A, then the root.
    EXPECT_EQ(kit.app().heard, enabled ? (std::vector<std::string>{"A", "root"}) : std::vector<std::string>{});
  }
}

// A focused field's own key hook hears a modifier key before the app; taking it keeps it
// from the app and from the release route.
TEST(KeyReleaseRoute, AFieldsKeyHookHearsModifierKeysBeforeTheApp) {
  for (const bool takes : {false, true}) {
    SCOPED_TRACE(takes);
    ReleasesKit kit;
    kit.core.modifier_keys.set_enabled(true);
    kit.focus("a");
    // The field's record goes with each commit: it is put back before every key.
    const auto field = [&] {
      auto& n = kit.core.tree.nodes[*kit.core.tree.index_of_path(kit.node("a")->path)];
      n.input = zevo_zovi::Boxed<veda::el::input::InputSpec>::make();
      n.input->on_key = veda::el::handlers::share<bool(veda::States, const KeyEvent&, veda::el::Tx&)>(
          [takes](veda::States s, const KeyEvent& e, veda::el::Tx&) {
            s.as<Releases>().heard.push_back(std::get<Key::ModifierKey>(e.key.v).pressed ? "hook down" : "hook up");
            return takes;
          });
    };
    field();
    kit.key(KeyEvent{modifier(Modifier::ShiftLeft, true), {.shift = true}});
    kit.step();
    field();
    kit.key(KeyEvent{modifier(Modifier::ShiftLeft, false), {}});
    kit.step();
    EXPECT_EQ(kit.app().app_keys.size(), takes ? 0u : 2u);
    EXPECT_EQ(kit.app().heard, takes ? (std::vector<std::string>{"hook down", "hook up"})
                                     : (std::vector<std::string>{"hook down", "hook up", "A", "root"}));
  }
}

TEST(KeyReleaseRoute, WithNobodyListeningAReleaseIsNotQueued) {
  veda::testkit::Harness<Releases> kit(Releases{}, [] {
    veda::runtime::driver::RuntimeHooks<Releases> h;
    h.view = [](Releases&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
    return h;
  }());
  kit.step();
  kit.key_release(KeyEvent{Key{Key::Function{5}}, {}});
  EXPECT_TRUE(kit.core.frame.actions.items().empty());
}

}  // namespace
