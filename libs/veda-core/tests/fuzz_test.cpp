// Mutated theme documents and prefs files fail with a message or read as finite numbers; the
// same check is the libFuzzer program theme_fuzz.
#include "fuzz_check.hpp"
#include "support/mutate.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

const std::string_view THEME_SEEDS[] = {
    R"({"name": "t", "palette": {"ink": "#102030", "a": "#ff000080"}, "light": {"text": "ink", "raw": "#abc"},
        "dark": {"text": "#fff", "tint": "a"}, "blend": {"mode": "srgb", "over": "text"},
        "numbers": {"radius": 6, "neg": -2, "half": 0.5, "big": 3.4e38}})",
    R"({"light": {"x": "#12345678"}, "numbers": {"n": 1e-40, "m": -0.0}})",
    R"({"width": 240, "align": 1.5, "flag": true, "name": "x", "nested": {"a": [1, 2]}})",
};
const std::string_view THEME_TOKENS[] = {"{", "}", "[", "]", ",", ":", "\"", "\\u0000", "1e39", "-1e39", "1e308",
                                         "3.4028235677973366e38", "18446744073709551615", "-0", "\"#fff\"",
                                         "\"srgb\"", "\"numbers\"", "\"light\"", "\"dark\"", "null", "true", "\xff"};

TEST(ThemeFuzz, MutatedDocumentsFailOrHoldFiniteNumbers) {
  std::mt19937 rng(5607);
  int accepted = 0;
  // Each input saves a prefs file with a sync, the most of a case's time.
  for (int i = 0; i < 800; ++i) {
    const std::string text = test_support::mutate(std::string(THEME_SEEDS[i % std::size(THEME_SEEDS)]), THEME_TOKENS, rng);
    auto result = zevo_zovi_fuzz::check(text);
    ASSERT_TRUE(result) << result.error() << "\n" << text;
    accepted += *result;
  }
  EXPECT_GT(accepted, 60);
}

}  // namespace
