// The Shortcuts pane on real configurations: the rows it lists, the caps and notes they
// carry, the modifier picker and reset, and the recorder's faces in the buttons.
#include <velloran_agent/host/pump.hpp>
#include <velloran_agent/panes/shortcuts/pane.hpp>
#include <velloran_agent/panes/shortcuts/recorder.hpp>
#include <velloran_agent/panes/shortcuts/workspaces.hpp>
#include <velloran_agent/ui.hpp>

#include <veda_theme_sablecot/theme.hpp>
#include <platform/key_names.hpp>
#include <platform/ui/keys.hpp>

#include <string>

#include <gtest/gtest.h>

#include "panes/shortcuts/support.hpp"
#include "support/el_query.hpp"

namespace shortcuts_test {
namespace {

namespace pane = velloran_agent::panes::shortcuts;
namespace ws = velloran_agent::panes::shortcuts::workspaces;
namespace recorder = velloran_agent::panes::shortcuts::recorder;
namespace host = velloran_agent::host;
using agent_test::at;
using agent_test::child_keys;
using agent_test::find;
using agent_test::text_of;
using veda::el::El;
using velloran::workspace::WorkspaceId;
using Keys = std::vector<std::string>;

const veda_kit::Kit& light_kit() { return veda_theme_sablecot::kit(false); }

velloran_agent::Ui ui_with(std::string_view config) {
  return velloran_agent::Ui(agent_test::doc_of("version = 1\n" + std::string(config)));
}

// The rows of a section's card, separators left out.
Keys rows_of(const El& body, std::string_view section) {
  Keys out;
  for (const auto& k : child_keys(at(at(body, section), "card")))
    if (!k.starts_with("sep")) out.push_back(k);
  return out;
}
std::string title_of(const El& body, std::string_view row) { return text_of(at(at(body, row), "label")); }
std::string note_of(const El& body, std::string_view row) {
  const El* d = find(at(body, row), "description");
  return d ? text_of(*d) : std::string();
}
Keys caps_of(const El& tray) {
  Keys out;
  for (const El& cap : tray.children) out.push_back(text_of(at(cap, "label")));
  return out;
}

class ShortcutsPane : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)host::take_saved_shortcuts();
    host::RECORDING_SHORTCUT = false;
  }
  void TearDown() override {
    SetUp();
    platform::key_names::use(platform::key_names::Style::Symbols);
  }
  El build(velloran_agent::Ui& ui) { return pane::pane(ui, light_kit(), 0.5f); }
};

TEST_F(ShortcutsPane, AFreshConfigurationListsTheGroupedRows) {
  auto ui = ui_with("");
  const El body = build(ui);
  EXPECT_EQ(body.key_text, "shortcuts-body");
  EXPECT_EQ(rows_of(body, "modifier"), Keys{"base-modifier"});
  EXPECT_EQ(rows_of(body, "workspaces"), (Keys{"switch-row", "move-row", "switch-named-row", "move-named-row",
                                               "back-and-forth-row", "move-workspace-row", "swipe-row"}));
  EXPECT_EQ(title_of(body, "switch-row"), "Switch to workspace 1–10");
  EXPECT_EQ(caps_of(at(at(body, "switch-row"), "tray")), (Keys{"⌥", "1…9, 0"}));
  EXPECT_EQ(title_of(body, "move-row"), "Move window to workspace 1–10");
  EXPECT_EQ(caps_of(at(at(body, "move-row"), "tray")), (Keys{"⌥", "⇧", "1…9, 0"}));
  EXPECT_EQ(title_of(body, "switch-named-row"), "Switch to a named workspace");
  EXPECT_EQ(caps_of(at(at(body, "move-named-row"), "tray")), (Keys{"⌥", "⇧", "A…Z"}));
  EXPECT_EQ(rows_of(body, "windows-layout").size(), 17u);
  EXPECT_EQ(note_of(body, "base-modifier"), "Moves add ⇧");
  // Fresh: no reset row, no running notes.
  EXPECT_EQ(find(body, "reset"), nullptr);
  EXPECT_EQ(find(body, "not-applied"), nullptr);
  EXPECT_EQ(title_of(body, "swipe-row"), "Switch adjacent workspace");
  EXPECT_EQ(caps_of(at(at(body, "swipe-row"), "tray")), Keys{"3-finger swipe"});

  auto steps = ui_with("[labs]\nworkspace_steps = true\n");
  const auto with_steps = rows_of(build(steps), "workspaces");
  EXPECT_EQ(with_steps.size(), 11u);
  EXPECT_EQ(with_steps[6], "switch-next-row");
}

