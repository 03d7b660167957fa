// Keys named as each desktop names them: macOS's symbols written as one run, the Linux
// desktop's words joined with "+".
#include <platform/key_names.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace names = platform::key_names;
using names::Style;

TEST(KeyNames, ChordsAndCaptionsInBothStyles) {
  struct Case {
    std::vector<std::string> caps;
    const char* symbols;
    const char* words;
  };
  const Case chords[] = {
      {{"⌥", "⇥"}, "⌥⇥", "Alt+Tab"},
      {{"⌃", "⌥", "⌘", "H"}, "⌃⌥⌘H", "Ctrl+Alt+Super+H"},
      {{"⇧", "⌘", "⌫"}, "⇧⌘⌫", "Shift+Super+Backspace"},
      {{"⌥", "↩"}, "⌥↩", "Alt+Enter"},
      {{"⌥", "1…9, 0"}, "⌥1…9, 0", "Alt+1…9, 0"},
      {{"esc"}, "esc", "Esc"},
      {{"Space"}, "Space", "Space"},
      {{}, "", ""},
  };
  for (const Case& c : chords) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(names::chord(c.caps, Style::Symbols), c.symbols);
    EXPECT_EQ(names::chord(c.caps, Style::Words), c.words);
  }
  EXPECT_EQ(names::modifiers(true, true, false, true, Style::Words), "Ctrl+Alt+Super");
  EXPECT_EQ(names::modifiers(false, true, true, false, Style::Symbols), "⌥⇧");
  const Case captions[] = {
      {{}, "Hide a window with ⌥⇧\\ and bring it back with ⌥\\", "Hide a window with Alt+Shift+\\ and bring it back with Alt+\\"},
      {{}, "⌥H/J/K/L goes to the bordering tile", "Alt+H/J/K/L goes to the bordering tile"},
      {{}, "⇧ alone isn't enough: add ⌥, ⌃ or ⌘", "Shift alone isn't enough: add Alt, Ctrl or Super"},
      {{}, "Moves add ⇧", "Moves add Shift"},
      {{}, "no keys here", "no keys here"},
  };
  for (const Case& c : captions) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(names::caption(c.symbols, Style::Symbols), c.symbols);
    EXPECT_EQ(names::caption(c.symbols, Style::Words), c.words);
  }
}

TEST(KeyNames, TheProcessStyleIsTheSymbolsUntilTold) {
  EXPECT_EQ(names::style(), Style::Symbols);
  EXPECT_EQ(names::modifier(names::Modifier::Option), "⌥");
  names::use(Style::Words);
  EXPECT_EQ(names::modifier(names::Modifier::Option), "Alt");
  EXPECT_EQ(names::key("⌦"), "Delete");
  EXPECT_EQ(names::key("F5"), "F5");
  names::use(Style::Symbols);
  EXPECT_EQ(names::key("⌦"), "⌦");
}

}  // namespace
