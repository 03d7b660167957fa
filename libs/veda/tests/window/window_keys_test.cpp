// Key events of the native window reach the focused text field through the runtime's routing.
#include "sim_rig.hpp"

#include <veda/testkit/painter.hpp>

#include <veda/host/app/app.hpp>
#include <veda/el/input.hpp>
#include <veda/testkit/test_app.hpp>
#include <veda/testkit/test_app_spec.hpp>
#include <veda/host/window/event_loop.hpp>
#include <veda/host/window/host/erased.hpp>
#include <veda/host/window/keys.hpp>
#include <veda/el/input/physical_input.hpp>
#include <veda/host/native_menu/standard.hpp>
#include <veda/runtime/input/action.hpp>
#include <veda/runtime/paint/content.hpp>

#include <dudo_veru/text_edit.hpp>

#include <gtest/gtest.h>

#include <any>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::ui::WindowEvent;
using std::chrono::milliseconds;

WindowEvent key_press(std::string_view ch, platform::ui::Code code, std::uint32_t mods = 0) {
  platform::ui::KeyEvent k;
  k.logical = platform::ui::LogicalKey::character(ch);
  k.without_modifiers = k.logical;
  k.text = base::SecretString(ch);
  k.text_all_mods = base::SecretString(ch);
  k.code = code;
  return {.kind = WindowEvent::Kind::Key, .key = std::move(k), .modifiers = mods};
}

