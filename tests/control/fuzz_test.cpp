// Mutated request lines never crash the parser: each gives a command or a message.
#include "control/fuzz_check.hpp"
#include "support/mutate.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

const std::string_view SEEDS[] = {
    "status", "debug", "settings", "open layout/gaps", "open velloran://settings/rules?x", "switch 3",
    "switch next", "back-and-forth", "move-workspace  LG  Ultra Fine ", "move 4 --follow", "move prev --follow",
    "move-tab --follow 10", "move-app com.Example.App z", "focus left", "move-direction up", "resize width 300",
    "resize grow", "scratchpad toggle", "pause", "quit",
};
const std::string_view TOKENS[] = {" ",  "\t", "--follow", "next", "prev", "-", "0",   "99999999999999999999",
                                   "Z",  "é",  "\xff",     "\n",     "%", "://", "velloran://"};

TEST(ControlFuzz, MutatedLinesGiveACommandOrAMessage) {
  std::mt19937 rng(20261215);
  int parsed = 0;
  for (int i = 0; i < 2'000'000; ++i) {
    const std::string line = test_support::mutate(std::string(SEEDS[i % std::size(SEEDS)]), TOKENS, rng);
    auto result = control_fuzz::check(line);
    ASSERT_TRUE(result) << result.error() << "\n" << line;
    parsed += *result;
  }
  EXPECT_GT(parsed, 1000);
}

}  // namespace