TEST_F(ShortcutsPane, ABoundWorkspaceSplitsTheGroup) {
  auto ui = ui_with("[shortcuts.bindings]\n\"ctrl+alt+3\" = \"switch 3\"\n");
  const El body = build(ui);
  const auto rows = rows_of(body, "workspaces");
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ((Keys{rows[0], rows[1], rows[2]}), (Keys{"switch-row", "switch-3-row", "move-row"}));
  EXPECT_EQ(title_of(body, "switch-row"), "Switch to workspace 1–2, 4–10");
  EXPECT_EQ(caps_of(at(at(body, "switch-row"), "tray")), (Keys{"⌥", "1, 2, 4…9, 0"}));
  EXPECT_EQ(title_of(body, "switch-3-row"), "Switch to workspace 3");
  // Its own chords: the binding, then the built-in it keeps.
  const El& face = at(at(body, "switch-3-row"), "face");
  EXPECT_EQ(child_keys(at(face, "keys")), (Keys{"tray0", "or", "tray1"}));
  EXPECT_EQ(find(body, "reset") != nullptr, true);
}

TEST_F(ShortcutsPane, WorkspaceRowsAndRanges) {
  const ws::Run runs[] = {{1, 1}, {3, 4}, {6, 9}};
  EXPECT_EQ(ws::format_number_keycap(runs), (Keys{"1", "3, 4", "6…9"}));
  EXPECT_EQ(ws::format_number_ranges(runs), (Keys{"1", "3–4", "6–9"}));
  const auto fresh = shortcuts_of("");
  EXPECT_EQ(ws::switch_keys(fresh, *WorkspaceId::make(10)), "⌥0");
  EXPECT_EQ(ws::switch_keys(fresh, *WorkspaceId::named(U'Q')), "⌥Q");
  // A named workspace on its built-in chord with no own rows reads as the A…Z group.
  const std::vector<WorkspaceId> named{*WorkspaceId::named(U'B'), *WorkspaceId::named(U'D')};
  auto rows = ws::named_rows(fresh, named, false, nullptr);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].caps, (Keys{"⌥", "A…Z"}));
  // One own row lists the default letters apart.
  const auto bound = shortcuts_of("[shortcuts.bindings]\n\"ctrl+alt+d\" = \"switch D\"\n");
  rows = ws::named_rows(bound, named, false, nullptr);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].key, "switch-named");
  EXPECT_EQ(rows[0].title, "Switch to workspace B");
  EXPECT_EQ(rows[0].caps, (Keys{"⌥", "B"}));
  EXPECT_EQ(rows[1].key, "switch-D");
  EXPECT_EQ(ws::workspace_row_caps(rows[1]), "⌃⌥D");
}

TEST_F(ShortcutsPane, BuiltInsOff) {
  auto ui = ui_with(
      "[shortcuts]\ndefaults = false\n[shortcuts.bindings]\n\"ctrl+alt+3\" = \"move 3\"\n\"ctrl+alt+f\" = \"float\"\n");
  const El body = build(ui);
  EXPECT_EQ(rows_of(body, "modifier"), (Keys{"defaults-off", "reset"}));
  EXPECT_EQ(title_of(body, "defaults-off"), "Built-in shortcuts are off");
  EXPECT_EQ(note_of(body, "defaults-off"), "defaults = false in config.toml: only your bindings run");
  EXPECT_EQ(rows_of(body, "workspaces"), (Keys{"move-3-row", "back-and-forth-row", "move-workspace-row", "swipe-row"}));
  EXPECT_EQ(text_of(at(at(body, "back-and-forth-shortcut"), "label")), "Not set");
  EXPECT_EQ(agent_test::label(at(body, "back-and-forth-shortcut")), "Change shortcut, Not set");
  EXPECT_EQ(agent_test::label(at(body, "float-shortcut")), "Change shortcut, ⌃⌥F");
}

