// Random runs of updates leave a tree every walk gets through; the same check is the
// libFuzzer program axtree_fuzz.
#include "deadline.hpp"
#include "fuzz_check.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(AxtreeFuzz, RandomUpdatesLeaveATreeEveryWalkGetsThrough) {
  std::mt19937 rng(1103);
  for (int i = 0; i < 2000; ++i) {
    std::string bytes(std::uniform_int_distribution<std::size_t>(0, 160)(rng), '\0');
    for (auto& b : bytes) b = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
    const axtree_test::Deadline deadline;
    const auto result = axtree_fuzz::check(bytes);
    ASSERT_TRUE(result) << result.error() << " (input " << i << ")";
  }
}

}  // namespace
