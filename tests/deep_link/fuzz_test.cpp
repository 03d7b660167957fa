// Mutated links never crash the parser, and what parses has a canonical form that parses
// back to the same link.
#include <velloran/deep_link.hpp>

#include "deep_link/fuzz_check.hpp"
#include "support/mutate.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

using velloran::deep_link::parse_url;

const std::string_view SEEDS[] = {
    "velloran://settings/layout/gaps", "velloran://settings", "velloran://features/app-rules",
    "velloran://labs/playground",      "velloran://labs",     "velloran://other/a/b",
    "layout/gaps",                     "settings/rules",      "VELLORAN://Settings/Layout",
};
const std::string_view TOKENS[] = {"/", "//", ":", "?", "#", "%2F", "%", "-", "_", ".", "..", " ",
                                   "é", "\xff", "settings", "labs", "features", "velloran://"};

TEST(DeepLinkFuzz, MutatedLinksParseToACanonicalFormOrFail) {
  std::mt19937 rng(1215);
  int parsed = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    const std::string text = test_support::mutate(std::string(SEEDS[i % std::size(SEEDS)]), TOKENS, rng);
    auto result = deep_link_fuzz::check(text);
    ASSERT_TRUE(result) << result.error() << "\n" << text;
    parsed += *result;
  }
  EXPECT_GT(parsed, 1000);
}

// The length limit counts bytes of the whole link, up to and including the limit.
TEST(DeepLinkFuzz, LengthLimitIsTheWholeLink) {
  using velloran::deep_link::DeepLinkError;
  using velloran::deep_link::MAX_URL_BYTES;
  const std::string head = "velloran://settings/layout";
  for (std::size_t size : {MAX_URL_BYTES, MAX_URL_BYTES + 1, 5 * MAX_URL_BYTES}) {
    SCOPED_TRACE(size);
    const std::string text = head + "?" + std::string(size - head.size() - 1, 'a');
    auto link = parse_url(text);
    if (size <= MAX_URL_BYTES) {
      EXPECT_TRUE(link || link.error() != DeepLinkError::TooLong);
    } else {
      ASSERT_FALSE(link);
      EXPECT_EQ(link.error(), DeepLinkError::TooLong);
    }
  }
}

}  // namespace
