#include <base/debug_format.hpp>
#include <gtest/gtest.h>

namespace {

struct Point {
  int x;
  int y;
};

}  // namespace

template <>
struct fmt::formatter<Point> : base::DebugFormatter {
  auto format(const Point& p, fmt::format_context& ctx) const {
    return base::write_struct(ctx.out(), "Point", base::field("x", p.x), base::field("y", p.y));
  }
};

namespace {

TEST(DebugFormat, Forms) {
  EXPECT_EQ(fmt::format("{}", Point{1, -2}), "Point { x: 1, y: -2 }");
  std::optional<Point> some = Point{0, 0};
  std::optional<Point> none;
  EXPECT_EQ(fmt::format("{}", base::debug(some)), "Some(Point { x: 0, y: 0 })");
  EXPECT_EQ(fmt::format("{}", base::debug(none)), "None");
  std::vector<int> list{1, 2};
  EXPECT_EQ(fmt::format("{}", base::debug(list)), "[1, 2]");
  EXPECT_EQ(fmt::format("{}", base::debug(std::vector<int>{})), "[]");
  EXPECT_EQ(fmt::format("{}", base::debug(std::string("a\"b\\c\n\t\x01"))), R"("a\"b\\c\n\t\u{1}")");
  EXPECT_EQ(fmt::format("{}", base::debug(1.0)), "1.0");
  EXPECT_EQ(fmt::format("{}", base::debug(0.25)), "0.25");
  EXPECT_EQ(fmt::format("{}", base::debug(true)), "true");
  std::string out;
  base::write_tuple(std::back_inserter(out), "Bound", std::string("x"), 3);
  EXPECT_EQ(out, R"(Bound("x", 3))");
  out.clear();
  base::write_struct(std::back_inserter(out), "Empty");
  EXPECT_EQ(out, "Empty");
}

}  // namespace
