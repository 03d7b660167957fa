#include <gtest/gtest.h>
#include <velloran/log.hpp>

TEST(Log, StampHasThreeDigitMillis) {
  EXPECT_EQ(velloran::log::format_line(1700000000005, "agent started"), "[1700000000.005] agent started\n");
  EXPECT_EQ(velloran::log::format_line(999, "x"), "[0.999] x\n");
}
