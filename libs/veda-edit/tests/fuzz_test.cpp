// Random documents through HTML and back come back whole; the same check is the libFuzzer
// program html_round_trip_fuzz.
#include "fuzz_check.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(HtmlRoundTripFuzz, RandomDocumentsComeBackWhole) {
  std::mt19937 rng(2611);
  for (int i = 0; i < 3000; ++i) {
    std::string bytes(std::uniform_int_distribution<std::size_t>(0, 64)(rng), '\0');
    for (auto& b : bytes) b = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
    const auto result = dudo_veru_fuzz::check(bytes);
    ASSERT_TRUE(result) << result.error() << " (input " << i << ")";
  }
}

}  // namespace
