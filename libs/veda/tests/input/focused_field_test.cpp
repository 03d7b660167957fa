// The focused field and its neighbours: what a paste may bring, the one road of every edit,
// keeping the window's input method in step, the small platform pieces around keys, and a
// script that types, tabs, opens a dialog and leaves it with Escape.
#include <veda/el/clipboard/content.hpp>
#include <veda/el/el.hpp>
#include <veda/el/focus.hpp>
#include <veda/el/growth.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/virtual_rows.hpp>
#include <veda/host/input/fn_key.hpp>
#include <veda/host/input/host_events.hpp>
#include <veda/host/input/secure_input.hpp>
#include <veda/el/input/time.hpp>
#include <veda/host/platform/ime_bridge.hpp>
#include <veda/runtime/core.hpp>
#include <veda/testkit/kit.hpp>

#include <dudo_veru/ime.hpp>
#include <dudo_veru/text_edit.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <typeset/layout.hpp>
#include <flexgrid/style.hpp>
#include <platform/ui/ime.hpp>
#include <platform/ui/keys.hpp>
#include <platform/ui/secure_input.hpp>

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using dudo_veru::keys::Key;
using dudo_veru::keys::KeyEvent;
using veda::clipboard::ClipboardContent;
namespace ui = platform::ui;

struct Form {
  dudo_veru::TextEdit name;
  dudo_veru::TextEdit note;
  std::vector<std::string> heard;
  bool dialog = false;
  bool note_rich = false;
  bool note_secure = false;
  bool note_media = false;
  bool note_takes_paste = false;  // the note field's own paste handler takes everything
};

veda::el::El ff_box(std::string key, float w = 120, float h = 24) {
  veda::el::El e;
  e.style.set_width(flexgrid::Dim::length(w));
  e.style.set_height(flexgrid::Dim::length(h));
  return std::move(e).key(std::move(key));
}

veda::el::El ff_field(std::string key, dudo_veru::TextEdit Form::*edit, const Form& app, bool note) {
  veda::el::El field = ff_box(key);
  auto spec = zevo_zovi::Boxed<veda::el::input::InputSpec>::make();
  spec->single_line = true;
  spec->on_edit = veda::el::handlers::share<dudo_veru::TextEdit*(veda::States)>(
      [edit](veda::States s) { return &(s.as<Form>().*edit); });
  spec->on_changed = veda::el::handlers::share<void(veda::States, veda::el::Tx&)>(
      [key](veda::States s, veda::el::Tx&) { s.as<Form>().heard.push_back("changed " + key); });
  if (note) {
    spec->rich = app.note_rich;
    spec->secure = app.note_secure;
    spec->takes_media = app.note_media;
    spec->on_paste = veda::el::handlers::share<bool(veda::States, const ClipboardContent&, veda::el::Tx&)>(
        [](veda::States s, const ClipboardContent&, veda::el::Tx&) {
          auto& f = s.as<Form>();
          if (f.note_takes_paste) f.heard.push_back("note took the paste");
          return f.note_takes_paste;
        });
  } else {
    spec->on_submit = veda::el::handlers::share<void(veda::States, veda::el::Tx&)>(
        [](veda::States s, veda::el::Tx&) { s.as<Form>().heard.push_back("submit name"); });
  }
  field.cold.deref_mut().input = std::move(spec);
  field.role = 5;  // "textbox"
  return field;
}