// The host hands each mapped press to the runtime's key queue and asks for a frame; releases and
// keys that mean nothing to the framework queue nothing.
TEST(WindowKeys, PressesOfTheNativeWindowQueueTheirMappedKeysInTheRuntime) {
  sim_rig::SimRig rig;
  const auto t0 = rig.loop->clock().now();
  const auto host = [] {
    return dynamic_cast<veda::window::host::Host*>(veda::window::event_loop::running()->hosts().at(0).get());
  };
  WindowEvent release = key_press("h", platform::ui::Code::KeyH);
  release.key->pressed = false;
  platform::ui::KeyEvent shift;
  shift.logical = platform::ui::LogicalKey::named("Shift");
  shift.without_modifiers = shift.logical;
  shift.code = platform::ui::Code::ShiftLeft;
  const WindowEvent events[] = {
      key_press("h", platform::ui::Code::KeyH),
      release,
      {.kind = WindowEvent::Kind::Key, .key = shift, .modifiers = platform::ui::MOD_SHIFT},
      key_press("I", platform::ui::Code::KeyI, platform::ui::MOD_SHIFT),
  };
  std::vector<dudo_veru::keys::KeyEvent> queued, expected;
  for (const auto& e : {events[0], events[3]}) expected.push_back(*veda::window::keys::map_key_event(*e.key, e.modifiers));
  bool redraw = false;
  rig.loop->at(t0 + milliseconds(100), [&](platform::ui::sim::SimLoop& l) {
    auto* h = host();
    const auto window = l.windows().at(0);
    (void)window->take_redraw();
    (void)h->app().rt_mut().frame.actions.take();
    for (const auto& e : events) h->window_event(l, window->id(), e);
    // A key of a known physical key travels with its raw observation.
    for (const auto& q : h->app().rt().frame.actions.items()) {
      if (const auto* k = std::get_if<veda::runtime::input::action::Key>(&q.action.v)) queued.push_back(k->key);
      const auto* p = std::get_if<veda::runtime::input::action::Physical>(&q.action.v);
      const auto* raw = p ? std::get_if<veda::input::physical_input::Key>(&p->input.v) : nullptr;
      if (raw && raw->pressed && p->key) queued.push_back(p->key->event);
    }
    redraw = window->redraw_pending();
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  auto spec = veda::testkit::test_app_spec();
  auto ran = veda::app::App<veda::testkit::TestApp>(std::move(spec)).try_run();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(queued, expected);
  EXPECT_TRUE(redraw);
}


// Typed text reaches a field through the input method, not through key routing.
TEST(WindowKeys, AClickRunsThePressHandlerAndAClickOnTheFieldFocusesIt) {
  sim_rig::SimRig rig;
  veda::window::host::services().painter = sim_rig::paint_with_hits;
  const auto t0 = rig.loop->clock().now();
  const auto host = [] {
    return dynamic_cast<veda::window::host::Host*>(veda::window::event_loop::running()->hosts().at(0).get());
  };
  const auto centre_of = [&](std::string_view key) -> std::array<double, 2> {
    for (const auto& n : host()->app().rt().tree.nodes)
      if (n.key && *n.key == key) return {(n.rect[0] + n.rect[2]) / 2.0, (n.rect[1] + n.rect[3]) / 2.0};
    ADD_FAILURE() << "no element keyed " << key;
    return {};
  };
  const auto click = [&](platform::ui::sim::SimLoop& l, std::array<double, 2> at) {
    const auto id = l.windows().at(0)->id();
    l.inject(id, {.kind = WindowEvent::Kind::PointerMoved, .position = at});
    l.inject(id, {.kind = WindowEvent::Kind::MouseButton, .flag = true, .position = at});
    l.inject(id, {.kind = WindowEvent::Kind::MouseButton, .flag = false, .position = at});
  };
  std::vector<std::string> log;
  rig.loop->at(t0 + milliseconds(100), [&](platform::ui::sim::SimLoop& l) { click(l, centre_of("button")); });
  rig.loop->at(t0 + milliseconds(150), [&](platform::ui::sim::SimLoop& l) { click(l, centre_of("field")); });
  std::optional<std::string> focused;
  rig.loop->at(t0 + milliseconds(300), [&](platform::ui::sim::SimLoop& l) {
    focused = host()->app().rt().focused_key();
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  auto spec = veda::testkit::test_app_spec();
  veda::app::App<veda::testkit::TestApp> app(std::move(spec));
  app.on_quit = [&](veda::testkit::TestApp& s, veda::el::Tx&) { log = s.log; };
  auto ran = std::move(app).try_run();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(log, (std::vector<std::string>{"press ok"}));
  EXPECT_EQ(focused, "field");
}

// The standard menus' commands reach the window's content view once it is hooked: each
// becomes its key press through the window's key handling, and Minimize and Close carry the
// native fallback the runtime applies when no element takes the key.
TEST(WindowKeys, StandardMenuCommandsReachTheContentViewAsKeyPresses) {
  veda::native_menu::default_macos::install(true);
  sim_rig::SimRig rig;
  const auto t0 = rig.loop->clock().now();
  const auto host = [] {
    return dynamic_cast<veda::window::host::Host*>(veda::window::event_loop::running()->hosts().at(0).get());
  };
  struct Pressed {
    std::string key;  // the command character, with "+shift" when shift is held
    std::string fallback;
    bool operator==(const Pressed&) const = default;
  };
  std::map<std::string, std::vector<Pressed>> seen;
  std::uint32_t hooks = 0;
  rig.loop->at(t0 + milliseconds(100), [&](platform::ui::sim::SimLoop& l) {
    auto* h = host();
    auto& w = *l.windows().at(0);
    hooks = w.content_view_hooks;
    for (const char* selector : {"copy:", "redo:", "performMiniaturize:", "performClose:", "noSuchCommand:"}) {
      (void)h->app().rt_mut().frame.actions.take();
      EXPECT_TRUE(w.send_command(selector));
      auto& out = seen[selector];
      for (const auto& q : h->app().rt().frame.actions.items()) {
        const auto* p = std::get_if<veda::runtime::input::action::Physical>(&q.action.v);
        if (!p || !p->key) continue;
        const auto* raw = std::get_if<veda::input::physical_input::Key>(&p->input.v);
        if (!raw || !raw->pressed) continue;
        const auto* cmd = std::get_if<dudo_veru::keys::Key::Command>(&p->key->event.key.v);
        Pressed pressed;
        if (cmd) pressed.key = std::string(1, static_cast<char>(cmd->character));
        if (p->key->event.mods.shift) pressed.key += "+shift";
        using U = veda::runtime::input::physical::Unhandled;
        if (p->fallback && std::holds_alternative<U::Close>(p->fallback->v)) pressed.fallback = "close";
        if (p->fallback && std::holds_alternative<U::Minimize>(p->fallback->v)) pressed.fallback = "minimize";
        out.push_back(pressed);
      }
    }
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  auto spec = veda::testkit::test_app_spec();
  auto ran = veda::app::App<veda::testkit::TestApp>(std::move(spec)).try_run();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(hooks, 1u);
  EXPECT_EQ(seen["copy:"], (std::vector<Pressed>{{"c", ""}}));
  EXPECT_EQ(seen["redo:"], (std::vector<Pressed>{{"z+shift", ""}}));
  EXPECT_EQ(seen["performMiniaturize:"], (std::vector<Pressed>{{"m", "minimize"}}));
  EXPECT_EQ(seen["performClose:"], (std::vector<Pressed>{{"w", "close"}}));
  EXPECT_TRUE(seen["noSuchCommand:"].empty());
}

// Runs an empty app whose key handler takes every key or none, with `act` done on its window
// 100 ms in; the window as it ended, and whether it still showed 200 ms later (none once closing
// the only window ended the app).
struct KeysRun {
  std::shared_ptr<platform::ui::sim::SimWindow> window;
  std::optional<bool> visible_later;
};
KeysRun run_keys_app(sim_rig::SimRig& rig, bool app_takes,
                     std::function<void(platform::ui::sim::SimLoop&, platform::ui::sim::SimWindow&)> act) {
  KeysRun out;
  const auto t0 = rig.loop->clock().now();
  rig.loop->at(t0 + milliseconds(100), [&](platform::ui::sim::SimLoop& l) {
    out.window = l.windows().at(0);
    act(l, *out.window);
  });
  rig.loop->at(t0 + milliseconds(300), [&](platform::ui::sim::SimLoop& l) {
    out.visible_later = out.window->is_visible();
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  struct Keys {};
  veda::app::AppSpec<Keys> spec;
  spec.name = "Keys";
  spec.size = {240, 160};
  spec.state = [] { return Keys{}; };
  spec.view = [](Keys&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
  spec.key = [app_takes](veda::runtime::driver::StateRef, const dudo_veru::keys::KeyEvent&,
                         const veda::runtime::driver::Mods&) { return app_takes; };
  veda::app::App<Keys> app(std::move(spec));
  auto ran = std::move(app).try_run();
  EXPECT_TRUE(ran) << ran.error();
  return out;
}

// Close and Minimize chosen from the standard menus act on the native window when no element
// takes their key; an app that takes the key keeps its window as it is.
TEST(WindowKeys, StandardCloseAndMinimizeActOnTheWindowWhenNoElementTakesTheirKey) {
  struct Case {
    const char* name;
    const char* selector;
    bool app_takes;
    bool closed;
    bool minimized;
  };
  const Case cases[] = {
      {"close", "performClose:", false, true, false},
      {"minimize", "performMiniaturize:", false, false, true},
      {"close taken by the app", "performClose:", true, false, false},
      {"minimize taken by the app", "performMiniaturize:", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    veda::native_menu::default_macos::install(true);
    sim_rig::SimRig rig;
    const auto run = run_keys_app(rig, c.app_takes, [&](platform::ui::sim::SimLoop&, platform::ui::sim::SimWindow& w) {
      EXPECT_TRUE(w.send_command(c.selector));
    });
    ASSERT_TRUE(run.window);
    EXPECT_EQ(run.window->is_minimized(), c.minimized);
    // Closing the only window ends the app before the later check; the others still show then.
    EXPECT_EQ(run.visible_later, c.closed ? std::nullopt : std::optional<bool>(true));
  }
}

// With the Linux desktop's keys, Ctrl+W closes the window that nothing in it takes the key
// from; no other chord of W does, and macOS's keys leave the close to the menu bar.
TEST(WindowKeys, CtrlWClosesTheWindowOnTheLinuxDesktop) {
  using platform::ui::MOD_CONTROL;
  struct Case {
    const char* name;
    bool linux_keys;
    std::uint32_t mods;
    bool app_takes;
    bool closed;
  };
  const Case cases[] = {
      {"ctrl+w", true, MOD_CONTROL, false, true},
      {"ctrl+w taken by the app", true, MOD_CONTROL, true, false},
      {"ctrl+shift+w", true, MOD_CONTROL | platform::ui::MOD_SHIFT, false, false},
      {"super+w", true, platform::ui::MOD_COMMAND, false, false},
      {"ctrl+w with macOS keys", false, MOD_CONTROL, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_rig::SimRig rig;
    rig.preferences.linux_keys = c.linux_keys;
    const auto run = run_keys_app(rig, c.app_takes, [&](platform::ui::sim::SimLoop& l, platform::ui::sim::SimWindow& w) {
      auto* h = dynamic_cast<veda::window::host::Host*>(veda::window::event_loop::running()->hosts().at(0).get());
      h->window_event(l, w.id(), key_press("w", platform::ui::Code::KeyW, c.mods));
    });
    ASSERT_TRUE(run.window);
    EXPECT_EQ(run.visible_later, c.closed ? std::nullopt : std::optional<bool>(true));
  }
}

// The modifier state reaches the runtime before the key it came with, whether the window
// server reports it on its own or only with the key; the input method's text goes to the
// focused field.
TEST(WindowKeys, ModifierStateAndInputMethodTextReachTheRuntime) {
  sim_rig::SimRig rig;
  veda::window::host::services().painter = sim_rig::paint_with_hits;
  const auto t0 = rig.loop->clock().now();
  const auto host = [] {
    return dynamic_cast<veda::window::host::Host*>(veda::window::event_loop::running()->hosts().at(0).get());
  };
  struct Seen {
    bool shift_held = false;
    std::uint8_t held = 0;
  };
  std::vector<Seen> seen;
  const auto look = [&] {
    const auto& core = host()->app().rt();
    seen.push_back({core.shift_held, core.keyboard_options.held_modifiers});
  };
  std::string text;
  rig.loop->at(t0 + milliseconds(100), [&](platform::ui::sim::SimLoop& l) {
    const auto id = l.windows().at(0)->id();
    std::array<double, 2> at{};
    for (const auto& n : host()->app().rt().tree.nodes)
      if (n.key && *n.key == "field") at = {(n.rect[0] + n.rect[2]) / 2.0, (n.rect[1] + n.rect[3]) / 2.0};
    l.inject(id, {.kind = WindowEvent::Kind::PointerMoved, .position = at});
    l.inject(id, {.kind = WindowEvent::Kind::MouseButton, .flag = true, .position = at});
    l.inject(id, {.kind = WindowEvent::Kind::MouseButton, .flag = false, .position = at});
  });
  rig.loop->at(t0 + milliseconds(200), [&](platform::ui::sim::SimLoop& l) {
    auto* h = host();
    const auto id = l.windows().at(0)->id();
    h->window_event(l, id, {.kind = WindowEvent::Kind::ModifiersChanged, .modifiers = platform::ui::MOD_SHIFT});
    look();
    h->window_event(l, id, {.kind = WindowEvent::Kind::ModifiersChanged, .modifiers = 0});
    look();
    // Only the key carries the state here.
    h->window_event(l, id, key_press("A", platform::ui::Code::KeyA, platform::ui::MOD_SHIFT | platform::ui::MOD_COMMAND));
    look();
    platform::ui::ImeEvent commit;
    commit.kind = platform::ui::ImeEvent::Kind::Commit;
    commit.text = base::SecretString("h\xC3\xA9");
    h->window_event(l, id, {.kind = WindowEvent::Kind::Ime, .ime = commit});
  });
  rig.loop->at(t0 + milliseconds(400), [&](platform::ui::sim::SimLoop& l) {
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  auto spec = veda::testkit::test_app_spec();
  veda::app::App<veda::testkit::TestApp> app(std::move(spec));
  app.on_quit = [&](veda::testkit::TestApp& s, veda::el::Tx&) { text = std::string(s.edit.text.view()); };
  auto ran = std::move(app).try_run();
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].shift_held);
  EXPECT_EQ(seen[0].held, 1) << "shift";
  EXPECT_FALSE(seen[1].shift_held);
  EXPECT_EQ(seen[1].held, 0);
  EXPECT_TRUE(seen[2].shift_held);
  EXPECT_EQ(seen[2].held, 1 | 2) << "shift and command";
  EXPECT_EQ(text, "h\xC3\xA9");
}

// The focused field's text is published to the window view's input methods, and text an input
// method commits straight into a key press reaches the field in place of the key's own text.
TEST(WindowKeys, AnInputMethodSeesTheFieldAndItsDirectCommitsReachIt) {
  sim_rig::SimRig rig;
  veda::window::host::services().painter = [](veda::runtime::RuntimeCore& core, veda::runtime::driver::AppDriver& d) {
    const bool painted = sim_rig::paint_with_hits(core, d);
    // The fixture paints no caret; a box in the field stands for it.
    core.paint.content.ime = {core.focused_key() == std::optional<std::string>("field"), {10, 40, 1, 16}};
    return painted;
  };
  const auto t0 = rig.loop->clock().now();
  const auto host = [] {
    return dynamic_cast<veda::window::host::Host*>(veda::window::event_loop::running()->hosts().at(0).get());
  };
  rig.loop->at(t0 + milliseconds(100), [&](platform::ui::sim::SimLoop& l) {
    auto& w = *l.windows().at(0);
    w.focus();
    std::array<double, 2> at{};
    for (const auto& n : host()->app().rt().tree.nodes)
      if (n.key && *n.key == "field") at = {(n.rect[0] + n.rect[2]) / 2.0, (n.rect[1] + n.rect[3]) / 2.0};
    l.inject(w.id(), {.kind = WindowEvent::Kind::Focused, .flag = true});
    l.inject(w.id(), {.kind = WindowEvent::Kind::PointerMoved, .position = at});
    l.inject(w.id(), {.kind = WindowEvent::Kind::MouseButton, .flag = true, .position = at});
    l.inject(w.id(), {.kind = WindowEvent::Kind::MouseButton, .flag = false, .position = at});
  });
  rig.loop->at(t0 + milliseconds(200), [&](platform::ui::sim::SimLoop& l) {
    auto& w = *l.windows().at(0);
    for (const char* typed : {"a", "b"})
      host()->window_event(l, w.id(), key_press(typed, typed[0] == 'a' ? platform::ui::Code::KeyA : platform::ui::Code::KeyB));
  });
  std::optional<platform::ui::TextRange> selected;
  std::uint32_t client_sets = 0;
  rig.loop->at(t0 + milliseconds(300), [&](platform::ui::sim::SimLoop& l) {
    auto& w = *l.windows().at(0);
    auto& ime = w.sim_ime();
    client_sets = ime.client_sets;
    selected = ime.selected_range();
    platform::ui::ViewKey key;
    key.characters = base::SecretString("e");
    key.characters_ignoring_modifiers = base::SecretString("e");
    ime.key_down(key, [&] {
      platform::ui::InputText text;
      text.text = base::SecretString("\xC3\xA9");
      ime.insert_text(text, [] {});
      host()->window_event(l, w.id(), key_press("e", platform::ui::Code::KeyE));
    });
  });
  rig.loop->at(t0 + milliseconds(400), [&](platform::ui::sim::SimLoop& l) {
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  auto spec = veda::testkit::test_app_spec();
  veda::app::App<veda::testkit::TestApp> app(std::move(spec));
  std::string text;
  app.on_quit = [&](veda::testkit::TestApp& s, veda::el::Tx&) { text = std::string(s.edit.text.view()); };
  auto ran = std::move(app).try_run();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(client_sets, 1u);
  // "ab" typed, the caret after it.
  EXPECT_EQ(selected, (platform::ui::TextRange{2, 0}));
  EXPECT_EQ(text, "ab\xC3\xA9");
}

}  // namespace