TEST_F(ShortcutsPane, ThePickerAndTheResetRow) {
  using velloran::shortcuts::Modifiers;
  EXPECT_EQ(pane::modifier_index(Modifiers{.alt = true}), 0u);
  EXPECT_EQ(pane::modifier_index(Modifiers{.ctrl = true, .alt = true}), 1u);
  EXPECT_EQ(pane::modifier_index(Modifiers{.cmd = true, .ctrl = true, .alt = true}), 2u);
  EXPECT_EQ(pane::modifier_index(Modifiers{.cmd = true, .alt = true}), std::nullopt);
  // The selection shows as the indicator under its segment.
  auto hyper = ui_with("[shortcuts]\nmodifier = \"ctrl+alt+cmd\"\n");
  EXPECT_NE(find(at(build(hyper), "picker"), "indicator"), nullptr);
  auto by_hand = ui_with("[shortcuts]\nmodifier = \"cmd+alt\"\n");
  const El body = build(by_hand);
  EXPECT_EQ(find(at(body, "picker"), "indicator"), nullptr);
  EXPECT_NE(find(body, "reset"), nullptr);
  auto empty_table = ui_with("[shortcuts]\n");
  EXPECT_EQ(find(build(empty_table), "reset"), nullptr);
}

TEST_F(ShortcutsPane, ThreeChordsShowTwo) {
  auto ui = ui_with("[shortcuts.bindings]\n\"ctrl+alt+x\" = \"float\"\n\"ctrl+alt+y\" = \"float\"\n");
  const El body = build(ui);
  const El& button = at(body, "float-shortcut");
  EXPECT_EQ(child_keys(at(button, "keys")), (Keys{"tray0", "or", "tray1"}));
  EXPECT_EQ(agent_test::label(button), "Change shortcut, ⌃⌥X");
  EXPECT_TRUE(agent_test::focusable(button));
  EXPECT_EQ(agent_test::role(button), "button");
}

TEST_F(ShortcutsPane, RunningNotesWhenTheEngineKeptAnOlderSet) {
  auto ui = ui_with("[shortcuts]\nmodifier = \"ctrl+alt\"\n[shortcuts.bindings]\n\"ctrl+alt+x\" = \"balance\"\n");
  velloran::app::bridge::UiAgentSnapshot snap;
  snap.shortcuts = shortcuts_of("");  // the fresh set still runs
  ui.snapshot = snap;
  const El body = build(ui);
  const auto modifier_rows = rows_of(body, "modifier");
  ASSERT_FALSE(modifier_rows.empty());
  EXPECT_EQ(modifier_rows[0], "not-applied");
  EXPECT_EQ(title_of(body, "not-applied"), "Previous shortcuts still run");
  EXPECT_EQ(note_of(body, "base-modifier"), "Moves add ⇧ · Still runs ⌥");
  EXPECT_EQ(note_of(body, "switch-row"), "Still runs ⌥1…9, 0");
  EXPECT_EQ(note_of(body, "move-named-row"), "Still runs ⌥⇧A…Z");
  EXPECT_EQ(note_of(body, "focus-left-row"), "Still runs ⌥H");
  EXPECT_EQ(note_of(body, "balance-row"), "Not running yet");
  EXPECT_EQ(note_of(body, "retile-row"), "");

  // Built-ins off in config.toml: the workspaces only the running set binds get their rows.
  auto off = ui_with("[shortcuts]\ndefaults = false\n[shortcuts.bindings]\n\"ctrl+alt+3\" = \"switch 3\"\n");
  off.snapshot = snap;
  const El off_body = build(off);
  EXPECT_EQ(note_of(off_body, "defaults-off"), "defaults = false in config.toml · Still runs ⌥");
  EXPECT_EQ(note_of(off_body, "switch-3-row"), "Still runs ⌥3");
  ASSERT_NE(find(off_body, "switch-row"), nullptr);
  EXPECT_EQ(title_of(off_body, "switch-row"), "Switch to workspace 1–2, 4–10");
  EXPECT_EQ(note_of(off_body, "switch-row"), "Still runs ⌥1, 2, 4…9, 0");
  EXPECT_EQ(text_of(at(at(off_body, "switch-row"), "label")), "Switch to workspace 1–2, 4–10");
}

