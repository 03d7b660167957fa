#include "scenario.hpp"

#include <dudo_veru/text_edit.hpp>

#include <gtest/gtest.h>

namespace {

using dudo_veru::TextEdit;
using dudo_veru::history::EditKind;

TEST(History, StepsByKeys) {
  struct Case {
    const char* name;
    const char* text;
    std::size_t caret;
    bool rich;
    const char* keys;
    std::size_t steps;
  };
  const Case cases[] = {
      {"plain typing is one step", "", 0, false, ":a :b :c", 1},
      {"rich typing into an empty text is two", "", 0, true, ":a :b :c", 2},
      {"three Backspaces merge", "abcd", 4, false, "Backspace Backspace Backspace", 1},
      {"a word deletion and Backspaces are one step", "one two three", 13, false, "A-Backspace Backspace Backspace", 1},
      {"Backspace after typing starts a step", "", 0, false, ":a :b Backspace", 2},
      {"typing after Backspace joins it", "abc", 3, false, "Backspace :x :y", 1},
      {"an arrow between typing splits it", "", 0, false, ":a Left :b", 2},
      {"typing over a selection starts a step, later keys join it", "abc", 3, false, ":x S-Left :y :z", 2},
      {"Cmd+V pastes nothing itself but ends the run", "", 0, false, ":a M-v :b", 2},
      {"only the selection changing records nothing", "abc", 3, false, "Left S-Left Home", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextEdit e{std::string_view(c.text)};
    e.rich = c.rich;
    e.set_caret(c.caret);
    edit_test::run(e, edit_test::steps(c.keys), nullptr);
    EXPECT_EQ(e.history->undo.size(), c.steps);
  }
  TextEdit e;
  edit_test::run(e, edit_test::steps(":a :b :c"), nullptr);
  e.undo();
  EXPECT_EQ(e.text.view(), "");
  e.redo();
  EXPECT_EQ(e.text.view(), "abc");
  EXPECT_EQ(e.caret, 3u);

  TextEdit p;
  edit_test::run(p, edit_test::steps(":a"), nullptr);
  p.paste("xy");
  edit_test::run(p, edit_test::steps(":b"), nullptr);
  EXPECT_EQ(p.history->undo.size(), 3u);
  p.break_history_group();
  edit_test::run(p, edit_test::steps(":c"), nullptr);
  EXPECT_EQ(p.history->undo.size(), 4u);
}

TEST(History, LimitsAndConsistency) {
  TextEdit e;
  for (int i = 0; i < 129; ++i) {
    e.break_history_group();
    e.replace(e.text.size(), e.text.size(), "x", EditKind::Type);
  }
  EXPECT_EQ(e.history->undo.size(), 128u);
  for (int i = 0; i < 200; ++i) e.undo();
  EXPECT_EQ(e.text.view(), "x");  // the oldest step is gone

  TextEdit big;
  big.insert(std::string(1048576 + 10, 'b'));
  EXPECT_EQ(big.history->undo.size(), 1u);  // alone, it stays
  big.insert("c");
  EXPECT_EQ(big.history->undo.size(), 1u);  // together they are over the limit
  EXPECT_EQ(big.history->undo.back().inserted->view(), "c");

  TextEdit redo;
  redo.insert("a");
  redo.insert("b");
  redo.undo();
  redo.insert("c");
  EXPECT_TRUE(redo.history->redo.empty());

  TextEdit behind("abc");
  behind.insert("d");
  behind.text.assign("changed");  // behind the history's back
  behind.undo();
  EXPECT_EQ(behind.text.view(), "changed");
  EXPECT_TRUE(behind.history->undo.empty());

  TextEdit secret("pw");
  secret.set_secure(true);
  secret.insert("x");
  EXPECT_TRUE(secret.history->undo.empty());
  secret.undo();
  EXPECT_EQ(secret.text.view(), "pwx");
}

TEST(History, SharedCopiesAndWeakHandles) {
  TextEdit a("base");
  const TextEdit b = a;
  EXPECT_EQ(a.history, b.history);
  a.insert("!");
  EXPECT_NE(a.history, b.history);  // the writer made its own
  EXPECT_TRUE(b.history->undo.empty());
  EXPECT_EQ(a.history->undo.size(), 1u);

  TextEdit c("x");
  const auto handle = c.weak_history();
  EXPECT_TRUE(c.matches_history(handle));
  c.insert("y");  // a write moves the history on
  EXPECT_FALSE(c.matches_history(handle));
  EXPECT_EQ(c.history->undo.size(), 1u);
  const auto again = c.weak_history();
  c.set_caret(0);  // no write: still the same allocation
  EXPECT_TRUE(c.matches_history(again));
}

TEST(History, JoinAndWindow) {
  dudo_veru::history::Intermediate mid{"abXYef", 2, "cd", 2};  // the text before was "abcdef"
  EXPECT_EQ(mid.size(), 6u);
  EXPECT_EQ(mid.window(1, 5).view(), "bcde");
  EXPECT_EQ(mid.window(0, 6).view(), "abcdef");
}

}  // namespace
