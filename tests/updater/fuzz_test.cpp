// Mutated download addresses never leave the release host and resolve to themselves.
#include "support/mutate.hpp"
#include "updater/fuzz_check.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

const std::string_view SEEDS[] = {
    "../files/velloran-0.4.0.zip", "/velloran/files/velloran-0.4.0.zip",
    "https://releases.test/velloran/files/velloran-0.4.0.zip", "velloran-0.4.0.zip", "./../files/./x.zip",
    "../..//", "a:/.//b",
};
const std::string_view TOKENS[] = {"/", "//", ".", "..", "../", "./", ":", "://", "https://", "https://releases.test/",
                                   "https://elsewhere.test/", "%2e", "?", "#", "\\", " ", "\xc2\xa0", "\xff", "files"};

TEST(ResolveUrlFuzz, MutatedReferencesStayOnTheHostAndResolveToThemselves) {
  std::mt19937 rng(9101);
  int resolved = 0;
  for (int i = 0; i < 50'000; ++i) {
    const std::string reference = test_support::mutate(std::string(SEEDS[i % std::size(SEEDS)]), TOKENS, rng);
    auto result = resolve_url_fuzz::check(reference);
    ASSERT_TRUE(result) << result.error() << "\n" << reference;
    resolved += *result;
  }
  EXPECT_GT(resolved, 2'500);
}

}  // namespace
