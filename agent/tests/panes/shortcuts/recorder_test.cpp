// Recording a shortcut: what a key press means, what a chord collides with, and the
// listening states with the hotkey hold they keep.
#include <velloran_agent/host/pump.hpp>
#include <velloran_agent/panes/shortcuts/recorder.hpp>
#include <velloran_agent/ui.hpp>

#include <platform/sim/keyboard.hpp>
#include <platform/ui/keys.hpp>
#include <veda/el/input/physical_input.hpp>
#include <velloran/macos/keyboard_layout.hpp>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "panes/shortcuts/support.hpp"

namespace shortcuts_test {
namespace {

namespace recorder = velloran_agent::panes::shortcuts::recorder;
namespace host = velloran_agent::host;
namespace pi = veda::input::physical_input;
using platform::ui::Code;
using recorder::Press;
using Mods = dudo_veru::keys::Mods;

constexpr Mods NONE{};
constexpr Mods ALT{.alt = true};
constexpr Mods SHIFT{.shift = true};
constexpr Mods ALT_SHIFT{.shift = true, .alt = true};
constexpr Mods CTRL_ALT{.alt = true, .ctrl = true};

std::uint8_t code(Code c) { return static_cast<std::uint8_t>(c); }

veda::input::PhysicalInput key_down(Code c, Mods m, bool repeat = false) {
  return {pi::Key{code(c), m, true, repeat}};
}
veda::input::PhysicalInput key_up(Code c, Mods m) { return {pi::Key{code(c), m, false, false}}; }
veda::input::PhysicalInput mods_now(Mods m) { return {pi::Modifiers{m}}; }

Press refused(std::string_view text) { return {Press::Refuse{std::string(text)}}; }
Press chord_press(const char* text) { return {chord_of(text)}; }

platform::tis::LayoutData layout_file(const std::string& name) {
  // TEST_DATA_DIR is <repo>/agent/tests/data, which need not exist.
  const auto repo = std::filesystem::path(TEST_DATA_DIR).parent_path().parent_path().parent_path();
  auto data = platform::sim::load_key_layout(repo / "platform" / "layouts" / name);
  EXPECT_TRUE(data.has_value()) << (data ? "" : data.error());
  return data ? *data : platform::tis::LayoutData{};
}

// The recorder over the simulated layouts; the host's flags and slot start and end empty.
class Recorder : public ::testing::Test {
 protected:
  void SetUp() override {
    tis.add_source("us", {std::string("com.apple.keylayout.US"), layout_file("us.json")});
    tis.add_source("moved", {std::string("org.velloran.test.moved"), layout_file("moved.json")});
    tis.select("us", "us", "us");
    recorder::use_input_sources(&tis);
    (void)host::take_saved_shortcuts();
    host::RECORDING_SHORTCUT = false;
  }
  void TearDown() override {
    recorder::use_input_sources(nullptr);
    (void)host::take_saved_shortcuts();
    host::RECORDING_SHORTCUT = false;
  }

  static velloran_agent::Ui ui_of(std::string_view config) {
    return velloran_agent::Ui(agent_test::doc_of("version = 1\n" + std::string(config)));
  }
  // Listens for the action, presses the key, gives the message (none when saved or idle).
  std::optional<std::string> record(velloran_agent::Ui& ui, std::string_view id, Code c, Mods m) {
    recorder::begin(ui, id);
    EXPECT_TRUE(recorder::on_input(ui, key_down(c, m)));
    const auto* message = ui.recorder.message();
    return message ? *message : std::nullopt;
  }