TEST_F(ShortcutsPane, LeavingThePaneEndsRecordingAndReleasesTheHotkeys) {
  auto ui = ui_with("");
  ui.selected_pane = velloran_agent::Pane::Shortcuts;
  recorder::begin(ui, "balance");
  ASSERT_TRUE(host::RECORDING_SHORTCUT);
  ui.select_pane(velloran_agent::Pane::Shortcuts);  // the same pane again keeps listening
  EXPECT_TRUE(ui.recorder.listening());
  ui.select_pane(velloran_agent::Pane::General);
  EXPECT_FALSE(ui.recorder.listening());
  EXPECT_FALSE(host::RECORDING_SHORTCUT);
}

TEST_F(ShortcutsPane, ModifierAndResetEndRecordingAndTellTheEngine) {
  auto ui = ui_with("[shortcuts.bindings]\n\"ctrl+alt+x\" = \"balance\"\n");
  recorder::begin(ui, "balance");
  ASSERT_TRUE(host::RECORDING_SHORTCUT);
  ASSERT_TRUE(agent_test::press(build(ui), "segment2", ui));
  EXPECT_EQ(ui.recorder.capture, recorder::CaptureState{recorder::Idle{}});
  EXPECT_FALSE(host::RECORDING_SHORTCUT);
  EXPECT_EQ(ui.doc.shortcuts().modifier, (velloran::shortcuts::Modifiers{.cmd = true, .ctrl = true, .alt = true}));
  ASSERT_TRUE(host::take_saved_shortcuts());

  ui.recorder.capture = recorder::Saved{"balance"};
  ASSERT_TRUE(agent_test::press(build(ui), "reset-button", ui));
  EXPECT_EQ(ui.recorder.capture, recorder::CaptureState{recorder::Idle{}});
  EXPECT_EQ(ui.doc.text(), "version = 1\n");
  const auto saved = host::take_saved_shortcuts();
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, velloran::shortcuts::Shortcuts{});

  ui.in_playground = true;
  pane::set_modifier(ui, velloran::shortcuts::Modifiers{.ctrl = true, .alt = true});
  EXPECT_FALSE(host::take_saved_shortcuts());
}

TEST_F(ShortcutsPane, TheSwipeRow) {
  auto off = ui_with("[labs]\nswipe_switch = true\nfour_finger_swipe = true\n[settings]\ntrackpad_swipe = false\n");
  El body = build(off);
  EXPECT_EQ(title_of(body, "swipe-row"), "Swipe to switch workspace");
  EXPECT_EQ(note_of(body, "swipe-row"), "Off: 4-finger swipes are left to macOS");
  ASSERT_TRUE(agent_test::press(body, "swipe-row", off));
  EXPECT_EQ(off.doc.text().find("trackpad_swipe"), std::string::npos);
  body = build(off);
  EXPECT_EQ(note_of(body, "swipe-row"), "4-finger swipe left or right");
  ASSERT_TRUE(agent_test::press(body, "swipe-row", off));
  EXPECT_NE(off.doc.text().find("trackpad_swipe = false"), std::string::npos);
}

