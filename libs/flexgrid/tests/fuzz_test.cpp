// Random trees with bad values: no crash, no undefined behaviour, finite boxes.
// FLEXGRID_FUZZ_SECONDS runs longer by hand (the default is about two seconds).
#include <chrono>
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "fuzz_check.hpp"
#include "random_tree.hpp"

#include <random>
#include <string>

namespace flexgrid::testing {
namespace {

bool finite(const Layout& l) {
  const float v[] = {l.location.x, l.location.y, l.size.width, l.size.height, l.content_size.width,
                     l.content_size.height, l.padding.left, l.padding.top, l.border.left, l.margin.left,
                     l.margin.top, l.scrollbar_size.width};
  for (float f : v)
    if (!std::isfinite(f)) return false;
  return l.size.width >= 0 && l.size.height >= 0;
}

TEST(Fuzz, RandomTreesWithBadValuesGiveFiniteBoxes) {
  double seconds = 2.0;
  if (const char* env = std::getenv("FLEXGRID_FUZZ_SECONDS")) seconds = std::atof(env);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  unsigned seed = 1;
  for (; std::chrono::steady_clock::now() < until; ++seed) {
    RandomTrees gen(seed, true);
    OwnedTree t;
    int budget = 60;
    NodeId root = gen.build(t, 5, budget);
    Size<AvailableSpace> space = gen.space();
    t.compute(root, space);
    for (NodeId i = 0; i < t.size(); ++i) ASSERT_TRUE(finite(t.layout(i))) << "seed " << seed << " node " << i;
    // A changed leaf and a warm solve stay finite too.
    t.mark_dirty(static_cast<NodeId>(gen.pick(static_cast<int>(t.size()))));
    t.compute(root, space);
    for (NodeId i = 0; i < t.size(); ++i) ASSERT_TRUE(finite(t.layout(i))) << "seed " << seed << " node " << i;
  }
  EXPECT_GT(seed, 10u);
}

// The libFuzzer program's check (fuzz/flexgrid_fuzz.cpp) over random byte strings: trees solved,
// changed in one node and solved again agree bit for bit incrementally, afresh and uncached.
TEST(Fuzz, ChangedTreesSolveTheSameIncrementallyAfreshAndUncached) {
  std::mt19937 rng(5404);
  for (int i = 0; i < 400; ++i) {
    std::string data(static_cast<std::size_t>(rng() % 600), '\0');
    for (char& c : data) c = static_cast<char>(rng());
    auto result = flexgrid_fuzz::check(data);
    ASSERT_TRUE(result) << "input " << i << ": " << result.error();
  }
}

}  // namespace
}  // namespace flexgrid::testing
