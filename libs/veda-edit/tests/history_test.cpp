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

// A long paste's undo step keeps its text in the model's own chunks, with only what
// differs from the selection it replaced; undo and redo hand the chunks back and forth, and
// a later edit on either side leaves the other's text as it was.
TEST(History, ALongPasteSharesTheModelsChunks) {
  std::string big;
  for (int i = 0; big.size() < 100000; ++i) big += i % 5 ? "tile " : "\xC3\xA9t\xC3\xA9 ";
  struct Case {
    const char* name;
    std::string text;
    std::size_t start, end;
    std::string pasted;
    std::size_t at;
    std::string removed, inserted;
  };
  const Case cases[] = {
      {"into an empty field", "", 0, 0, big, 0, "", big},
      {"between two letters", "ab", 1, 1, big, 1, "", big},
      {"over a selection with the same ends", "<XY>", 1, 3, "X" + big + "Y", 2, "", big},
      {"over a selection, a character in common only by its lead byte", "<\xC3\xA8>", 1, 3, "\xC3\xA9" + big, 1,
       "\xC3\xA8", "\xC3\xA9" + big},
      {"over a long selection", big, 0, big.size(), big + "x", big.size(), "", "x"},
  };
  // Whether two positions read the same bytes in memory, not only equal ones.
  const auto same_bytes = [](const dudo_veru::TextStore& x, std::size_t px, const dudo_veru::TextStore& y,
                             std::size_t py) {
    std::size_t sx = 0, sy = 0;
    const char* bx = x.chunk_at(px, sx).data() + (px - sx);
    return bx == y.chunk_at(py, sy).data() + (py - sy);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextEdit e{std::string_view(c.text)};
    e.line_mode = dudo_veru::LineMode::Single;
    e.set_selection(c.start, c.end);
    e.paste(c.pasted);
    std::string pasted = c.text;
    pasted.replace(c.start, c.end - c.start, c.pasted);
    ASSERT_EQ(e.text.view(), pasted);
    ASSERT_EQ(e.history->undo.size(), 1u);
    const auto& step = e.history->undo.back();
    EXPECT_EQ(step.at, c.at);
    EXPECT_EQ(step.removed->view(), c.removed);
    EXPECT_EQ(step.inserted->view(), c.inserted);
    if (c.inserted.size() < 4 * dudo_veru::TextStore::LEAF) continue;
    const std::size_t mid = c.inserted.size() / 2;
    ASSERT_NE(step.inserted->store(), nullptr);
    EXPECT_TRUE(same_bytes(*step.inserted->store(), mid, e.text, c.at + mid));
    // Typing into the pasted text copies the chunk it writes to, not the step's text.
    e.set_caret(c.at + mid);
    e.insert("Z");
    std::string typed = pasted;
    typed.insert(c.at + mid, "Z");
    EXPECT_EQ(e.text.view(), typed);
    EXPECT_EQ(e.history->undo.front().inserted->view(), c.inserted);
    e.undo();
    e.undo();
    EXPECT_EQ(e.text.view(), c.text);
    EXPECT_EQ(e.caret, c.end);
    e.redo();
    EXPECT_EQ(e.text.view(), pasted);
    ASSERT_NE(e.history->undo.back().inserted->store(), nullptr);
    EXPECT_TRUE(same_bytes(*e.history->undo.back().inserted->store(), mid, e.text, c.at + mid));
    e.redo();
    EXPECT_EQ(e.text.view(), typed);
    // Undone again, the redo steps still hold the texts they gave back.
    e.undo();
    e.undo();
    EXPECT_EQ(e.text.view(), c.text);
    e.redo();
    e.redo();
    EXPECT_EQ(e.text.view(), typed);
  }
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
