#include <rivi_rodu/direction.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using rivi_rodu::direction::Direction;

TEST(FirstStrongChar, Table) {
  struct Case {
    const char* name;
    std::string text;
    bool past_separators;
    std::optional<Direction> expected;
  };
  const std::string hebrew = "\xD7\x90";
  const std::string arabic = "\xD8\xB3";
  const std::string rli = "\xE2\x81\xA7", fsi = "\xE2\x81\xA8", pdi = "\xE2\x81\xA9";
  const Case cases[] = {
      {"latin", "abc", false, Direction::LeftToRight},
      {"hebrew (R)", hebrew, false, Direction::RightToLeft},
      {"arabic (AL)", arabic, false, Direction::RightToLeft},
      {"digits and punctuation", "12.5 + 3!", false, std::nullopt},
      {"empty", "", false, std::nullopt},
      {"digits before hebrew", "42 " + hebrew, false, Direction::RightToLeft},
      {"latin letters inside an isolate", rli + "abc" + pdi + " " + hebrew, false, Direction::RightToLeft},
      {"nested isolates", rli + fsi + "a" + pdi + "b" + pdi + hebrew, false, Direction::RightToLeft},
      {"unmatched pop stays at depth 0", pdi + "a", false, Direction::LeftToRight},
      {"line feed first", "\n" + hebrew, false, std::nullopt},
      {"line feed first, past separators", "\n" + hebrew, true, Direction::RightToLeft},
      {"separator inside an isolate goes on", rli + "\n" + pdi + "a", false, Direction::LeftToRight},
      {"separator resets the depth", rli + "a\n" + hebrew, true, Direction::RightToLeft},
      {"malformed bytes are neutral", std::string("\xFF\xFE") + "a", false, Direction::LeftToRight},
      {"ASCII digits, then an isolate", "1 " + rli + "a" + pdi + hebrew, false, Direction::RightToLeft},
      {"ASCII punctuation, then hebrew", "[@`{" + hebrew, false, Direction::RightToLeft},
      {"capital letter", "9Z", false, Direction::LeftToRight},
      {"carriage return stops", "\ra", false, std::nullopt},
      {"record separator stops", "1\x1E" "a", false, std::nullopt},
      {"past an ASCII separator", "12\n" + hebrew, true, Direction::RightToLeft},
      {"unit separator is no separator", "\x1F" "a", false, Direction::LeftToRight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rivi_rodu::direction::first_strong_char(c.text, c.past_separators), c.expected);
    if (!c.past_separators) {
      EXPECT_EQ(Direction::of(c.text), c.expected);
    }
  }
}

TEST(FirstStrongChar, DirectionIsOneByteAndSwitchable) {
  static_assert(sizeof(Direction) == 1);
  Direction d = Direction::RightToLeft;
  EXPECT_TRUE(d.is_rtl());
  EXPECT_EQ(static_cast<int>(d), 1);
  switch (d) {
    case Direction::LeftToRight: FAIL(); break;
    case Direction::RightToLeft: break;
  }
  const rivi_rodu::direction::Flow f = d;
  EXPECT_EQ(f, Direction::RightToLeft);
}

}  // namespace