TEST_F(ShortcutsPane, TheRecorderFacesInTheButtons) {
  auto ui = ui_with("");
  ui.in_playground = true;
  pane::fixture_recording(ui, std::nullopt);
  El body = build(ui);
  const El& button = at(body, "back-and-forth-shortcut");
  EXPECT_NE(find(button, "listening"), nullptr);
  EXPECT_EQ(text_of(at(at(at(button, "held"), "keycap0"), "label")), "⌃");
  EXPECT_EQ(text_of(at(at(at(button, "held"), "keycap1"), "label")), "⌥");
  EXPECT_NE(find(button, "ellipsis"), nullptr);
  EXPECT_EQ(agent_test::label(button), "Press shortcut");
  EXPECT_EQ(agent_test::label(at(button, "clear")), "Delete to clear");

  pane::fixture_recording(ui, std::string("Used by Focus left"));
  body = build(ui);
  const El& refused = at(at(body, "back-and-forth-shortcut"), "refused");
  EXPECT_EQ(text_of(refused), "Used by Focus left");
  EXPECT_EQ(agent_test::label(at(body, "back-and-forth-shortcut")), "Used by Focus left");

  ui.recorder.held = {};
  ui.recorder.capture = recorder::Listening{};
  EXPECT_EQ(text_of(at(build(ui), "prompt")), "Press shortcut");

  // Pressing the button starts listening for that row.
  ASSERT_TRUE(agent_test::press(build(ui), "retile-shortcut", ui));
  EXPECT_TRUE(ui.recorder.listening_for("retile"));

  auto custom = ui_with("");
  custom.in_playground = true;
  pane::fixture_custom(custom);
  body = build(custom);
  EXPECT_NE(find(at(body, "back-and-forth-shortcut"), "saved"), nullptr);
  EXPECT_EQ(agent_test::label(at(body, "back-and-forth-shortcut")), "Change shortcut, ⌥⌘P");
  EXPECT_NE(find(at(body, "move-workspace-shortcut"), "off"), nullptr);
  EXPECT_EQ(custom.doc.shortcuts().modifier, (velloran::shortcuts::Modifiers{.ctrl = true, .alt = true}));
}

// On the Linux desktop the pane names keys in words: the caps, the notes, the picker (the
// Hyper chord keeps its name), the accessible names, the recorder's caps and refusals.
TEST_F(ShortcutsPane, OnTheLinuxDesktopKeysAreNamedInWords) {
  namespace names = platform::key_names;
  names::use(names::Style::Words);
  auto ui = ui_with("");
  El body = build(ui);
  EXPECT_EQ(caps_of(at(at(body, "move-row"), "tray")), (Keys{"Alt", "Shift", "1…9, 0"}));
  EXPECT_EQ(note_of(body, "base-modifier"), "Moves add Shift");
  EXPECT_EQ(agent_test::segments(at(body, "picker")), (Keys{"Alt", "Ctrl+Alt", "Ctrl+Alt+Super Hyper"}));
  EXPECT_EQ(agent_test::label(at(body, "back-and-forth-shortcut")), "Change shortcut, Alt+Tab");
  EXPECT_EQ(agent_test::label(at(body, "float-shortcut")), "Change shortcut, Alt+Shift+Space");
  EXPECT_EQ(ws::switch_keys(ui.doc.shortcuts(), *WorkspaceId::make(3)), "Alt+3");

  ui.in_playground = true;
  pane::fixture_recording(ui, std::nullopt);
  body = build(ui);
  const El& button = at(body, "back-and-forth-shortcut");
  EXPECT_EQ(text_of(at(at(at(button, "held"), "keycap0"), "label")), "Ctrl");
  EXPECT_EQ(text_of(at(at(button, "clear"), "label")), "Backspace");
  EXPECT_EQ(agent_test::label(at(button, "clear")), "Backspace to clear");
  EXPECT_EQ(text_of(at(at(button, "escape"), "label")), "Esc");
  using platform::ui::Code;
  const auto refused = [](Code code, dudo_veru::keys::Mods mods) {
    const auto p = recorder::press(static_cast<std::uint8_t>(code), mods);
    const auto* r = std::get_if<recorder::Press::Refuse>(&p.v);
    return r ? r->text : std::string();
  };
  EXPECT_EQ(refused(Code::KeyA, {}), "Add Alt, Ctrl or Super");
  EXPECT_EQ(refused(Code::KeyA, {.shift = true}), "Shift alone isn't enough: add Alt, Ctrl or Super");
  // Swipes left over go to the desktop, not to macOS.
  auto off = ui_with("[labs]\nswipe_switch = true\n[settings]\ntrackpad_swipe = false\n");
  EXPECT_EQ(note_of(build(off), "swipe-row"), "Off: 3-finger swipes are left to the desktop");
  names::use(names::Style::Symbols);
  EXPECT_EQ(refused(Code::KeyA, {}), recorder::ADD_MODIFIER);
}

}  // namespace
}  // namespace shortcuts_test
