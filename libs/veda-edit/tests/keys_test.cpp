#include "scenario.hpp"

#include <dudo_veru/keys.hpp>
#include <dudo_veru/text_edit.hpp>
#include <platform/font_finder.hpp>
#include <rivi_rodu/fonts/system_fonts.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using dudo_veru::LineMode;
using rivi_rodu::block::Block;

constexpr Block P{0, 0};
constexpr Block B0{1, 0};
constexpr Block B1{1, 1};
constexpr Block B3{1, 3};
constexpr Block O0{2, 0};
constexpr Block O1{2, 1};
constexpr Block O2{2, 2};
constexpr Block Q{3, 0};

struct Flags {
  bool rich = false;
  bool secure = false;
  LineMode mode = LineMode::Multi;
};

struct Case {
  const char* name;
  const char* text;
  std::size_t anchor, caret;
  std::vector<Block> blocks;  // empty: one paragraph per line
  Flags flags;
  const char* keys;
  const char* want_text;
  std::size_t want_anchor, want_caret;
  std::vector<Block> want_blocks;  // empty: not checked
  bool submit = false;
  bool escape = false;
  const char* copy = nullptr;
  std::optional<std::vector<std::uint32_t>> soft = std::nullopt;
  bool composing = false;
};

constexpr Flags rich{true, false, LineMode::Multi};
constexpr Flags single{false, false, LineMode::Single};
constexpr Flags secret_multi{false, true, LineMode::Multi};
constexpr Flags secret_single{false, true, LineMode::Single};

#define FLAG "a\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"
#define FAMILY "x\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
#define KEYCAP "a1\xEF\xB8\x8F\xE2\x83\xA3"
#define ACUTE "e\xCC\x81"

