// Binding chords in the [shortcuts] table, compared by chord, with built-in chords switched
// off by "none".
#include <velloran_agent/rules/doc.hpp>
#include <velloran_agent/rules/shortcuts.hpp>

#include <gtest/gtest.h>

#include "support/doc_fixture.hpp"

namespace {

using agent_test::run_cases;
using velloran::shortcuts::Chord;
using velloran::shortcuts::Modifiers;
using velloran_agent::rules::Doc;

Chord chord(const char* text) {
  auto c = velloran::shortcuts::parse_chord(text);
  EXPECT_TRUE(c.has_value()) << text;
  return c.value();
}

TEST(Shortcuts, RecordingAndClearingAChord) {
  run_cases({
      {"new binding switches the default off", "version = 1\n",
       [](Doc& d) { d.set_shortcut("focus left", chord("alt+h"), chord("alt+shift+h")); },
       "version = 1\n\n[shortcuts.bindings]\n\"alt+shift+h\" = \"focus left\"\n\"alt+h\" = \"none\"\n"},
      {"back to the default chord", "[shortcuts.bindings]\n\"alt+shift+h\" = \"focus left\"\n\"alt+h\" = \"none\"\n",
       [](Doc& d) { d.set_shortcut("focus left", chord("alt+h"), chord("alt+h")); },
       "[shortcuts.bindings]\n\"alt+shift+h\" = \"none\"\n"},
      {"clearing adds none", "version = 1\n",
       [](Doc& d) { d.set_shortcut("focus left", chord("alt+h"), std::nullopt); },
       "version = 1\n\n[shortcuts.bindings]\n\"alt+h\" = \"none\"\n"},
      {"a chord held by another command moves in place",
       "[shortcuts.bindings]\n# mine\n\"cmd+alt+p\" = \"float\" # keep\n\"ctrl+alt+x\" = \"pin\"\n",
       [](Doc& d) { d.set_shortcut("back-and-forth", std::nullopt, chord("cmd+alt+p")); },
       "[shortcuts.bindings]\n# mine\n\"cmd+alt+p\" = \"back-and-forth\" # keep\n\"ctrl+alt+x\" = \"pin\"\n"},
      {"written in canonical modifier order", "version = 1\n",
       [](Doc& d) { d.set_shortcut("back-and-forth", std::nullopt, chord("cmd+alt+p")); },
       "version = 1\n\n[shortcuts.bindings]\n\"alt+cmd+p\" = \"back-and-forth\"\n"},
      {"a detached comment waits for the added key",
       "[shortcuts.bindings]\n# group\n\n\"ctrl+alt+y\" = \"fullscreen\"\n",
       [](Doc& d) { d.set_shortcut("fullscreen", std::nullopt, chord("ctrl+alt+z")); },
       "[shortcuts.bindings]\n# group\n\n\"ctrl+alt+z\" = \"fullscreen\"\n"},
      {"a detached comment with no key added goes after the table",
       "[shortcuts.bindings]\n# group\n\n\"ctrl+alt+y\" = \"fullscreen\"\n\n[labs]\nactivity = true\n",
       [](Doc& d) { d.set_shortcut("fullscreen", std::nullopt, std::nullopt); },
       "# group\n\n[labs]\nactivity = true\n"},
      {"keys that are not chords go only for this command",
       "[shortcuts.bindings]\n\"bogus\" = \"layout\"\n\"junk\" = \"balance\"\n",
       [](Doc& d) { d.set_shortcut("layout", std::nullopt, chord("ctrl+alt+l")); },
       "[shortcuts.bindings]\n\"junk\" = \"balance\"\n\"ctrl+alt+l\" = \"layout\"\n"},
      {"an unknown command changes nothing", "version = 1\n",
       [](Doc& d) { d.set_shortcut("dance", std::nullopt, chord("ctrl+alt+l")); }, "version = 1\n"},
      {"an inline table becomes a standard one", "shortcuts = { defaults = false }\n",
       [](Doc& d) { d.set_shortcut("layout", std::nullopt, chord("ctrl+alt+l")); },
       "[shortcuts]\ndefaults = false\n\n[shortcuts.bindings]\n\"ctrl+alt+l\" = \"layout\"\n"},
  });
}

TEST(Shortcuts, BaseModifierMovesTheSwitchedOffChords) {
  const Modifiers ctrl_alt{.ctrl = true, .alt = true};
  run_cases({
      {"none keys move", "version = 1\n\n[shortcuts.bindings]\n\"alt+h\" = \"none\"\n",
       [&](Doc& d) { d.set_shortcut_modifier(ctrl_alt); },
       "version = 1\n\n[shortcuts]\nmodifier = \"ctrl+alt\"\n\n[shortcuts.bindings]\n\"ctrl+alt+h\" = \"none\"\n"},
      {"a built-in chord given away stays", "version = 1\n\n[shortcuts.bindings]\n\"alt+j\" = \"float\"\n",
       [&](Doc& d) { d.set_shortcut_modifier(ctrl_alt); },
       "version = 1\n\n[shortcuts]\nmodifier = \"ctrl+alt\"\n\n[shortcuts.bindings]\n\"alt+j\" = \"float\"\n\"ctrl+alt+j\" = \"none\"\n"},
      {"option alone again tidies everything", "version = 1\n\n[shortcuts]\nmodifier = \"ctrl+alt\"\n",
       [](Doc& d) { d.set_shortcut_modifier(Modifiers{.alt = true}); }, "version = 1\n"},
      {"the modifier in force changes nothing", "version = 1\n[shortcuts]\nmodifier = \"ctrl+alt\" # mine\n",
       [&](Doc& d) { d.set_shortcut_modifier(ctrl_alt); }, "version = 1\n[shortcuts]\nmodifier = \"ctrl+alt\" # mine\n"},
      {"without defaults only the modifier",
       "version = 1\n[shortcuts]\ndefaults = false\n\n[shortcuts.bindings]\n\"alt+h\" = \"none\"\n\"alt+x\" = \"layout\"\n",
       [&](Doc& d) { d.set_shortcut_modifier(ctrl_alt); },
       "version = 1\n[shortcuts]\ndefaults = false\nmodifier = \"ctrl+alt\"\n\n[shortcuts.bindings]\n\"alt+h\" = \"none\"\n"
       "\"alt+x\" = \"layout\"\n"},
      {"reset", "version = 1\n\n[shortcuts]\nmodifier = \"ctrl+alt\"\n\n[shortcuts.bindings]\n\"alt+h\" = \"none\"\n",
       [](Doc& d) { d.reset_shortcuts(); }, "version = 1\n"},
  });
}

TEST(Shortcuts, AKeyWithADotStaysOneQuotedKey) {
  Doc d = agent_test::doc_of("version = 1\n");
  d.set_shortcut("layout", std::nullopt, chord("alt+."));
  EXPECT_NE(d.text().find("\"alt+.\" = \"layout\""), std::string::npos) << d.text();
  Doc back = Doc::parse(d.text());
  ASSERT_FALSE(back.error.has_value()) << *back.error;
  ASSERT_EQ(back.shortcuts().bindings.size(), 1u);
  EXPECT_EQ(back.shortcuts().bindings[0].chord, chord("alt+."));
}

TEST(Shortcuts, ShortcutsInForceFallBackWhenTheTextIsRejected) {
  Doc d = agent_test::doc_of("version = 1\n[shortcuts]\nmodifier = \"ctrl+alt\"\n");
  EXPECT_EQ(d.shortcuts().modifier, (Modifiers{.ctrl = true, .alt = true}));
  Doc bad = agent_test::doc_of("version = 7\n[shortcuts]\nmodifier = \"ctrl+alt\"\n");
  EXPECT_EQ(bad.shortcuts(), velloran::shortcuts::Shortcuts{});
}

TEST(Shortcuts, ShortcutsInForceAreEachDocumentsOwnAfterEveryChange) {
  // Two documents read in turn, then one edited in several ways: each answer is its text's.
  const Modifiers ctrl_alt{.ctrl = true, .alt = true};
  const Modifiers alt{.alt = true};
  const Modifiers hyper{.cmd = true, .ctrl = true, .alt = true};
  Doc a = agent_test::doc_of("version = 1\n[shortcuts]\nmodifier = \"ctrl+alt\"\n");
  const Doc b = agent_test::doc_of("version = 1\n[shortcuts]\nmodifier = \"alt\"\n");
  EXPECT_EQ(a.shortcuts().modifier, ctrl_alt);
  EXPECT_EQ(b.shortcuts().modifier, alt);
  EXPECT_EQ(a.shortcuts().modifier, ctrl_alt);
  a.set_shortcut_modifier(hyper);
  EXPECT_EQ(a.shortcuts().modifier, hyper);
  a.set_shortcut("float", std::nullopt, chord("cmd+alt+p"));
  ASSERT_EQ(a.shortcuts().bindings.size(), 1u);
  EXPECT_EQ(a.shortcuts().bindings[0].chord, chord("cmd+alt+p"));
  EXPECT_EQ(b.shortcuts().modifier, alt);
  EXPECT_TRUE(b.shortcuts().bindings.empty());
  // A text the engine rejects reads as the built-in set, after a good reading of the same doc.
  a.doc.root().entry("version") = tomledit::Item(tomledit::Value(7));
  EXPECT_EQ(a.shortcuts(), velloran::shortcuts::Shortcuts{}) << a.text();
}

}  // namespace
