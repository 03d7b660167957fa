// The host's key roads into a runtime: raw observations before logical keys, modifier changes
// delivered at once or queued, the host fallback, Command-V as a clipboard read, and the
// input method reaching the focused field or the app.
#include <veda/el/clipboard/content.hpp>
#include <veda/host/clipboard/memory.hpp>
#include <veda/el/el.hpp>
#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/tx.hpp>
#include <veda/host/input/host_events.hpp>
#include <veda/runtime/core.hpp>
#include <veda/testkit/kit.hpp>

#include <dudo_veru/text_edit.hpp>
#include <flexgrid/style.hpp>
#include <platform/ui/keys.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using dudo_veru::keys::Key;
using dudo_veru::keys::KeyEvent;
using dudo_veru::keys::Mods;
namespace pi = veda::input::physical_input;
namespace ui = platform::ui;
using veda::input::PhysicalInput;

struct Desk {
  dudo_veru::TextEdit a;
  dudo_veru::TextEdit b;
  std::vector<std::string> heard;
  bool raw_takes = false;  // the raw-key handler consumes what it sees
  bool secure_b = false;
};

veda::el::El hk_box(std::string key) {
  veda::el::El e;
  e.style.set_width(flexgrid::Dim::length(80));
  e.style.set_height(flexgrid::Dim::length(24));
  return std::move(e).key(std::move(key));
}

veda::el::El hk_field(std::string key, dudo_veru::TextEdit Desk::*edit, bool secure) {
  veda::el::El field = hk_box(std::move(key));
  auto spec = zevo_zovi::Boxed<veda::el::input::InputSpec>::make();
  spec->single_line = true;
  spec->secure = secure;
  spec->on_edit = veda::el::handlers::share<dudo_veru::TextEdit*(veda::States)>(
      [edit](veda::States s) { return &(s.as<Desk>().*edit); });
  field.cold.deref_mut().input = std::move(spec);
  return field;
}

veda::el::El hk_keys(veda::el::El e, std::string name) {
  auto& cold = e.cold.deref_mut();
  if (!cold.focus) cold.focus = zevo_zovi::Rc<veda::el::focus::FocusSpec>::make();
  cold.focus.make_mut().on_key = veda::el::handlers::share<bool(veda::States, const KeyEvent&, veda::el::Tx&)>(
      [name](veda::States s, const KeyEvent&, veda::el::Tx&) {
        s.as<Desk>().heard.push_back(name + " key");
        return false;
      });
  return e;
}