const Case cases[] = {
    // Commands and undo.
    {"cmd-z undoes the typing run", "", 0, 0, {}, {}, ":a :b M-z", "", 0, 0, {}},
    {"cmd-shift-z redoes it", "", 0, 0, {}, {}, ":a :b M-z M-S-z", "ab", 2, 2, {}},
    {"cmd-a selects everything", "abc", 1, 1, {}, {}, "M-a", "abc", 0, 3, {}},
    {"cmd-c copies the selection", "abc", 0, 2, {}, {}, "M-c", "abc", 0, 2, {}, false, false, "ab"},
    {"cmd-x cuts it", "abc", 0, 2, {}, {}, "M-x", "c", 0, 0, {}, false, false, "ab"},
    {"a text key with cmd does nothing", "ab", 2, 2, {}, {}, "M-:x", "ab", 2, 2, {}},
    {"a text key with ctrl outside the bindings does nothing", "ab", 2, 2, {}, {}, "C-x", "ab", 2, 2, {}},
    // Control bindings.
    {"ctrl-shift-a extends to the start of the visual line", "abc\ndef", 6, 6, {}, {}, "C-S-a", "abc\ndef", 6, 4, {}},
    {"ctrl-e goes to the end of the line", "abc\ndef", 4, 4, {}, {}, "C-e", "abc\ndef", 7, 7, {}},
    {"ctrl-k kills to the end of the line", "abc\ndef", 1, 1, {}, {}, "C-k", "a\ndef", 1, 1, {}},
    {"ctrl-k at a line end joins the next line", "abc\ndef", 3, 3, {}, {}, "C-k", "abcdef", 3, 3, {}},
    {"ctrl-k at the end of the text does nothing", "abc", 3, 3, {}, {}, "C-k", "abc", 3, 3, {}},
    {"ctrl-h deletes backward, ctrl-d forward", "abcd", 2, 2, {}, {}, "C-h C-d", "ad", 1, 1, {}},
    // Enter.
    {"Enter submits a single-line field", "ab", 2, 2, {}, single, "Enter", "ab", 2, 2, {}, true},
    {"a typed line feed is removed in a single-line field", "", 0, 0, {}, single, ":a\\nb", "ab", 2, 2, {}},
    {"Enter in a plain paragraph submits", "ab", 2, 2, {}, {}, "Enter", "ab", 2, 2, {}, true},
    {"Shift+Enter breaks the line", "ab", 1, 1, {}, {}, "S-Enter", "a\nb", 2, 2, {P, P}},
    {"Alt+Enter breaks the line", "ab", 1, 1, {}, {}, "A-Enter", "a\nb", 2, 2, {P, P}},
    {"Shift+Enter in a rich field is a soft break", "ab", 1, 1, {}, rich, "S-Enter", "a\nb", 2, 2, {P, P}, false, false,
     nullptr, std::vector<std::uint32_t>{1}},
    {"Enter on an empty bullet ends the list", "a\n", 2, 2, {B0, B0}, rich, "Enter", "a\n", 2, 2, {B0, P}},
    {"Enter in a numbered item continues it at its level", "ab", 1, 1, {O2}, rich, "Enter", "a\nb", 2, 2, {O2, O2}},
    {"Enter with a composition open is the input method's", "ab", 2, 2, {}, {}, "pre:x Enter", "ab", 2, 2, {}, false, false,
     nullptr, std::nullopt, true},
    {"Escape", "ab", 2, 2, {}, {}, "Escape", "ab", 2, 2, {}, false, true},
    {"Escape while composing is the input method's", "ab", 2, 2, {}, {}, "pre:x Escape", "ab", 2, 2, {}, false, false,
     nullptr, std::nullopt, true},
    // Backspace and Delete.
    {"Backspace at a level-2 item outdents it", "a\nb", 2, 2, {P, O2}, rich, "Backspace", "a\nb", 2, 2, {P, O1}},
    {"Backspace at a level-0 item ends it, then joins", "a\nb", 2, 2, {P, O0}, rich, "Backspace Backspace", "ab", 1, 1, {P}},
    {"Backspace after a flag deletes both indicators", FLAG, 9, 9, {}, {}, "Backspace", "a", 1, 1, {}},
    {"Backspace after a joined family deletes it whole", FAMILY, 19, 19, {}, {}, "Backspace", "x", 1, 1, {}},
    {"Backspace after a keycap deletes all three", KEYCAP, 8, 8, {}, {}, "Backspace", "a", 1, 1, {}},
    {"Backspace after an accent deletes the accent", ACUTE, 3, 3, {}, {}, "Backspace", "e", 1, 1, {}},
    {"a second Backspace deletes the letter", ACUTE, 3, 3, {}, {}, "Backspace Backspace", "", 0, 0, {}},
    {"Backspace after CR LF deletes both", "a\r\nb", 3, 3, {}, {}, "Backspace", "ab", 1, 1, {}},
    {"Cmd+Backspace deletes to the line start", "ab\ncd", 5, 5, {}, {}, "M-Backspace", "ab\n", 3, 3, {}},
    {"Alt+Backspace deletes the word", "one two", 7, 7, {}, {}, "A-Backspace", "one ", 4, 4, {}},
    {"Alt+Delete deletes the next word", "one two", 0, 0, {}, {}, "A-Delete", " two", 0, 0, {}},
    {"Delete at the end does nothing", "ab", 2, 2, {}, {}, "Delete", "ab", 2, 2, {}},
    // Motion.
    {"Right steps over a letter and its accent", ACUTE "x", 0, 0, {}, {}, "Right", ACUTE "x", 3, 3, {}},
    {"Left collapses a selection to its left edge", "abcd", 3, 1, {}, {}, "Left", "abcd", 1, 1, {}},
    {"Right collapses a selection to its right edge", "abcd", 3, 1, {}, {}, "Right", "abcd", 3, 3, {}},
    {"Shift+Right extends", "abcd", 1, 1, {}, {}, "S-Right S-Right", "abcd", 1, 3, {}},
    {"Alt+Left at a line start goes to the last word before", "one two\nthree", 8, 8, {}, {}, "A-Left", "one two\nthree", 4,
     4, {}},
    {"Up on the first line goes to the start", "abc\ndef", 2, 2, {}, {}, "Up", "abc\ndef", 0, 0, {}},
    {"Down on the last line goes to the end", "abc\ndef", 5, 5, {}, {}, "Down", "abc\ndef", 7, 7, {}},
    {"Down keeps the column", "abc\ndef", 1, 1, {}, {}, "Down", "abc\ndef", 5, 5, {}},
    {"Down past a short line keeps the column", "abcdef\nx\nabcdef", 5, 5, {}, {}, "Down Down", "abcdef\nx\nabcdef", 14,
     14, {}},
    {"Home and End", "abc\ndef", 5, 5, {}, {}, "Home S-End", "abc\ndef", 0, 7, {}},
    {"Right at the right edge of a right-to-left paragraph goes back a paragraph", "ab\n\xD7\x90\xD7\x91", 3, 3, {}, {},
     "Right", "ab\n\xD7\x90\xD7\x91", 2, 2, {}},
    {"Right moves left in right-to-left text", "\xD7\x90\xD7\x91\xD7\x92", 0, 0, {}, {}, "Left",
     "\xD7\x90\xD7\x91\xD7\x92", 2, 2, {}},
    // Concealed secrets.
    {"arrows pin a concealed multi-line secret at its end", "secret", 2, 2, {}, secret_multi, "Left", "secret", 6, 6, {}},
    {"Shift+arrows select all of it", "secret", 2, 2, {}, secret_multi, "S-Up", "secret", 0, 6, {}},
    {"the first key replaces the hidden text", "secret", 6, 6, {}, secret_multi, ":x :y", "xy", 2, 2, {}},
    {"copy and cut do nothing on a secret", "secret", 0, 6, {}, secret_multi, "M-c M-x", "secret", 0, 6, {}},
    {"word steps in a concealed field go to the ends", "abc def", 3, 3, {}, secret_single, "A-Right", "abc def", 7, 7, {}},
    {"and back", "abc def", 3, 3, {}, secret_single, "A-Left", "abc def", 0, 0, {}},
    {"Enter submits a single-line secret", "pw", 2, 2, {}, secret_single, "Enter", "pw", 2, 2, {}, true},
    {"Enter breaks a multi-line secret", "pw", 2, 2, {}, secret_multi, ":a Enter", "a\n", 2, 2, {}},
    // Blocks.
    {"three Tabs make a level-3 bullet", "a", 1, 1, {B0}, rich, "Tab Tab Tab", "a", 1, 1, {B3}},
    {"a fourth changes nothing", "a", 1, 1, {B0}, rich, "Tab Tab Tab Tab", "a", 1, 1, {B3}},
    {"Shift+Tab keeps a level-0 item", "a", 1, 1, {B0}, rich, "S-Tab", "a", 1, 1, {B0}},
    {"Tab indents only the list items", "a\nb", 0, 3, {P, B0}, rich, "Tab", "a\nb", 0, 3, {P, B1}},
    {"Tab in a code block types a tab", "a", 1, 1, {{4, 0}}, rich, "Tab", "a\t", 2, 2, {{4, 0}}},
    {"Tab in a single-line field is left alone", "a", 1, 1, {}, single, "Tab", "a", 1, 1, {}},
    {"Right leaves a trailing quote", "ab", 2, 2, {Q}, rich, "Right", "ab\n", 3, 3, {Q, P}},
    {"Right in the middle of a quote only moves", "ab", 1, 1, {Q}, rich, "Right", "ab", 2, 2, {Q}},
    // Input methods.
    {"a commit is recorded like typing", "ab", 2, 2, {}, {}, ":x pre:\xE3\x81\x8B pre:\xE6\xBC\xA2\xE5\xAD\x97 com:\xE6\xBC\xA2\xE5\xAD\x97",
     "abx\xE6\xBC\xA2\xE5\xAD\x97", 9, 9, {}},
    {"and undone with the typing before it", "ab", 2, 2, {}, {},
     ":x pre:\xE3\x81\x8B com:\xE6\xBC\xA2 M-z", "ab", 2, 2, {}},
    {"an empty preedit ends the composition", "ab", 2, 2, {}, {}, "pre:x pre:", "ab", 2, 2, {}},
    {"Select while composing changes nothing", "abcdefgh", 8, 8, {}, {}, "pre:x sel:3-7", "abcdefgh", 8, 8, {}, false,
     false, nullptr, std::nullopt, true},
    {"Select without a composition selects", "abcdefgh", 8, 8, {}, {}, "sel:3-7", "abcdefgh", 3, 7, {}},
    {"a committed line feed goes in a single-line field", "ab", 2, 2, {}, single, "com:c\\nd", "abcd", 4, 4, {}},
    {"an empty commit does nothing", "ab", 2, 2, {}, {}, "com:", "ab", 2, 2, {}},
    {"a secure field only cancels", "pw", 2, 2, {}, secret_single, "pre:x", "pw", 2, 2, {}},
    {"undo with a composition only cancels it", "", 0, 0, {}, {}, ":a pre:x M-z", "a", 1, 1, {}},
};

