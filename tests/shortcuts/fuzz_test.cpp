// Random texts never crash the grammar; every chord that parses writes back to itself.
#include <gtest/gtest.h>

#include "shortcuts/fuzz_check.hpp"

#include <random>

namespace {

const std::string_view PIECES[] = {"alt", "ctrl", "cmd", "shift", "option", "Command", "+", "++", " ", "\t", "h",
                                   "0", "f1", "F12", "f05", "pagedown", "Enter", "esc", "é", "ß", "\xff", "\xe2\x80",
                                   "move", "--follow", "switch", "next", "prev", "resize", "width", "16384", "-1",
                                   "move-workspace", "focus", "left", "none", "\u3000", "\u00a0", "3", "Q"};

TEST(GrammarFuzz, RandomTexts) {
  std::mt19937 rng(4111);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  int chords = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string text;
    if (i % 2 == 0) {
      for (std::size_t n = pick(6); n > 0; --n) text += PIECES[pick(std::size(PIECES))];
    } else {  // shaped like a chord: modifiers, "+", a key
      for (std::size_t n = 1 + pick(3); n > 0; --n) text += std::string(PIECES[pick(6)]) + "+";
      text += PIECES[pick(std::size(PIECES))];
    }
    auto result = shortcuts_fuzz::check(text);
    ASSERT_TRUE(result) << result.error() << "\n" << text;
    chords += *result;
  }
  EXPECT_GT(chords, 100);
}

}  // namespace
