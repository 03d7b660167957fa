#include <gtest/gtest.h>
#include <velloran/shortcuts.hpp>

#include <fmt/format.h>
#include "chord.hpp"

namespace {

using namespace velloran::shortcuts;
using velloran::navigation::Direction;

using shortcuts_tests::chord;
Command command(std::string_view text) { return parse_command(text).value().value(); }
WorkspaceId ws(std::string_view text) { return WorkspaceId::parse(text).value(); }

constexpr Modifiers ALT{.alt = true};

TEST(Chord, ParsesAndWritesBack) {
  struct Case {
    std::string_view text;
    std::string_view source;  // canonical text, or the error
    bool ok = true;
  };
  const Case cases[] = {
      {"Cmd + Shift + H", "shift+cmd+h"},
      {"alt++", "alt++"},
      {"alt+ +", "alt++"},
      {"Option+Command+Return", "alt+cmd+return"},
      {"alt+delete", "alt+backspace"},
      {"alt+enter", "alt+return"},
      {"alt+esc", "alt+escape"},
      {"alt+0", "alt+0"},
      {"alt+7", "alt+7"},
      {"alt+F12", "alt+f12"},
      {"alt+f05", "alt+f5"},
      {"alt+f", "alt+f"},
      {"control+opt+pagedown", "ctrl+alt+pagedown"},
      {"cmd+\u00c9", "cmd+\u00e9"},
      {"alt+\u3000h", "alt+h"},  // ideographic space is white space too
      {"alt+", "is missing a key", false},
      {"alt+ctrl+", "is missing a key", false},
      {"+", "needs at least one of alt, cmd, or ctrl", false},
      {"shift+a", "needs at least one of alt, cmd, or ctrl", false},
      {"shift+nosuchkey", "needs at least one of alt, cmd, or ctrl", false},
      {"h", "needs at least one of alt, cmd, or ctrl", false},
      {"alt+hyper+x", "unknown modifier \"hyper\"; expected alt, cmd, ctrl, or shift", false},
      {"alt+option+h", "modifier \"option\" appears twice", false},
      {"alt+f13", "unknown key \"f13\"", false},
      {"alt+f0", "unknown key \"f0\"", false},
      {"alt+pgup", "unknown key \"pgup\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_chord(c.text);
    if (c.ok) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(parsed->source(), c.source);
      EXPECT_EQ(parse_chord(parsed->source()).value(), *parsed);
    } else {
      ASSERT_FALSE(parsed.has_value()) << parsed->source();
      EXPECT_EQ(parsed.error(), c.source);
    }
  }
}

TEST(Chord, Keys) {
  EXPECT_EQ(chord("alt+0").key, ChordKey::number(10));
  EXPECT_EQ(chord("alt+1").key, ChordKey::number(1));
  EXPECT_EQ(chord("alt+F12").key, ChordKey::code(0x6F));
  EXPECT_EQ(chord("alt+f1").key, ChordKey::code(0x7A));
  EXPECT_EQ(chord("alt+f").key, ChordKey::character(U'f'));
  EXPECT_EQ(chord("alt++").key, ChordKey::character(U'+'));
  EXPECT_EQ(chord("ctrl+enter"), chord("ctrl+return"));
  EXPECT_EQ(chord("alt+h"), chord("option+H"));
  // An unnamed code still writes back and shows a cap.
  Chord odd{ALT, ChordKey::code(0x99)};
  EXPECT_EQ(odd.source(), "alt+153");
  EXPECT_EQ(odd.keycaps(), (std::vector<std::string>{"⌥", "#153"}));
}

TEST(Chord, Keycaps) {
  struct Case {
    std::string_view text;
    std::vector<std::string> caps;
  };
  const Case cases[] = {
      {"cmd+shift+h", {"⇧", "⌘", "H"}},
      {"ctrl+alt+shift+cmd+left", {"⌃", "⌥", "⇧", "⌘", "←"}},
      {"alt+F12", {"⌥", "F12"}},
      {"alt+0", {"⌥", "0"}},
      {"alt+space", {"⌥", "Space"}},
      {"alt+tab", {"⌥", "Tab"}},
      {"alt+esc", {"⌥", "esc"}},
      {"alt+return", {"⌥", "↩"}},
      {"alt+backspace", {"⌥", "⌫"}},
      {"alt+forwarddelete", {"⌥", "⌦"}},
      {"alt+home", {"⌥", "↖"}},
      {"alt+end", {"⌥", "↘"}},
      {"alt+pageup", {"⌥", "⇞"}},
      {"alt+pagedown", {"⌥", "⇟"}},
      {"alt+\u00df", {"⌥", "SS"}},  // full upper-casing may lengthen the cap
      {"alt+`", {"⌥", "`"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(chord(c.text).keycaps(), c.caps);
  }
}

TEST(Chord, CodeNames) {
  EXPECT_EQ(code_name(0x24), "return");
  EXPECT_EQ(code_name(0x33), "backspace");
  EXPECT_EQ(code_name(0x35), "escape");
  EXPECT_EQ(code_name(0x6F), "f12");
  EXPECT_EQ(code_name(0x7A), "f1");
  EXPECT_EQ(code_name(0x00), std::nullopt);
  for (std::size_t i = 0; i < FUNCTION_KEY_CODES.size(); ++i) {
    EXPECT_EQ(parse_chord(fmt::format("alt+f{}", i + 1)).value().key, ChordKey::code(FUNCTION_KEY_CODES[i]));
  }
  for (const auto& key : NAMED_KEYS) {
    for (auto name : key.names) {
      SCOPED_TRACE(name);
      EXPECT_EQ(chord(fmt::format("alt+{}", name)).key, ChordKey::code(key.code));
    }
  }
}

TEST(Modifier, Parses) {
  struct Case {
    std::string_view text;
    std::optional<Modifiers> modifiers;
    std::string_view error;
  };
  const Case cases[] = {
      {"alt", ALT, ""},
      {"ctrl+alt+cmd", Modifiers{.cmd = true, .ctrl = true, .alt = true}, ""},
      {"Control + Option", Modifiers{.ctrl = true, .alt = true}, ""},
      {"ctrl+shift", std::nullopt, "modifier \"ctrl+shift\" can't include shift; the built-in Move shortcuts add it"},
      {"shift", std::nullopt, "modifier \"shift\" needs at least one of alt, cmd, or ctrl"},
      {"", std::nullopt, "modifier \"\" needs at least one of alt, cmd, or ctrl"},
      {"hyper", std::nullopt, "modifier \"hyper\" unknown modifier \"hyper\"; expected alt, cmd, ctrl, or shift"},
      {"alt+alt", std::nullopt, "modifier \"alt+alt\" modifier \"alt\" appears twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_modifier(c.text);
    if (c.modifiers) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(*parsed, *c.modifiers);
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
}

TEST(Command, ParsesEveryForm) {
  struct Case {
    std::string_view text;
    Command command;
  };
  const Case cases[] = {
      {"switch 3", Command::Switch{ws("3")}},
      {"switch k", Command::Switch{ws("K")}},
      {"move 10", Command::Move{ws("10")}},
      {"move 3 --follow", Command::MoveFollow{ws("3")}},
      {"move --follow 3", Command::MoveFollow{ws("3")}},
      {"switch next", Command::SwitchStep{WorkspaceStep::Next}},
      {"switch prev", Command::SwitchStep{WorkspaceStep::Prev}},
      {"move next", Command::MoveStep{WorkspaceStep::Next}},
      {"move prev --follow", Command::MoveStepFollow{WorkspaceStep::Prev}},
      {"move --follow next", Command::MoveStepFollow{WorkspaceStep::Next}},
      {"move-tab B", Command::MoveTab{ws("B")}},
      {"move-tab --follow 4", Command::MoveTabFollow{ws("4")}},
      {"back-and-forth", Command::BackAndForth{}},
      {"move-workspace", Command::MoveWorkspace{{DisplayTarget::Next{}}}},
      {"  move-workspace   next  ", Command::MoveWorkspace{{DisplayTarget::Next{}}}},
      {"move-workspace prev", Command::MoveWorkspace{{DisplayTarget::Prev{}}}},
      {"move-workspace main", Command::MoveWorkspace{{DisplayTarget::Main{}}}},
      {"move-workspace secondary", Command::MoveWorkspace{{DisplayTarget::Secondary{}}}},
      {"move-workspace Main", Command::MoveWorkspace{{DisplayTarget::Named{"Main"}}}},
      {"move-workspace Studio  Display ", Command::MoveWorkspace{{DisplayTarget::Named{"Studio  Display"}}}},
      {"focus left", Command::Focus{Direction::Left}},
      {"focus next", Command::FocusNext{}},
      {"focus prev", Command::FocusPrev{}},
      {"move-direction up", Command::MoveDirection{Direction::Up}},
      {"layout", Command::Layout{}},
      {"fullscreen", Command::Fullscreen{}},
      {" float\t", Command::Float{}},
      {"pin", Command::Pin{}},
      {"resize grow", Command::Resize{true}},
      {"resize shrink", Command::Resize{false}},
      {"resize width 800", Command::ResizeTo{800, false}},
      {"resize height +600", Command::ResizeTo{600, true}},
      {"balance", Command::Balance{}},
      {"retile", Command::Retile{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_command(c.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    ASSERT_TRUE(parsed->has_value());
    EXPECT_EQ(**parsed, c.command);
  }
  EXPECT_EQ(parse_command(" none ").value(), std::nullopt);
}

TEST(Command, Refusals) {
  const std::string grammar(COMMAND_GRAMMAR);
  auto unknown = [&](std::string_view shown) { return fmt::format("unknown command {}; expected {}", shown, grammar); };
  struct Case {
    std::string_view text;
    std::string error;
  };
  const Case cases[] = {
      {"move-workspacex", unknown("\"move-workspacex\"")},
      {"move 3 --follow extra", unknown("\"move 3 --follow extra\"")},
      {"Switch 1", unknown("\"Switch 1\"")},
      {"  ", unknown("\"\"")},
      {"resize wider", unknown("\"resize wider\"")},
      {"move 3 4", unknown("\"move 3 4\"")},
      {"switch next --follow", unknown("\"switch next --follow\"")},
      {"focus", unknown("\"focus\"")},
      {"resize width 0", "resize width takes a size from 1 to 16384 points, got \"0\""},
      {"resize Width 10", "expected width or height, got \"Width\""},
      {"switch 11", "workspace must be 1 through 10 or A through Z, got 11"},
      {"move-tab !", "workspace must be 1 through 10 or A through Z, got '!'"},
      {"focus sideways", "invalid direction \"sideways\""},
      {"move-direction Left", "invalid direction \"Left\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_command(c.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), c.error);
  }
  EXPECT_EQ(grammar,
            "switch WORKSPACE|switch next|prev|move WORKSPACE [--follow]|move next|prev [--follow]|move-tab WORKSPACE "
            "[--follow]|back-and-forth|move-workspace [next|prev|DISPLAY]|focus DIR|focus next|focus prev|"
            "move-direction DIR|layout|fullscreen|float|pin|resize shrink|resize grow|resize width|height "
            "POINTS|balance|retile|none");
}

TEST(Command, Descriptions) {
  struct Case {
    std::string_view text;
    std::string_view description;
  };
  const Case cases[] = {
      {"switch 3", "switch workspace 3"},
      {"move c", "move window to workspace C"},
      {"move 10 --follow", "move window to workspace 10 and follow"},
      {"switch next", "switch to next workspace on display"},
      {"switch prev", "switch to previous workspace on display"},
      {"move next", "move window to next workspace on display"},
      {"move prev", "move window to previous workspace on display"},
      {"move next --follow", "move window to next workspace on display and follow"},
      {"move prev --follow", "move window to previous workspace on display and follow"},
      {"move-tab 2", "move tab to workspace 2"},
      {"move-tab 2 --follow", "move tab to workspace 2 and follow"},
      {"back-and-forth", "workspace back-and-forth"},
      {"move-workspace", "move workspace to next display"},
      {"move-workspace prev", "move workspace to previous display"},
      {"move-workspace main", "move workspace to display main"},
      {"move-workspace secondary", "move workspace to display secondary"},
      {"move-workspace Studio Display", "move workspace to display Studio Display"},
      {"focus down", "focus down"},
      {"focus next", "cycle workspace windows"},
      {"focus prev", "cycle workspace windows backward"},
      {"move-direction right", "move window right"},
      {"layout", "toggle layout"},
      {"fullscreen", "toggle fullscreen layout"},
      {"float", "toggle floating window"},
      {"pin", "toggle pinned window"},
      {"resize grow", "grow layout"},
      {"resize shrink", "shrink layout"},
      {"resize width 900", "resize focused window to 900 wide"},
      {"resize height 700", "resize focused window to 700 tall"},
      {"balance", "balance layout"},
      {"retile", "retile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(command(c.text).description(), c.description);
  }
}

TEST(BuiltIn, Chords) {
  const std::vector<WorkspaceId> enabled = {ws("1"), ws("B")};
  struct Case {
    std::string_view chord;
    bool built_in;
  };
  const Case cases[] = {
      {"alt+1", true},        {"alt+shift+0", true},  {"alt+shift+f", true},   {"alt+f", false},
      {"alt+shift+-", false}, {"alt+-", true},        {"alt+/", true},         {"alt+=", true},
      {"alt+shift+space", true}, {"alt+space", false}, {"alt+tab", true},      {"alt+shift+tab", true},
      {"alt+b", true},        {"alt+shift+b", true},  {"alt+c", false},        {"alt+h", true},
      {"alt+shift+l", true},  {"alt+`", true},        {"alt+shift+`", true},   {"ctrl+h", false},
      {"alt+ctrl+h", false},  {"alt+return", false},  {"alt+\\", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chord);
    EXPECT_EQ(is_built_in_chord(chord(c.chord), ALT, enabled), c.built_in);
  }
  EXPECT_FALSE(is_built_in_chord(chord("alt+b"), ALT, {}));
  const Modifiers ctrl_alt{.ctrl = true, .alt = true};
  EXPECT_TRUE(is_built_in_chord(chord("ctrl+alt+shift+1"), ctrl_alt, {}));
  EXPECT_FALSE(is_built_in_chord(chord("alt+1"), ctrl_alt, {}));
}

}  // namespace