TEST(KeyScenarios, Table) {
  edit_test::Layouts layouts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dudo_veru::TextEdit e{std::string_view(c.text)};
    if (!c.blocks.empty()) e.blocks = c.blocks;
    e.rich = c.flags.rich;
    e.line_mode = c.flags.mode;
    if (c.flags.secure) e.set_secure(true);
    e.anchor = c.anchor;
    e.caret = c.caret;
    e.sync_invariants();
    const dudo_veru::EditOutcome out = edit_test::run(e, edit_test::steps(c.keys), &layouts);
    EXPECT_EQ(e.text.view(), c.want_text);
    EXPECT_EQ(e.anchor, c.want_anchor);
    EXPECT_EQ(e.caret, c.want_caret);
    if (!c.want_blocks.empty()) {
      EXPECT_EQ(e.blocks, c.want_blocks);
    }
    if (c.soft) {
      EXPECT_EQ(e.soft_breaks, *c.soft);
    }
    EXPECT_EQ(e.is_composing(), c.composing);
    EXPECT_EQ(out.submit, c.submit);
    EXPECT_EQ(out.escape, c.escape);
    if (c.copy) {
      ASSERT_TRUE(out.copy.has_value());
      EXPECT_EQ(out.copy->view(), c.copy);
    } else {
      EXPECT_FALSE(out.copy.has_value());
    }
  }
}