  platform::sim::KeyboardInputs tis;
};

TEST_F(Recorder, WhatAKeyPressMeans) {
  struct Case {
    const char* name;
    Code key;
    Mods mods;
    Press want;
  };
  const Case cases[] = {
      {"option escape records", Code::Escape, ALT, chord_press("alt+escape")},
      {"escape cancels", Code::Escape, NONE, {Press::Cancel{}}},
      {"shift escape cancels", Code::Escape, SHIFT, {Press::Cancel{}}},
      {"backspace clears", Code::Backspace, NONE, {Press::Clear{}}},
      {"forward delete clears", Code::Delete, SHIFT, {Press::Clear{}}},
      {"option backspace records", Code::Backspace, ALT, chord_press("alt+backspace")},
      {"shift alone", Code::KeyA, SHIFT, refused(recorder::SHIFT_ALONE)},
      {"no modifier", Code::KeyA, NONE, refused(recorder::ADD_MODIFIER)},
      {"keypad 5", Code::Numpad5, ALT, refused(recorder::CANT_BE_SHORTCUT)},
      {"keypad enter", Code::NumpadEnter, CTRL_ALT, refused(recorder::CANT_BE_SHORTCUT)},
      {"international key", Code::IntlBackslash, ALT, refused(recorder::CANT_BE_SHORTCUT)},
      {"f13 is not a shortcut key", Code::F13, ALT, refused(recorder::CANT_BE_SHORTCUT)},
      {"modifier key", Code::ShiftLeft, ALT, {Press::Ignore{}}},
      {"caps lock", Code::CapsLock, NONE, {Press::Ignore{}}},
      {"fn", Code::Fn, ALT, {Press::Ignore{}}},
      {"right command", Code::MetaRight, NONE, {Press::Ignore{}}},
      {"letter", Code::KeyH, ALT, chord_press("alt+h")},
      {"shifted letter", Code::KeyH, ALT_SHIFT, chord_press("alt+shift+h")},
      {"digit as a workspace key", Code::Digit0, CTRL_ALT, chord_press("ctrl+alt+0")},
      {"punctuation", Code::Slash, ALT_SHIFT, chord_press("alt+shift+/")},
      {"named key", Code::Tab, ALT, chord_press("alt+tab")},
      {"return", Code::Enter, ALT, chord_press("alt+return")},
      {"arrow", Code::ArrowLeft, CTRL_ALT, chord_press("ctrl+alt+left")},
      {"function key", Code::F5, ALT, chord_press("alt+f5")},
      {"either command flag", Code::KeyK, Mods{.logo = true}, chord_press("cmd+k")},
      {"every modifier, in the file's order", Code::KeyK, Mods{.shift = true, .cmd = true, .alt = true, .ctrl = true},
       chord_press("ctrl+alt+shift+cmd+k")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recorder::press(code(c.key), c.mods), c.want);
  }
}

TEST_F(Recorder, LayoutCharactersFollowTheKeyboard) {
  EXPECT_EQ(recorder::layout_character(code(Code::KeyY)), U'Y');
  EXPECT_EQ(recorder::press(code(Code::KeyY), ALT), chord_press("alt+y"));
  tis.select("moved", "moved", "us");
  EXPECT_EQ(recorder::press(code(Code::KeyY), ALT), chord_press("alt+z"));
  EXPECT_EQ(recorder::press(code(Code::Slash), ALT), chord_press("alt+="));
  EXPECT_EQ(tis.outstanding(), 0u);
  // Without a layout the US characters stand in.
  recorder::use_input_sources(nullptr);
  EXPECT_EQ(recorder::press(code(Code::Quote), CTRL_ALT), chord_press("ctrl+alt+'"));
  EXPECT_EQ(recorder::key_name(std::nullopt, code(Code::KeyQ)), U'q');
  EXPECT_EQ(recorder::key_name(U'é', code(Code::KeyQ)), U'é');
  EXPECT_EQ(recorder::key_name(std::nullopt, code(Code::Digit4)), std::nullopt);
  EXPECT_EQ(recorder::key_name(std::nullopt, code(Code::IntlYen)), std::nullopt);
}

TEST_F(Recorder, ConflictsNameWhatUsesTheChord) {
  const std::string named_h = "[[rules]]\nbundle_id = \"a\"\naction = \"route\"\nworkspace = \"H\"\n";
  const std::string off = "[shortcuts]\ndefaults = false\n[shortcuts.bindings]\n\"ctrl+alt+x\" = \"pin\"\n";
  struct Case {
    const char* name;
    std::string config;
    const char* id;
    Code key;
    Mods mods;
    std::optional<std::string> want;
    const char* layout = "us";
  };
  const Case cases[] = {
      {"a default of another action", "", "move-left", Code::KeyH, ALT, "Used by Focus left"},
      {"its own default", "", "focus-left", Code::KeyH, ALT, std::nullopt},
      {"a named workspace's switch", named_h, "focus-left", Code::KeyH, ALT, "Used by Switch to workspace H"},
      {"a named workspace's move", named_h, "move-left", Code::KeyH, ALT_SHIFT, "Used by Move window to workspace H"},
      {"a numbered workspace", "", "back-and-forth", Code::Digit3, ALT, "Used by Switch to workspace 3"},
      {"the 0 key is workspace 10", "", "back-and-forth", Code::Digit0, ALT_SHIFT, "Used by Move window to workspace 10"},
      {"tab", "", "float", Code::Tab, ALT_SHIFT, "Used by Move workspace to next display"},
      {"space needs shift", "", "layout", Code::Space, ALT, std::nullopt},
      {"f needs shift", "", "layout", Code::KeyF, ALT, std::nullopt},
      {"slash without shift", "", "grow", Code::Slash, ALT, "Used by Flip split"},
      {"another base leaves option free", "[shortcuts]\nmodifier = \"ctrl+alt\"\n", "move-left", Code::KeyH, ALT,
       std::nullopt},
      {"built-ins off", off, "move-left", Code::KeyH, ALT, std::nullopt},
      {"a binding outside the catalog", off, "move-left", Code::KeyX, CTRL_ALT, "Used by Toggle pinned window"},
      {"a binding of a catalog command", "[shortcuts.bindings]\n\"ctrl+alt+b\" = \"balance\"\n", "retile",
       Code::KeyB, CTRL_ALT, "Used by Balance layout"},
      {"a binding to none frees the chord", "[shortcuts.bindings]\n\"alt+h\" = \"none\"\n", "move-left", Code::KeyH,
       ALT, std::nullopt},
      {"scratchpad", "[labs]\nscratchpad = true\n", "retile", Code::Backslash, ALT, "Used by Show or hide the scratchpad"},
      {"scratchpad move", "[labs]\nscratchpad = true\n", "retile", Code::Backslash, ALT_SHIFT,
       "Used by Move window to or from the scratchpad"},
      {"scratchpad off", "", "retile", Code::Backslash, ALT, std::nullopt},
      {"shift slash is also option question mark", "[shortcuts.bindings]\n\"alt+?\" = \"pin\"\n", "retile",
       Code::Slash, ALT_SHIFT, "Used by Toggle pinned window"},
      {"shift comma is not a question mark on US", "[shortcuts.bindings]\n\"alt+?\" = \"pin\"\n", "retile",
       Code::Comma, ALT_SHIFT, std::nullopt},
      {"shift comma types a question mark on the moved layout", "[shortcuts.bindings]\n\"alt+?\" = \"pin\"\n",
       "retile", Code::Comma, ALT_SHIFT, "Used by Toggle pinned window", "moved"},
      {"a shifted letter never stands in", "[shortcuts.bindings]\n\"alt+shift+h\" = \"none\"\n", "retile", Code::KeyH,
       ALT_SHIFT, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tis.select(c.layout, c.layout, "us");
    auto ui = ui_of(c.config);
    EXPECT_EQ(record(ui, c.id, c.key, c.mods), c.want);
    if (c.want) {
      EXPECT_TRUE(ui.recorder.listening_for(c.id));
      EXPECT_TRUE(host::RECORDING_SHORTCUT);
      EXPECT_FALSE(host::take_saved_shortcuts());
    } else {
      EXPECT_TRUE(ui.recorder.saved(c.id)) << ui.config_error.value_or("");
      EXPECT_FALSE(host::RECORDING_SHORTCUT);
      EXPECT_TRUE(host::take_saved_shortcuts());
    }
  }
}

TEST_F(Recorder, NamedWorkspacesComeFromTheRulesAndTheEngine) {
  auto ui = ui_of("[[rules]]\nbundle_id = \"a\"\naction = \"route\"\nworkspace = \"Q\"\n");
  using velloran::workspace::WorkspaceId;
  const auto id = [](char32_t c) { return *WorkspaceId::named(c); };
  EXPECT_EQ(recorder::enabled_named_workspaces(ui), std::vector<WorkspaceId>{id(U'Q')});
  velloran::app::bridge::UiAgentSnapshot snap;
  snap.active_workspaces = {*WorkspaceId::make(2), id(U'C'), id(U'Q')};
  ui.snapshot = snap;
  EXPECT_EQ(recorder::enabled_named_workspaces(ui), (std::vector<WorkspaceId>{id(U'C'), id(U'Q')}));
  EXPECT_EQ(recorder::running_named_workspaces(ui), (std::vector<WorkspaceId>{id(U'C'), id(U'Q')}));
  ui.snapshot->named_workspaces = std::vector<WorkspaceId>{id(U'Z'), id(U'H'), id(U'Z')};
  EXPECT_EQ(recorder::running_named_workspaces(ui), (std::vector<WorkspaceId>{id(U'H'), id(U'Z')}));
}

TEST_F(Recorder, ListeningStatesAndTheHotkeyHold) {
  auto ui = ui_of("");
  auto& r = ui.recorder;
  // Idle: nothing is consumed.
  EXPECT_FALSE(recorder::on_input(ui, key_down(Code::KeyH, ALT)));
  EXPECT_EQ(r.capture, recorder::CaptureState{recorder::Idle{}});

  recorder::begin(ui, "layout");
  EXPECT_TRUE(r.listening_for("layout"));
  EXPECT_TRUE(host::RECORDING_SHORTCUT);
  recorder::begin(ui, "layout");  // a second press stops
  EXPECT_EQ(r.capture, recorder::CaptureState{recorder::Idle{}});
  EXPECT_FALSE(host::RECORDING_SHORTCUT);

  recorder::begin(ui, "layout");
  recorder::begin(ui, "grow");  // another row takes over
  EXPECT_TRUE(r.listening_for("grow"));
  EXPECT_TRUE(host::RECORDING_SHORTCUT);
  EXPECT_TRUE(recorder::on_input(ui, key_down(Code::Escape, SHIFT)));
  EXPECT_EQ(r.capture, recorder::CaptureState{recorder::Idle{}});
  EXPECT_FALSE(host::RECORDING_SHORTCUT);

  recorder::begin(ui, "grow");
  EXPECT_TRUE(recorder::on_input(ui, {pi::FocusLost{}}));
  EXPECT_FALSE(r.listening());
  EXPECT_FALSE(host::RECORDING_SHORTCUT);

  // A refusal stays while modifiers are let go or shift alone goes down; any modifier
  // newly down beside a command modifier clears it.
  recorder::begin(ui, "grow");
  EXPECT_TRUE(recorder::on_input(ui, key_down(Code::KeyG, NONE)));
  EXPECT_EQ(*r.message(), std::string(recorder::ADD_MODIFIER));
  EXPECT_TRUE(host::RECORDING_SHORTCUT);
  EXPECT_TRUE(recorder::on_input(ui, mods_now(SHIFT)));
  EXPECT_EQ(*r.message(), std::string(recorder::ADD_MODIFIER));
  EXPECT_TRUE(r.held.shift);
  EXPECT_TRUE(recorder::on_input(ui, mods_now(ALT_SHIFT)));
  EXPECT_EQ(*r.message(), std::nullopt);
  EXPECT_TRUE(recorder::on_input(ui, key_down(Code::KeyH, ALT)));
  EXPECT_EQ(*r.message(), "Used by Focus left");
  EXPECT_TRUE(recorder::on_input(ui, mods_now(ALT)));  // shift let go
  EXPECT_EQ(*r.message(), "Used by Focus left");
  EXPECT_TRUE(recorder::on_input(ui, mods_now(ALT_SHIFT)));  // shift down again, beside option
  EXPECT_EQ(*r.message(), std::nullopt);

  // Releases and repeats are consumed and change nothing.
  EXPECT_TRUE(recorder::on_input(ui, key_up(Code::KeyJ, CTRL_ALT)));
  EXPECT_TRUE(recorder::on_input(ui, key_down(Code::KeyJ, CTRL_ALT, true)));
  EXPECT_TRUE(r.listening_for("grow"));

  // A free chord is saved and handed to the host.
  EXPECT_TRUE(recorder::on_input(ui, key_down(Code::KeyJ, CTRL_ALT)));
  EXPECT_TRUE(r.saved("grow"));
  EXPECT_FALSE(host::RECORDING_SHORTCUT);
  const auto saved = host::take_saved_shortcuts();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->binding(chord_of("ctrl+alt+j")).kind, velloran::shortcuts::BindingLookup::Bound);
  EXPECT_EQ(saved->binding(chord_of("alt+=")).kind, velloran::shortcuts::BindingLookup::BoundToNone);

  // Backspace clears: the default chord is switched off too.
  recorder::begin(ui, "focus-up");
  EXPECT_TRUE(recorder::on_input(ui, key_down(Code::Backspace, NONE)));
  EXPECT_TRUE(r.saved("focus-up"));
  EXPECT_NE(ui.doc.text().find("\"alt+k\" = \"none\""), std::string::npos) << ui.doc.text();
  EXPECT_TRUE(host::take_saved_shortcuts());

  // An id the catalog does not know ends listening.
  recorder::begin(ui, "dance");
  EXPECT_TRUE(recorder::on_input(ui, key_down(Code::KeyJ, CTRL_ALT)));
  EXPECT_EQ(r.capture, recorder::CaptureState{recorder::Idle{}});
  EXPECT_FALSE(host::RECORDING_SHORTCUT);
  EXPECT_FALSE(host::take_saved_shortcuts());
}

TEST_F(Recorder, ThePlaygroundNeverTouchesTheHost) {
  auto ui = ui_of("");
  ui.in_playground = true;
  recorder::begin(ui, "retile");
  EXPECT_TRUE(ui.recorder.listening_for("retile"));
  EXPECT_FALSE(host::RECORDING_SHORTCUT);
  host::RECORDING_SHORTCUT = true;  // someone else's hold stays
  EXPECT_TRUE(recorder::on_input(ui, key_down(Code::KeyR, CTRL_ALT)));
  EXPECT_TRUE(ui.recorder.saved("retile"));
  EXPECT_TRUE(host::RECORDING_SHORTCUT);
  EXPECT_FALSE(host::take_saved_shortcuts());
  EXPECT_NE(ui.doc.text().find("\"ctrl+alt+r\" = \"retile\""), std::string::npos);
}

// A chord recorded on real files: written in the file's modifier order, handed to the host.
class RecorderFiles : public agent_test::ScratchDir {
 protected:
  void TearDown() override {
    (void)host::take_saved_shortcuts();
    host::RECORDING_SHORTCUT = false;
    agent_test::ScratchDir::TearDown();
  }
};

TEST_F(RecorderFiles, ARecordedChordLandsInConfigToml) {
  const auto path = dir_ / "config.toml";
  agent_test::write_file(path, "# mine\nversion = 1\n");
  velloran_agent::Ui ui(velloran_agent::rules::Doc::load_from(path));
  recorder::begin(ui, "fullscreen");
  ASSERT_TRUE(host::RECORDING_SHORTCUT);
  ASSERT_TRUE(recorder::on_input(ui, key_down(Code::KeyM, Mods{.shift = true, .cmd = true, .alt = true, .ctrl = true})));
  EXPECT_TRUE(ui.recorder.saved("fullscreen")) << ui.config_error.value_or("");
  EXPECT_EQ(agent_test::read_file(path),
            "# mine\nversion = 1\n\n[shortcuts.bindings]\n\"ctrl+alt+shift+cmd+m\" = \"fullscreen\"\n"
            "\"alt+shift+f\" = \"none\"\n");
  const auto saved = host::take_saved_shortcuts();
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, ui.doc.shortcuts());
  EXPECT_FALSE(host::RECORDING_SHORTCUT);
}

TEST_F(RecorderFiles, AFailedSaveEndsIdleAndTellsNoOne) {
  const auto path = dir_ / "config.toml";
  agent_test::write_file(path, "version = 1\n");
  velloran_agent::Ui ui(velloran_agent::rules::Doc::load_from(path));
  agent_test::write_file(path, "version = [\n");  // broken behind the window's back
  recorder::begin(ui, "fullscreen");
  ASSERT_TRUE(recorder::on_input(ui, key_down(Code::KeyM, CTRL_ALT)));
  ASSERT_TRUE(ui.config_error);
  EXPECT_EQ(ui.recorder.capture, recorder::CaptureState{recorder::Idle{}});
  EXPECT_FALSE(host::RECORDING_SHORTCUT);
  EXPECT_FALSE(host::take_saved_shortcuts());
  EXPECT_EQ(agent_test::read_file(path), "version = [\n");
}

}  // namespace
}  // namespace shortcuts_test