veda::el::El form_view(Form& app, veda::runtime::cx::CxCore&) {
  veda::el::El root;
  veda_layout::style::modify_cold(root.style,
                                  [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  root.push_child(ff_field("name", &Form::name, app, false));
  root.push_child(ff_field("note", &Form::note, app, true));
  root.push_child(ff_box("save").default_button().on_press<Form>([](Form& f) { f.heard.push_back("save"); }));
  root.push_child(ff_box("open").focusable(true).on_press<Form>([](Form& f) { f.dialog = true; }));
  root.push_child(ff_box("menu-owner")
                      .focusable(true)
                      .on_secondary_press<Form>([](Form& f, veda::el::handlers::PointerEvent e, veda::el::Tx&) {
                        f.heard.push_back("menu at " + std::to_string(static_cast<int>(e.values[0])) + "," +
                                          std::to_string(static_cast<int>(e.values[1])));
                      }));
  if (app.dialog) {
    veda::el::El dialog = ff_box("dialog", 200, 80);
    dialog.push_child(ff_box("dialog-ok").focusable(true));
    root.push_child(std::move(dialog).modal<Form>(
        [](Form& f) {
          f.heard.push_back("dismiss");
          f.dialog = false;
        },
        true));
  }
  return root;
}

struct FormKit : veda::testkit::Harness<Form> {
  explicit FormKit(Form form = {}) : Harness(std::move(form), hooks()) {
    window_focus(true);
    step();
  }
  static veda::runtime::driver::RuntimeHooks<Form> hooks() {
    veda::runtime::driver::RuntimeHooks<Form> h;
    h.view = &form_view;
    return h;
  }
  Form& app() { return runtime().app; }
  void focus(std::string_view key) {
    auto d = app_driver();
    core.set_focus_entry(*d, node(key)->path, false, false, false);
  }
  void press_key(Key k, dudo_veru::keys::Mods m = {}) {
    key(KeyEvent{std::move(k), m});
    step();
  }
};

TEST(PasteForms, AFieldAsksForWhatItCanTakeAndAPasswordFieldForPlainTextOnly) {
  struct Case {
    const char* name;
    bool rich, secure, media;
    std::uint8_t forms;
  };
  const Case cases[] = {
      {"plain", false, false, false, 0},          {"takes media", false, false, true, 1},
      {"rich", true, false, false, 2},            {"rich and media", true, false, true, 2},
      {"secure with media", false, true, true, 0}, {"secure and rich", true, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form f;
    f.note_rich = c.rich;
    f.note_secure = c.secure;
    f.note_media = c.media;
    FormKit kit(std::move(f));
    EXPECT_EQ(kit.core.paste_forms(kit.node("note")->path), c.forms);
  }
  FormKit kit;
  EXPECT_EQ(kit.core.paste_forms(std::nullopt), 0);  // no window paste handler
  EXPECT_FALSE(kit.core.accepts_paste());            // nothing focused, no window handler
  kit.focus("note");
  EXPECT_TRUE(kit.core.accepts_paste());
  EXPECT_EQ(kit.core.paste_target(), kit.node("note")->path);
  kit.focus("open");
  EXPECT_EQ(kit.core.paste_target(), std::nullopt);
}

TEST(PasteRoad, HtmlBecomesPlainTextRichTextOrTheFieldsOwnPaste) {
  struct Case {
    const char* name;
    bool rich_field;
    bool rich_flag;
    bool field_takes;
    std::string text;  // the note's text afterwards
  };
  const Case cases[] = {
      {"plain field: the HTML's text", false, true, false, "Bold move"},
      {"rich field, rich flag: rich text", true, true, false, "Bold move"},
      {"rich field without the flag: HTML", true, false, false, "Bold move"},
      {"the field's own handler takes it", false, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form f;
    f.note_rich = c.rich_field;
    f.note_takes_paste = c.field_takes;
    f.note.rich = c.rich_field;
    FormKit kit(std::move(f));
    kit.focus("note");
    ClipboardContent content;
    content.text = dudo_veru::Wiped(std::string("Bold move"));
    content.html = dudo_veru::Wiped(std::string("<b>Bold</b> move"));
    content.rich = c.rich_flag;
    kit.queue(veda::runtime::input::action::Action{
        veda::runtime::input::action::Paste{std::move(content), veda::runtime::input::action::PasteTarget{kit.node("note")->path}}});
    kit.core.frame.trace_channels.emplace();
    kit.step();
    EXPECT_EQ(kit.app().note.text.view(), c.text);
    if (c.rich_field && !c.field_takes) {
      EXPECT_FALSE(kit.app().note.marks.empty());  // "Bold" keeps its mark
    }
    EXPECT_NE(std::find(kit.core.event_log.begin(), kit.core.event_log.end(), "paste field"), kit.core.event_log.end());
  }
}

TEST(FocusedEdit, EditsNotifyOnlyWhenTheTextChangedAndReturnSubmitsOrPressesTheDefault) {
  FormKit kit;
  kit.focus("name");
  kit.app().heard.clear();
  kit.press_key(Key{Key::Text{dudo_veru::Wiped(std::string("x"))}});
  kit.press_key(Key{Key::Left{}});  // a caret move changes no text
  EXPECT_EQ(kit.app().heard, (std::vector<std::string>{"changed name"}));
  EXPECT_TRUE(kit.core.text_edited);
  // Return in a field with its own submit submits; in one without, the default button acts.
  kit.app().heard.clear();
  kit.press_key(Key{Key::Enter{}});
  kit.focus("note");
  kit.press_key(Key{Key::Enter{}});
  EXPECT_EQ(kit.app().heard, (std::vector<std::string>{"submit name", "save"}));
  // Copy in a password field leaves nothing to copy.
  Form secret;
  secret.note_secure = true;
  FormKit locked(std::move(secret));
  locked.focus("note");
  locked.type_text("hunter2");
  locked.step();
  locked.press_key(Key{Key::Command{U'a'}}, {.cmd = true, .logo = true});
  locked.press_key(Key{Key::Command{U'c'}}, {.cmd = true, .logo = true});
  EXPECT_FALSE(locked.clipboard().has_value());
}

// On the Linux desktop Ctrl is the command key: Ctrl chords (the window gives them as typed
// letters with Ctrl) select, copy, cut and paste, as Shift+Insert pastes; Super chords, the
// macOS command keys, edit nothing.
TEST(FocusedEdit, OnTheLinuxDesktopCtrlIsTheCommandKey) {
  const auto ctrl = [](const char* letter) { return Key{Key::Text{dudo_veru::Wiped(std::string(letter))}}; };
  FormKit kit;
  kit.core.text_keys = dudo_veru::keys::Bindings::Linux;
  kit.focus("name");
  kit.type_text("hello");
  kit.step();
  kit.press_key(Key{Key::Command{U'a'}}, {.cmd = true, .logo = true});
  kit.press_key(Key{Key::Command{U'x'}}, {.cmd = true, .logo = true});
  EXPECT_EQ(kit.app().name.text.view(), "hello");
  EXPECT_FALSE(kit.clipboard().has_value());
  kit.press_key(ctrl("a"), {.ctrl = true});
  kit.press_key(ctrl("c"), {.ctrl = true});
  ASSERT_TRUE(kit.clipboard().has_value());
  EXPECT_EQ(kit.clipboard()->text.view(), "hello");
  kit.press_key(ctrl("x"), {.ctrl = true});
  EXPECT_EQ(kit.app().name.text.view(), "");
  struct Case {
    const char* name;
    Key key;
    dudo_veru::keys::Mods mods;
    bool pastes;
  };
  const Case cases[] = {
      {"ctrl-v", ctrl("v"), {.ctrl = true}, true},
      {"shift-insert", Key{Key::Insert{}}, {.shift = true}, true},
      {"super-v", Key{Key::Command{U'v'}}, {.cmd = true, .logo = true}, false},
      {"ctrl-shift-v", ctrl("v"), {.shift = true, .ctrl = true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit.core.latched.paste.reset();
    kit.key(KeyEvent{c.key, c.mods});
    EXPECT_EQ(kit.core.latched.paste.has_value(), c.pastes);
  }
  kit.core.latched.paste.reset();
  // In the macOS bindings a Ctrl chord is no copy.
  FormKit mac;
  mac.focus("name");
  mac.type_text("hello");
  mac.step();
  mac.press_key(Key{Key::Command{U'a'}}, {.cmd = true, .logo = true});
  mac.press_key(ctrl("c"), {.ctrl = true});
  EXPECT_FALSE(mac.clipboard().has_value());
}

TEST(FocusedEditDeathTest, ASecondRunOfTheSameEditStops) {
  auto edit = veda::runtime::RuntimeCore::run_once(
      [](veda::States, dudo_veru::TextEdit&, veda::el::Tx&) { return veda::runtime::RuntimeCore::EditResult{}; });
  dudo_veru::TextEdit model;
  veda::el::Tx tx;
  edit(veda::States{}, model, tx);
  EXPECT_DEATH(edit(veda::States{}, model, tx), "focused edit runs once");
}

TEST(TextboxInput, AWrapperFocusesItsOnlyInput) {
  struct Case {
    const char* name;
    int inputs;
    bool found;
  };
  const Case cases[] = {{"one input inside", 1, true}, {"two inputs inside", 2, false}, {"none", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Wrap {
      dudo_veru::TextEdit edit;
      int inputs = 0;
    };
    veda::runtime::driver::RuntimeHooks<Wrap> h;
    h.view = [](Wrap& w, veda::runtime::cx::CxCore&) {
      veda::el::El wrapper = ff_box("wrapper", 300, 100).a11y_role("textbox");
      veda_layout::style::modify_cold(wrapper.style,
                                      [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
      for (int i = 0; i < w.inputs; ++i) {
        veda::el::El f = ff_box("in" + std::to_string(i));
        auto spec = zevo_zovi::Boxed<veda::el::input::InputSpec>::make();
        spec->on_edit = veda::el::handlers::share<dudo_veru::TextEdit*(veda::States)>(
            [](veda::States s) { return &s.as<Wrap>().edit; });
        f.cold.deref_mut().input = std::move(spec);
        wrapper.push_child(std::move(f));
      }
      veda::el::El root;
      root.push_child(std::move(wrapper));
      return root;
    };
    veda::testkit::Harness<Wrap> kit(Wrap{{}, c.inputs}, std::move(h));
    kit.step();
    const auto wrapper = kit.core.tree.index_of_path(kit.node("wrapper")->path);
    ASSERT_TRUE(wrapper);
    const auto [found, at] = kit.core.textbox_input(*wrapper);
    EXPECT_EQ(found, c.found);
    if (c.found) {
      EXPECT_EQ(kit.core.tree.nodes[*at].key, "in0");
    }
  }
}

// The window's input method as a log of what it was told.
struct ImeLog final : ui::WindowIme {
  std::vector<std::string> calls;
  void set_allowed(bool on) override { calls.push_back(on ? "on" : "off"); }
  void set_cursor_area(const std::array<float, 4>& a) override {
    calls.push_back("area " + std::to_string(static_cast<int>(a[0])) + "," + std::to_string(static_cast<int>(a[1])));
  }
  void discard_marked_text() override { calls.push_back("discard"); }
  void set_option_as_alt(ui::OptionAsAlt m) override { calls.push_back(m == ui::OptionAsAlt::Both ? "alt" : "no alt"); }
};

TEST(SyncIme, TheInputMethodFollowsTheFocusedFieldAndNeverAPasswordField) {
  Form f;
  f.note_secure = true;
  FormKit kit(std::move(f));
  auto driver = kit.runtime().driver();
  ImeLog window;
  veda::input::host_events::ImeSync sync;
  veda::platform::ime_bridge::ImeBridge bridge;
  const auto run = [&](std::optional<std::array<float, 4>> caret) {
    window.calls.clear();
    veda::input::host_events::sync_ime(window, kit.core, driver, sync, bridge, true, caret);
    return window.calls;
  };
  kit.focus("name");
  kit.app().name = dudo_veru::TextEdit("abc");
  using Calls = std::vector<std::string>;
  EXPECT_EQ(run(std::array<float, 4>{10, 4, 1, 16}), (Calls{"discard", "off", "on", "area 10,4"}));
  ASSERT_TRUE(bridge.synced);
  EXPECT_EQ(bridge.synced->text.view(), "abc");
  EXPECT_EQ(run(std::array<float, 4>{10, 4, 1, 16}), Calls{});  // nothing changed
  EXPECT_EQ(run(std::array<float, 4>{14, 4, 1, 16}), Calls{"area 14,4"});
  kit.core.option_as_alt = true;
  EXPECT_EQ(run(std::array<float, 4>{14, 4, 1, 16}), Calls{"alt"});
  // The password field: off, no area, no text for the bridge, no Option-as-Alt.
  kit.focus("note");
  EXPECT_EQ(run(std::array<float, 4>{10, 30, 1, 16}), (Calls{"discard", "off", "no alt"}));
  EXPECT_FALSE(bridge.synced);
  EXPECT_EQ(sync.state, 2);
  // No caret known: off as well.
  kit.focus("name");
  run(std::array<float, 4>{10, 4, 1, 16});
  EXPECT_EQ(run(std::nullopt), (Calls{"off", "no alt"}));
}

struct FakeSecure final : ui::SecureEventInput {
  bool grant = false;
  std::vector<std::string> calls;
  bool enable() override {
    calls.push_back("enable");
    return grant;
  }
  void disable() override { calls.push_back("disable"); }
};

TEST(SecureInput, ARefusedEnableStaysOffAndIsTriedAgain) {
  FakeSecure system;
  {
    veda::input::secure_input::SecureInput secure(system);
    secure.set(true);
    EXPECT_FALSE(secure.on());
    secure.set(true);  // tried again
    system.grant = true;
    secure.set(true);
    EXPECT_TRUE(secure.on());
    secure.set(true);  // unchanged: nothing
  }
  // Destroying it while on turns protection off.
  EXPECT_EQ(system.calls, (std::vector<std::string>{"enable", "enable", "enable", "disable"}));
  EXPECT_FALSE(ui::system_secure_event_input()->enable());  // X11 claims no protection
}

TEST(FnKey, FnAloneGivesOnePressAndOneRelease) {
  using veda::input::fn_key::FnKey;
  EXPECT_FALSE(FnKey::make(false));  // SDL2 reports no flags-changed events
  auto fn = FnKey::make(true);
  ASSERT_TRUE(fn);
  fn->flags_changed(veda::input::fn_key::FN_KEY_CODE, veda::input::fn_key::FN_FLAG, true);
  fn->flags_changed(56, veda::input::fn_key::FN_FLAG, true);                // shift: not Fn
  fn->flags_changed(veda::input::fn_key::FN_KEY_CODE, 0, false);           // another window's
  fn->flags_changed(veda::input::fn_key::FN_KEY_CODE, 0, true);
  EXPECT_EQ(fn->drain(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(fn->drain().empty());
}

TEST(ArrivalTime, AnEventsAgeDatesItsArrivalAndTheHostPutsThePreviousBack) {
  namespace t = veda::input::time;
  const base::Instant now{5'000'000'000};
  struct Case {
    const char* name;
    t::EventKind kind;
    std::optional<double> age;
    std::optional<std::int64_t> arrival;  // none: untracked, nothing replaced
  };
  const Case cases[] = {
      {"a key a quarter second old", t::EventKind::Key, 0.25, 4'750'000'000},
      {"no age", t::EventKind::Pointer, std::nullopt, 5'000'000'000},
      {"an age from the future", t::EventKind::Wheel, -1.0, 5'000'000'000},
      {"an age before the clock began", t::EventKind::Pinch, 9.0, 5'000'000'000},
      {"untracked", t::EventKind::Untracked, 0.001, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t::current() = base::Instant{7};
    const auto previous = t::arrived(c.kind, now, c.age);
    EXPECT_EQ(previous.changed, c.arrival.has_value());
    EXPECT_EQ(t::current(), c.arrival ? std::optional(base::Instant{*c.arrival}) : std::optional(base::Instant{7}));
    t::restore(previous);
    EXPECT_EQ(t::current(), base::Instant{7});
  }
  t::current().reset();
}

TEST(FocusRing, TheDefaultRingGoesAroundAControlButNotAField) {
  FormKit kit;
  kit.focus("open");
  ASSERT_TRUE(kit.core.default_ring_owner());
  EXPECT_EQ(kit.core.tree.nodes[*kit.core.default_ring_owner()].key, "open");
  kit.focus("name");
  EXPECT_FALSE(kit.core.default_ring_owner());
}

TEST(KeyRouting, TheContextMenuKeyOpensTheFocusedElementsMenuAtItsBottomLeft) {
  FormKit kit;
  kit.focus("menu-owner");
  kit.app().heard.clear();
  kit.press_key(Key{Key::ContextMenu{}});
  kit.press_key(Key{Key::Function{10}}, {.shift = true});
  kit.press_key(Key{Key::Function{10}});  // F10 alone is no menu key
  // The anchor in the element's own coordinates: its bottom-left corner.
  EXPECT_EQ(kit.app().heard, (std::vector<std::string>{"menu at 0,24", "menu at 0,24"}));
}

TEST(FocusEntry, AFieldGainingFocusTakesItsLineModeFromItsInputSettings) {
  FormKit kit;
  kit.app().name.line_mode = dudo_veru::LineMode::Multi;
  kit.focus("name");  // a single-line field
  EXPECT_EQ(kit.app().name.line_mode, dudo_veru::LineMode::Single);
  EXPECT_TRUE(kit.app().name.focused);
}

TEST(FocusEntry, LeavingAFieldMidCompositionCommitsItAndItsChangeHandlerHearsIt) {
  FormKit kit;
  kit.focus("name");
  kit.ime(dudo_veru::ime::Ime{dudo_veru::ime::Ime::Preedit{dudo_veru::Wiped("ka"), std::nullopt, {}}});
  kit.step();
  ASSERT_TRUE(kit.app().name.is_composing());
  kit.app().heard.clear();
  kit.focus("note");
  EXPECT_FALSE(kit.app().name.is_composing());
  EXPECT_EQ(std::string(kit.app().name.text.view()), "ka");
  EXPECT_EQ(kit.app().heard, (std::vector<std::string>{"changed name"}));
}

// A focusable label and a text field, for the focused element's layout.
struct Laid {
  dudo_veru::TextEdit edit{"iiii"};
};
veda::el::El laid_view(Laid& app, veda::runtime::cx::CxCore&) {
  veda::el::El root;
  root.push_child(veda::el::text("a label").focusable(true).key("label"));
  veda::el::El field = veda::el::input::text_input(app.edit, zevo_zovi::tok::TextStyle{});
  field.style.set_width(flexgrid::Dim::length(200));
  root.push_child(std::move(field).key("field"));
  return root;
}

TEST(FocusedLayout, ALabelGivesItsOwnLayoutAndAFieldItsShownTextMaskedWhenSecure) {
  veda::testkit::Harness<Laid> kit(Laid{}, [] {
    veda::runtime::driver::RuntimeHooks<Laid> h;
    h.view = &laid_view;
    return h;
  }());
  kit.window_focus(true);
  kit.step();
  auto& f = kit.core.keyboard.focus.focus;
  EXPECT_FALSE(kit.core.focused_layout());
  f = {true, false, std::nullopt, kit.node("label")->path};
  const auto label = kit.core.focused_layout();
  ASSERT_TRUE(label && label->whole());
  EXPECT_EQ(label->whole()->get(), kit.node("label")->text_layout->whole()->get());

  f = {true, false, std::nullopt, kit.node("field")->path};
  auto& field = kit.core.tree.nodes[*kit.core.tree.index_of_path(kit.node("field")->path)];
  ASSERT_TRUE(field.input && field.input->edit);
  // The caret at byte 4: after four one-byte letters, or two two-byte ones, until masked.
  const auto end_x = [&](std::string_view text, bool secure) {
    dudo_veru::TextEdit edit(text);
    if (secure) edit.set_secure(true);
    field.input->edit = zevo_zovi::Boxed<dudo_veru::TextEdit>::make(std::move(edit));
    const auto laid = kit.core.focused_layout();
    EXPECT_TRUE(laid && laid->whole() && *laid->whole());
    return laid && laid->whole() && *laid->whole() ? (*laid->whole())->caret(4, false, 0).x0 : -1.0;
  };
  EXPECT_GT(end_x("eeee", false), end_x("\u00e9\u00e9\u00e9\u00e9", false));
  EXPECT_EQ(end_x("eeee", true), end_x("\u00e9\u00e9\u00e9\u00e9", true));
}

TEST(HostEvents, PreferencesMarkARebuildOnlyWhenTheyShow) {
  namespace he = veda::input::host_events;
  FormKit kit;
  struct Case {
    const char* name;
    he::FocusPreferences prefs;
    std::uint8_t override_show;
    bool rebuild;
  };
  const auto bars = kit.core.host.scroll_bar_style;
  const Case cases[] = {
      {"unchanged", {false, false, false, bars}, 255, false},
      {"full keyboard access alone shows nothing", {false, true, false, bars}, 255, false},
      {"increased contrast", {false, false, true, bars}, 255, true},
      {"bars always shown by the override", {false, false, false, bars}, 2, bars[2] != 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormKit fresh;
    fresh.core.commit.rebuild = false;
    he::refresh_focus_preferences(fresh.core, c.prefs, c.override_show);
    EXPECT_EQ(fresh.core.commit.rebuild, c.rebuild);
    EXPECT_EQ(fresh.core.full_keyboard_access, c.prefs.full_keyboard_access);
    if (c.override_show != 255) {
      EXPECT_EQ(fresh.core.host.scroll_bar_style[2], c.override_show);
    }
  }
}

// The demo script: type into two fields, Tab between them, open a dialog, leave it with Escape.
TEST(KeyScript, TypeTabOpenADialogAndEscape) {
  FormKit kit;
  kit.focus("name");
  kit.type_text("Ada");
  kit.step();
  kit.press_key(Key{Key::Tab{}});
  EXPECT_EQ(kit.focused(), kit.node("note")->path);
  kit.type_text("hi");
  kit.step();
  EXPECT_EQ(kit.app().name.text.view(), "Ada");
  EXPECT_EQ(kit.app().note.text.view(), "hi");
  kit.press_key(Key{Key::Tab{}}, {.shift = true});
  EXPECT_EQ(kit.focused(), kit.node("name")->path);
  // The dialog takes focus to its first stop and gives it back on Escape.
  kit.focus("open");
  kit.press_key(Key{Key::Text{dudo_veru::Wiped(std::string(" "))}});
  kit.step_until_idle(20);
  ASSERT_TRUE(kit.app().dialog);
  EXPECT_EQ(kit.focused(), kit.node("dialog-ok")->path);
  kit.press_key(Key{Key::Escape{}});
  kit.step_until_idle(20);
  EXPECT_FALSE(kit.app().dialog);
  EXPECT_EQ(kit.focused(), kit.node("open")->path);
}

// Fields in the rows of a virtual list: a row that scrolls out takes its field's node with
// it, but not the field's hold on focus.
struct Rows {
  std::deque<dudo_veru::TextEdit> fields = std::deque<dudo_veru::TextEdit>(200);
  bool button = false;  // a focusable button above the list
};

constexpr float ROW_H = 20;

veda::el::El rows_column() {
  veda::el::El e;
  veda_layout::style::modify_cold(e.style,
                                  [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  e.style.set_flex_shrink(0);
  return e;
}

// A field bound to row i's model.
zevo_zovi::Boxed<veda::el::input::InputSpec> row_spec(std::size_t i) {
  auto spec = zevo_zovi::Boxed<veda::el::input::InputSpec>::make();
  spec->single_line = true;
  spec->on_edit = veda::el::handlers::share<dudo_veru::TextEdit*(veda::States)>(
      [i](veda::States s) { return &s.as<Rows>().fields[i]; });
  return spec;
}

veda::el::El rows_view(Rows& app, veda::runtime::cx::CxCore&) {
  veda::el::virtual_rows::RowSource source;
  source.count = app.fields.size();
  source.key = veda::el::Fn<std::string(veda::States, std::size_t)>::make(
      [](veda::States, std::size_t i) { return "r" + std::to_string(i); });
  source.build = veda::el::Fn<veda::el::El(veda::States, std::size_t)>::make([](veda::States, std::size_t i) {
    veda::el::El field = ff_box("f" + std::to_string(i), 300, ROW_H);
    field.cold.deref_mut().input = row_spec(i);
    field.role = 5;  // "textbox"
    veda::el::El row = rows_column();
    row.push_child(std::move(field));
    return std::move(row).key("r" + std::to_string(i));
  });
  veda::el::El list = std::move(rows_column()).virtual_rows(std::move(source)).virtualize(ROW_H).growth(veda::el::GrowthSpec{});
  veda::el::El area = rows_column();
  area.set_scroll(0);
  area.style.set_width(flexgrid::Dim::length(400));
  area.style.set_height(flexgrid::Dim::length(200));
  area.push_child(std::move(list).key("list"));
  veda::el::El root = rows_column();
  if (app.button) root.push_child(ff_box("button").focusable(true));
  root.push_child(std::move(area).key("area"));
  return root;
}

struct RowsKit : veda::testkit::Harness<Rows> {
  explicit RowsKit(Rows rows = {}) : Harness(std::move(rows), hooks(), 400, 300) {
    window_focus(true);
    step();
    step();
  }
  static veda::runtime::driver::RuntimeHooks<Rows> hooks() {
    veda::runtime::driver::RuntimeHooks<Rows> h;
    h.view = &rows_view;
    return h;
  }
  Rows& app() { return runtime().app; }
  void focus(std::string_view key) {
    auto d = app_driver();
    core.set_focus_entry(*d, node(key)->path, false, false, false);
  }
  void scroll_to(double offset) {
    auto& area = core.scroll.states[node("area")->id];
    area.offset_y = offset;
    area.land(false);
    step();
    step();
  }
  void rebuild() {
    core.commit.rebuild = true;
    step();
  }
  // Row i's field path while it is mounted, made up from row 150's while it is not.
  std::string field_path(std::size_t i) {
    std::string p = node("f150")->path;
    const std::string row = "r150", field = "f150";
    p.replace(p.rfind(field), field.size(), "f" + std::to_string(i));
    p.replace(p.rfind(row), row.size(), "r" + std::to_string(i));
    return p;
  }
};

TEST(DetachedField, AFocusedFieldWhoseRowScrollsOutKeepsFocusUntilItRemounts) {
  RowsKit kit;
  ASSERT_NE(kit.node("f0"), nullptr);
  const std::string path = kit.node("f0")->path;
  kit.focus("f0");
  ASSERT_TRUE(kit.app().fields[0].focused);
  kit.scroll_to(150 * ROW_H);
  ASSERT_EQ(kit.node("f0"), nullptr);  // its row is not mounted
  EXPECT_EQ(kit.focused(), path);
  EXPECT_TRUE(kit.core.detached_inputs.contains(path));
  EXPECT_TRUE(kit.app().fields[0].focused);
  // Commits while it is away change nothing.
  kit.rebuild();
  EXPECT_EQ(kit.focused(), path);
  kit.scroll_to(0);
  ASSERT_NE(kit.node("f0"), nullptr);
  EXPECT_EQ(kit.focused(), path);
  EXPECT_TRUE(kit.core.detached_inputs.empty());  // the node's own spec is back
  EXPECT_TRUE(kit.app().fields[0].focused);
}

TEST(DetachedField, FocusLeavingADetachedFieldTellsItsModelAndTheSnapshotGoes) {
  Rows rows;
  rows.button = true;
  RowsKit kit(std::move(rows));
  const std::string path = kit.node("f0")->path;
  kit.focus("f0");
  kit.scroll_to(150 * ROW_H);
  ASSERT_EQ(kit.node("f0"), nullptr);
  ASSERT_TRUE(kit.core.detached_inputs.contains(path));
  kit.focus("button");
  EXPECT_FALSE(kit.app().fields[0].focused);  // told although its row is not mounted
  kit.rebuild();
  EXPECT_TRUE(kit.core.detached_inputs.empty());
  kit.scroll_to(0);
  ASSERT_NE(kit.node("f0"), nullptr);
  EXPECT_EQ(kit.focused(), kit.node("button")->path);
  EXPECT_FALSE(kit.app().fields[0].focused);
}

TEST(DetachedField, AClaimingDetachedFieldTakesFocusAfterACommit) {
  struct Case {
    const char* name;
    std::vector<std::size_t> claiming;  // detached fields whose models claim focus
    std::vector<std::size_t> quiet;     // detached fields whose models do not
    std::optional<std::size_t> want;    // the row whose field ends up focused
  };
  const Case cases[] = {
      {"one claims", {3}, {4}, 3},
      {"the smallest key wins", {20, 3}, {}, 20},  // "…/r20/f20" sorts before "…/r3/f3"
      {"none claims: focus stays", {}, {3}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows rows;
    rows.button = true;
    RowsKit kit(std::move(rows));
    kit.scroll_to(150 * ROW_H);
    kit.focus("button");
    for (std::size_t i : c.claiming) {
      ASSERT_EQ(kit.node("f" + std::to_string(i)), nullptr);
      kit.app().fields[i].focused = true;
      kit.core.detached_inputs.insert_or_assign(kit.field_path(i), row_spec(i));
    }
    for (std::size_t i : c.quiet) kit.core.detached_inputs.insert_or_assign(kit.field_path(i), row_spec(i));
    kit.rebuild();
    if (c.want) {
      EXPECT_EQ(kit.focused(), kit.field_path(*c.want));
      EXPECT_TRUE(kit.app().fields[*c.want].focused);
    } else {
      EXPECT_EQ(kit.focused(), kit.node("button")->path);
    }
    // Snapshots of fields that neither hold nor claim focus go.
    EXPECT_EQ(kit.core.detached_inputs.size(), c.claiming.size());
  }
}

}  // namespace