// The Linux desktop's keys, as GTK and Qt fields take them: Ctrl is the command key, Ctrl with
// the arrows and deletions goes by word, Home and End by line, and Ctrl with them by text.
// "C-x" is a typed x with Ctrl (the window gives Ctrl chords so), "M-x" a Super chord.
TEST(KeyScenarios, LinuxBindings) {
  struct LinuxCase {
    const char* name;
    const char* text;
    std::size_t anchor, caret;
    Flags flags;
    const char* keys;
    const char* want_text;
    std::size_t want_anchor, want_caret;
    const char* copy = nullptr;
  };
  const LinuxCase linux_cases[] = {
      {"ctrl-a selects everything", "abc\ndef", 5, 5, {}, "C-a", "abc\ndef", 0, 7},
      {"ctrl-c copies the selection", "abc", 0, 2, {}, "C-c", "abc", 0, 2, "ab"},
      {"ctrl-x cuts it", "abc", 0, 2, {}, "C-x", "c", 0, 0, "ab"},
      {"ctrl-insert copies", "abc", 1, 3, {}, "C-Insert", "abc", 1, 3, "bc"},
      {"shift-delete cuts", "abc", 1, 3, {}, "S-Delete", "a", 1, 1, "bc"},
      {"copy of nothing leaves the clipboard alone", "abc", 1, 1, {}, "C-c", "abc", 1, 1},
      {"and so does cut", "abc", 1, 1, {}, "S-Delete", "abc", 1, 1},
      {"ctrl-z undoes, ctrl-shift-z redoes", "", 0, 0, {}, ":a :b C-z C-S-z", "ab", 2, 2},
      {"ctrl-y is no redo", "", 0, 0, {}, ":a C-z C-y", "", 0, 0},
      {"ctrl-left goes back a word", "one two", 7, 7, {}, "C-Left", "one two", 4, 4},
      {"ctrl-shift-right extends by a word", "one two", 0, 0, {}, "C-S-Right", "one two", 0, 3},
      {"home goes to the start of the line", "abc\ndef", 6, 6, {}, "Home", "abc\ndef", 4, 4},
      {"shift-end extends to its end", "abc\ndef", 1, 1, {}, "S-End", "abc\ndef", 1, 3},
      {"ctrl-home goes to the start of the text", "abc\ndef", 6, 6, {}, "C-Home", "abc\ndef", 0, 0},
      {"ctrl-shift-end extends to its end", "abc\ndef", 1, 1, {}, "C-S-End", "abc\ndef", 1, 7},
      {"ctrl-backspace deletes the word before", "one two", 7, 7, {}, "C-Backspace", "one ", 4, 4},
      {"ctrl-delete deletes the word after", "one two", 0, 0, {}, "C-Delete", " two", 0, 0},
      {"ctrl-e is no line end", "abc", 0, 0, {}, "C-e", "abc", 0, 0},
      {"nor ctrl-k a kill", "abc", 0, 0, {}, "C-k", "abc", 0, 0},
      {"ctrl-h deletes nothing", "abc", 3, 3, {}, "C-h", "abc", 3, 3},
      {"super chords are the desktop's", "abc", 0, 2, {}, "M-a M-c M-x", "abc", 0, 2},
      {"alt-left does not move", "one two", 7, 7, {}, "A-Left", "one two", 7, 7},
      {"plain keys edit as on any desktop", "ab", 1, 1, {}, ":x Backspace Left Delete", "b", 0, 0},
      {"shift-enter still breaks the line", "ab", 1, 1, {}, "S-Enter", "a\nb", 2, 2},
      {"copy does nothing on a secret", "secret", 0, 6, secret_single, "C-c S-Delete", "secret", 0, 6},
  };
  edit_test::Layouts layouts;
  for (const LinuxCase& c : linux_cases) {
    SCOPED_TRACE(c.name);
    dudo_veru::TextEdit e{std::string_view(c.text)};
    e.rich = c.flags.rich;
    e.line_mode = c.flags.mode;
    if (c.flags.secure) e.set_secure(true);
    e.anchor = c.anchor;
    e.caret = c.caret;
    e.sync_invariants();
    const dudo_veru::EditOutcome out =
        edit_test::run(e, edit_test::steps(c.keys), &layouts, dudo_veru::keys::Bindings::Linux);
    EXPECT_EQ(e.text.view(), c.want_text);
    EXPECT_EQ(e.anchor, c.want_anchor);
    EXPECT_EQ(e.caret, c.want_caret);
    if (c.copy) {
      ASSERT_TRUE(out.copy.has_value());
      EXPECT_EQ(out.copy->view(), c.copy);
    } else {
      EXPECT_FALSE(out.copy.has_value());
    }
  }
}