veda::el::El desk_view(Desk& app, veda::runtime::cx::CxCore&) {
  veda::el::El root;
  veda_layout::style::modify_cold(root.style,
                                  [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  root.push_child(hk_field("a", &Desk::a, false));
  root.push_child(hk_field("b", &Desk::b, app.secure_b));
  auto raw = hk_keys(hk_box("raw").focusable(true), "raw");
  raw = std::move(raw).on_physical_input<Desk>([](Desk& d, const PhysicalInput& in, veda::el::Tx&) {
    const auto* k = std::get_if<pi::Key>(&in.v);
    d.heard.push_back(k ? (k->pressed ? "raw down" : "raw up") : in.tag() == 2 ? "raw lost" : "raw mods");
    return d.raw_takes;
  });
  root.push_child(std::move(raw));
  root.push_child(hk_box("plain").focusable(true).on_press<Desk>([](Desk& d) { d.heard.push_back("plain press"); }));
  return hk_keys(std::move(root), "root");
}

struct DeskKit : veda::testkit::Harness<Desk> {
  DeskKit() : Harness(Desk{}, hooks()) {
    window_focus(true);
    step();
    set_key([](veda::runtime::driver::StateRef s, const KeyEvent&, const Mods&) {
      static_cast<Desk*>(s.value)->heard.push_back("app key");
      return false;
    });
  }
  static veda::runtime::driver::RuntimeHooks<Desk> hooks() {
    veda::runtime::driver::RuntimeHooks<Desk> h;
    h.view = &desk_view;
    h.on_mods = [](veda::runtime::driver::StateRef s, const Mods& m) {
      static_cast<Desk*>(s.value)->heard.push_back(m.shift ? "mods shift" : "mods none");
    };
    h.on_ime = [](veda::runtime::driver::StateRef s, const dudo_veru::ime::Ime& e, veda::el::Tx&) {
      auto& d = *static_cast<Desk*>(s.value);
      if (const auto* p = std::get_if<dudo_veru::ime::Ime::Preedit>(&e.v))
        d.heard.push_back("app preedit \"" + std::string(p->text.view()) + "\"");
      else if (const auto* c = std::get_if<dudo_veru::ime::Ime::Commit>(&e.v))
        d.heard.push_back("app commit \"" + std::string(c->text.view()) + "\"");
      else
        d.heard.push_back(e.tag() == 3 ? "app enabled" : e.tag() == 4 ? "app disabled" : "app select");
      return true;
    };
    return h;
  }
  Desk& app() { return runtime().app; }
  void focus(std::string_view key) {
    auto d = app_driver();
    core.set_focus_entry(*d, node(key)->path, false, false, false);
  }
  // A key with a known physical key, on the whole host road.
  void press(ui::Code code, ui::LogicalKey logical, std::uint32_t mods = 0, bool pressed = true, bool repeat = false) {
    ui::KeyEvent e;
    e.logical = logical;
    e.without_modifiers = logical;
    if (logical.kind == ui::LogicalKey::Kind::Character && !(mods & ui::MOD_COMMAND))
      e.text = base::SecretString(logical.text.view());
    e.code = code;
    e.pressed = pressed;
    e.repeat = repeat;
    host_key(e, mods);
  }
};

TEST(PhysicalRoute, TheRawHandlerSeesTheKeyFirstAndConsumingItStopsTheKey) {
  struct Case {
    const char* name;
    bool raw_takes;
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {"declined: the key goes on to the element's handlers and the app",
       false,
       {"raw down", "raw key", "root key", "app key"}},
      {"consumed: nobody else hears the key", true, {"raw down"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeskKit kit;
    kit.focus("raw");
    kit.app().raw_takes = c.raw_takes;
    kit.app().heard.clear();
    kit.press(ui::Code::KeyX, ui::LogicalKey::character("x"));
    kit.step();
    EXPECT_EQ(kit.app().heard, c.heard);
  }
}

TEST(PhysicalRoute, ModifierChangesAreDeliveredAtOnceUnlessTheyMoveHeldKeys) {
  DeskKit kit;
  kit.focus("raw");
  kit.app().heard.clear();
  auto driver = kit.runtime().driver();
  // Modifier keys are not key events here, so the change is news for the app at once.
  kit.core.physical_observation(driver, PhysicalInput{pi::Modifiers{{.shift = true}}});
  EXPECT_EQ(kit.app().heard, (std::vector<std::string>{"raw mods", "mods shift"}));
  EXPECT_TRUE(kit.core.frame.actions.items().empty());
  EXPECT_TRUE(kit.core.shift_held);
  // The same state again is not news for the app's handler.
  kit.core.physical_observation(driver, PhysicalInput{pi::Modifiers{{.shift = true}}});
  EXPECT_EQ(kit.app().heard.back(), "raw mods");
  // With modifier keys reported as key events, pressing one waits for the frame.
  kit.core.modifier_keys.set_enabled(true);
  kit.app().heard.clear();
  kit.core.physical_observation(driver, PhysicalInput{pi::Key{static_cast<std::uint8_t>(ui::Code::ShiftLeft),
                                                               {.shift = true}, true, false}});
  EXPECT_TRUE(kit.app().heard.empty());
  EXPECT_EQ(kit.core.frame.actions.items().size(), 1u);
  kit.step();
  EXPECT_EQ(kit.app().heard.front(), "raw down");
}

TEST(PhysicalRoute, LosingWindowFocusReleasesHeldModifiersAndForgetsThePress) {
  DeskKit kit;
  kit.core.modifier_keys.set_enabled(true);
  kit.focus("raw");
  kit.press(ui::Code::MetaLeft, ui::LogicalKey::named("Meta"), ui::MOD_COMMAND);
  kit.press(ui::Code::KeyQ, ui::LogicalKey::character("q"));
  kit.step();
  EXPECT_NE(kit.core.modifier_keys.held, 0);
  EXPECT_TRUE(kit.core.key_releases.down_key.recorded);
  kit.app().heard.clear();
  kit.window_focus(false);
  kit.step();
  EXPECT_EQ(kit.core.modifier_keys.held, 0);
  EXPECT_FALSE(kit.core.key_releases.down_key.recorded);
  EXPECT_EQ(kit.core.current_mods, Mods{});
  // The raw handler hears the loss; the app's modifier handler does not hear the cleared state.
  EXPECT_EQ(std::count(kit.app().heard.begin(), kit.app().heard.end(), "raw lost"), 1);
  EXPECT_EQ(std::count(kit.app().heard.begin(), kit.app().heard.end(), "mods none"), 0);
}

TEST(PhysicalRoute, TheHostFallbackActsOnlyForAKeyNobodyTook) {
  struct Case {
    const char* name;
    bool repeat;
    bool raw_takes;
    std::uint8_t close;
    int calls;
  };
  const Case cases[] = {
      {"a press nobody takes closes and calls back", false, false, 0, 1},
      {"a repeat only calls back", true, false, 255, 1},
      {"a consumed key leaves the fallback alone", false, true, 255, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool close_form : {true, false}) {
      DeskKit kit;
      kit.focus("raw");
      kit.app().raw_takes = c.raw_takes;
      int calls = 0;
      auto fallback = close_form ? veda::runtime::input::physical::Unhandled{veda::runtime::input::physical::Unhandled::Close{}}
                                 : veda::runtime::input::physical::Unhandled::callback([&] { ++calls; });
      ui::KeyEvent e;
      e.logical = e.without_modifiers = ui::LogicalKey::named("F5");
      e.code = ui::Code::F5;
      e.repeat = c.repeat;
      auto driver = kit.runtime().driver();
      veda::input::host_events::keyboard(kit.core, driver, e, 0, fallback);
      veda::el::Tx effects = kit.core.transaction(driver);
      auto items = kit.core.frame.actions.take();
      ASSERT_EQ(items.size(), 1u);
      kit.core.run_action(driver, items[0], effects);
      if (close_form)
        EXPECT_EQ(effects.close_request, c.repeat ? 255 : c.close);
      else
        EXPECT_EQ(calls, c.calls);
    }
  }
}

TEST(PhysicalRoute, CommandVStartsAClipboardReadForTheFocusedField) {
  DeskKit kit;
  kit.core.text_input.memory_clipboard->with_board(
      [](veda::clipboard::Board& b) { b.content = veda::clipboard::ClipboardContent::make("pasted"); });
  kit.focus("a");
  kit.app().heard.clear();
  kit.press(ui::Code::KeyV, ui::LogicalKey::character("v"), ui::MOD_COMMAND);
  kit.step();  // the key leaves a pending paste; the host reads the clipboard
  kit.step();  // the read's answer is pasted
  EXPECT_EQ(kit.app().a.text.view(), "pasted");
  // No key handler heard Command-V; the app's modifier handler heard Command go down.
  EXPECT_EQ(kit.app().heard, (std::vector<std::string>{"mods none"}));
  ASSERT_EQ(kit.host_log.paste_reads.size(), 1u);
  EXPECT_EQ(kit.host_log.paste_reads[0].first, kit.node("a")->path);
  EXPECT_EQ(kit.host_log.paste_reads[0].second, 0);
}

TEST(PhysicalRoute, AReleaseNobodyListensForIsDroppedUnmapped) {
  DeskKit kit;
  kit.step_until_idle(10);
  ui::KeyEvent e;
  e.logical = e.without_modifiers = ui::LogicalKey::character("k");
  e.pressed = false;  // no known physical key: the key road alone
  auto driver = kit.runtime().driver();
  EXPECT_FALSE(veda::input::host_events::keyboard(kit.core, driver, e, 0));
  EXPECT_TRUE(kit.core.frame.actions.items().empty());
}

TEST(AppComposition, DisablingMidCompositionFirstEmptiesThePreedit) {
  DeskKit kit;  // nothing focused: compositions are the app's
  kit.ime(dudo_veru::ime::Ime{dudo_veru::ime::Ime::Preedit{dudo_veru::Wiped(std::string("ka")), std::nullopt, {}}});
  kit.ime(dudo_veru::ime::Ime{dudo_veru::ime::Ime::Disabled{}});
  kit.step();
  EXPECT_EQ(kit.app().heard, (std::vector<std::string>{"app preedit \"ka\"", "app preedit \"\"", "app disabled"}));
  EXPECT_FALSE(kit.core.app_composition.open());
  // With no composition open, disabling is just that.
  kit.app().heard.clear();
  kit.ime(dudo_veru::ime::Ime{dudo_veru::ime::Ime::Disabled{}});
  kit.step();
  EXPECT_EQ(kit.app().heard, (std::vector<std::string>{"app disabled"}));
}

TEST(AppComposition, LosingKeyStatusCommitsTheAppsOpenComposition) {
  DeskKit kit;
  kit.ime(dudo_veru::ime::Ime{dudo_veru::ime::Ime::Preedit{dudo_veru::Wiped(std::string("ni")), std::nullopt, {}}});
  kit.step();
  // An app composition holds the input method even when a field takes focus meanwhile.
  kit.focus("a");
  kit.ime(dudo_veru::ime::Ime{dudo_veru::ime::Ime::Preedit{dudo_veru::Wiped(std::string("nih")), std::nullopt, {}}});
  kit.step();
  EXPECT_EQ(kit.app().a.text.view(), "");
  kit.app().heard.clear();
  kit.window_focus(false);
  kit.step();
  EXPECT_EQ(kit.app().heard.front(), "app commit \"nih\"");
  EXPECT_FALSE(kit.core.app_composition.open());
}

TEST(FieldIme, ComposingTextReachesTheFocusedFieldAndItsEnterGoesNoFurther) {
  DeskKit kit;
  kit.focus("a");
  kit.ime(dudo_veru::ime::Ime{dudo_veru::ime::Ime::Preedit{dudo_veru::Wiped(std::string("ka")), std::nullopt, {}}});
  kit.step();
  EXPECT_TRUE(kit.app().a.is_composing());
  EXPECT_TRUE(kit.core.ime_active);
  kit.app().heard.clear();
  kit.press(ui::Code::Enter, ui::LogicalKey::named("Enter"));
  kit.step();
  EXPECT_TRUE(kit.app().heard.empty());  // the composition's, not the app's
  kit.ime(dudo_veru::ime::Ime{dudo_veru::ime::Ime::Commit{dudo_veru::Wiped(std::string("か"))}});
  kit.step();
  EXPECT_EQ(kit.app().a.text.view(), "か");
  EXPECT_FALSE(kit.app().a.is_composing());
}

}  // namespace
