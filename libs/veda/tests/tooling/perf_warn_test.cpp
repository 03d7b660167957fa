// The over-budget commit line, the budget variable and the run-queue verdict.
#include <veda/runtime/perf_warn.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

namespace pw = veda::tooling::perf_warn;

TEST(CommitBudgetLine, NamesTheLargestShareAndTheHeldBackLines) {
  pw::budget::Phases p{};
  p[pw::budget::VIEW] = 1;
  p[pw::budget::LAYOUT] = 9;
  p[pw::budget::TEXT] = 2;
  EXPECT_EQ(pw::budget::report(p, 0, 0, 12.34, 8),
            "veda: commit took 12.3 ms, over VEDA_COMMIT_BUDGET_MS=8: view 1.0, layout 9.0 (text 2.0), apply 0.0 ms; "
            "most in layout (57%)");
  EXPECT_EQ(pw::budget::report({}, 0x1 | 0x80, 0, 3, 2.5),
            "veda: commit took 3.0 ms, over VEDA_COMMIT_BUDGET_MS=2.5: view 0.0, layout 0.0 (text 0.0), apply 0.0 ms; "
            "committed for poll, virtual");
  const std::string held = pw::budget::report(p, 0, 4, 12.34, 8);
  EXPECT_TRUE(held.ends_with("(57%) (4 more over budget since the last line)")) << held;
}

TEST(CommitBudgetLine, BudgetsAreNumbersAboveZero) {
  for (const char* none : {"0", "-3", "fast", "", "  ", "inf"}) EXPECT_EQ(pw::budget::parse(none), std::nullopt) << none;
  EXPECT_EQ(pw::budget::parse(" 16.5 "), 16.5);
}

TEST(RunQueue, OverloadedAtOneTaskPerCpu) {
  EXPECT_TRUE(pw::runq::verdict(1, 8.0, 8));
  EXPECT_FALSE(pw::runq::verdict(1, 7.9, 8));
  EXPECT_FALSE(pw::runq::verdict(-1, 100, 8));
  (void)pw::runq::overloaded();  // reads the machine; cached afterwards
  EXPECT_TRUE(pw::launch::process_age().has_value());
}

}  // namespace