TEST(KeyScenarios, HebrewAndLatinRightFollowsTheScreen) {
  // The fixed face sets a paragraph in its own direction: this one starts with Hebrew, so the
  // whole line reads right to left and "ab" (bytes 5 and 6) stands at its left end.
  edit_test::Layouts layouts;
  dudo_veru::TextEdit e{std::string_view("\xD7\x90\xD7\x91 ab")};
  e.line_mode = LineMode::Multi;
  std::vector<std::size_t> seen;
  for (int i = 0; i < 6; ++i) {
    const float before = static_cast<float>(layouts.flow_of(e)->caret(e.caret, e.upstream, 0).x0);
    edit_test::run(e, edit_test::steps("Right"), &layouts);
    const float after = static_cast<float>(layouts.flow_of(e)->caret(e.caret, e.upstream, 0).x0);
    seen.push_back(e.caret);
    if (i < 5) {
      EXPECT_GT(after, before) << "step " << i;  // always further right on screen
    }
  }
  // Right walks the text backward; at the right edge it has nowhere further to go.
  EXPECT_EQ(seen, (std::vector<std::size_t>{6, 5, 4, 2, 0, 0}));
  // Left walks forward again, each step an offset further or only an affinity changed.
  edit_test::run(e, edit_test::steps("Left Left"), &layouts);
  EXPECT_EQ(e.caret, 4u);
}

// Real faces through a private fontconfig configuration: Inter for Latin, DejaVu Sans for
// Hebrew, so a mixed line is set in runs of both directions.
struct RealFaces : testing::Test {
  platform::fonts::FontconfigFinder finder{platform::fonts::FontconfigFinder::Settings{
      "Inter", std::vector<std::string>{FONT_INTER_REGULAR, FONT_DEJAVU_SANS}}};
  platform::fonts::FontFinder* previous = rivi_rodu::fonts::system_fonts::core_text::use_finder(&finder);
  edit_test::Layouts layouts;
  RealFaces() { layouts.ts = rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"}); }
  ~RealFaces() override { rivi_rodu::fonts::system_fonts::core_text::use_finder(previous); }
};

TEST_F(RealFaces, RightThroughHebrewInALatinLineMayChangeOnlyTheAffinity) {
  // "ab ", an alef (bytes 3 to 5), " cd": the right-to-left run inside a left-to-right line
  // starts and ends at both of its screen edges, so stepping across it may keep the offset
  // and change only which side it belongs to.
  dudo_veru::TextEdit e{std::string_view("ab \xD7\x90 cd")};
  e.line_mode = LineMode::Multi;
  e.set_caret(0);
  struct Seen {
    std::size_t caret;
    bool upstream;
    double x;
  };
  std::vector<Seen> seen;
  const auto x_of = [&] { return layouts.flow_of(e)->caret(e.caret, e.upstream, 0).x0; };
  seen.push_back({e.caret, e.upstream, x_of()});
  for (int i = 0; i < 12 && seen.back().caret < e.text.size(); ++i) {
    edit_test::run(e, edit_test::steps("Right"), &layouts);
    seen.push_back({e.caret, e.upstream, x_of()});
  }
  ASSERT_EQ(seen.back().caret, e.text.size());
  bool affinity_only = false;
  for (std::size_t i = 1; i < seen.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "step " << i << " to " << seen[i].caret << (seen[i].upstream ? " up" : ""));
    EXPECT_GT(seen[i].x, seen[i - 1].x + 0.5);  // always further right on screen
    if (seen[i].caret == seen[i - 1].caret) {
      EXPECT_NE(seen[i].upstream, seen[i - 1].upstream);
      affinity_only = true;
    }
  }
  std::string walk;
  for (const Seen& v : seen) walk += std::to_string(v.caret) + (v.upstream ? "u" : "") + "@" + std::to_string(v.x) + " ";
  EXPECT_TRUE(affinity_only) << "no step kept its offset: " << walk;
}

TEST(KeyCommands, EditCommandAndControlBinding) {
  using edit_test::Key;
  struct Case {
    const char* name;
    const char* token;
    std::optional<char32_t> command;
    std::optional<char> binding;
  };
  const Case cmds[] = {
      {"cmd-z", "M-z", U'z', std::nullopt},
      {"cmd-shift-z", "M-S-z", U'z', std::nullopt},
      {"cmd-shift-b is blocked", "M-S-b", std::nullopt, std::nullopt},
      {"cmd-alt-c is blocked", "M-A-c", std::nullopt, std::nullopt},
      {"ctrl-A folds to a", "C-A", std::nullopt, 'a'},
      {"ctrl-shift-k", "C-S-k", std::nullopt, 'k'},
      {"ctrl-x is no binding", "C-x", std::nullopt, std::nullopt},
      {"ctrl-alt-a is no binding", "C-A-a", std::nullopt, std::nullopt},
  };
  for (const Case& c : cmds) {
    SCOPED_TRACE(c.name);
    const auto s = edit_test::steps(c.token);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].key->edit_command(), c.command);
    EXPECT_EQ(s[0].key->control_binding(), c.binding);
  }
  // The Linux commands: Ctrl chords on a typed letter, and the Insert and Delete chords.
  struct LinuxCase {
    const char* token;
    std::optional<char32_t> command;
  };
  const LinuxCase linux_cmds[] = {
      {"C-A", U'a'},         {"C-v", U'v'},          {"C-S-z", U'z'},        {"C-S-c", std::nullopt},
      {"C-A-c", std::nullopt}, {"M-c", std::nullopt}, {"C-M-c", std::nullopt}, {"C-Insert", U'c'},
      {"S-Insert", U'v'},    {"C-S-Insert", std::nullopt}, {"S-Delete", U'x'}, {"C-Delete", std::nullopt},
      {":c", std::nullopt},  {"C-:ab", std::nullopt}, {"C-:1", std::nullopt},
  };
  for (const LinuxCase& c : linux_cmds) {
    SCOPED_TRACE(c.token);
    const auto s = edit_test::steps(c.token);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].key->edit_command(dudo_veru::keys::Bindings::Linux), c.command);
  }
  dudo_veru::TextEdit e("x");
  const auto b = edit_test::steps("M-b")[0].key;
  EXPECT_FALSE(e.format_chord(*b));  // plain fields have no formatting
  e.rich = true;
  EXPECT_EQ(e.format_chord(*b), (dudo_veru::model::Mark{dudo_veru::model::Mark::Bold{}}));
  e.allowed_marks = 0b10;
  EXPECT_FALSE(e.format_chord(*b));
}

}  // namespace
