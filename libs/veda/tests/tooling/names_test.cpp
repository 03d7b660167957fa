// Interaction names and roll-ups: sanitized paths, interning, signatures and histograms.
#include <veda/runtime/interaction/names.hpp>
#include <veda/runtime/interaction/rollup.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

namespace in = veda::tooling::interaction;

std::string normalized(std::string_view path, std::size_t n) {
  std::string out;
  in::names::normalize(path, n, out);
  return out;
}

TEST(InteractionNames, PathsAreSanitized) {
  struct Case {
    const char* path;
    std::size_t n;
    const char* name;
  };
  const Case cases[] = {
      {"list/row 12", 4, "list/~"},
      {"list/item42", 4, "list/item*"},
      {"a1b2c3d4", 4, "*"},
      {"page.r2-beta", 4, "page.r*-beta"},
      {"\xC3\xBC" "ber", 4, "_ber"},
      {"x9y", 4, "x*y"},
      {"a/#0/b//c/#3", 4, "a/b/c"},
      {"one/two/three/four/five", 3, "three/four/five"},
      {"k@y", 4, "k_y"},
      {"0123456789012345678901234567890123456789", 4, "*"},
      {"abcdefghijabcdefghijabcdefghijabcdefghij", 4, "abcdefghijabcdefghijabcdefghijab"},
      {"#!a%2Fb", 4, "a_b"},
      {"#0/#1", 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(normalized(c.path, c.n), c.name);
  }
}

TEST(InteractionNames, RoutesControlsAndInterning) {
  in::Names names;
  EXPECT_EQ(*names.route(std::nullopt, std::nullopt).first, "root");
  EXPECT_EQ(*names.route(std::string_view("#0/#1"), std::nullopt).first, "root");
  EXPECT_EQ(*names.route(std::string_view("app/main/list/pane"), std::string_view("app/dialog")).first,
            "main/list/pane+modal:dialog");
  EXPECT_EQ(*names.route(std::nullopt, std::string_view("#4")).first, "root+modal:*");
  EXPECT_EQ(*names.control("app/main/list/row/button").first, "main/list/row/button");
  EXPECT_EQ(*names.fixed("window").first, "window");
  // One shared name per text.
  const auto a = names.control("x/item1");
  const auto b = names.control("x/item2");
  EXPECT_EQ(a.first, b.first);  // both "x/item*"
  EXPECT_EQ(a.second, b.second);
  EXPECT_EQ(a.second, in::names::hash("x/item*"));
  EXPECT_EQ(names.size(), 6u);
}

TEST(InteractionRollups, BucketsSignaturesAndCounts) {
  EXPECT_EQ(in::rollup::bucket(0.1), 0u);
  EXPECT_EQ(in::rollup::bucket(0.2), 5u);
  EXPECT_EQ(in::rollup::bucket(10'000), 63u);
  EXPECT_EQ(in::rollup::bucket(-1), 0u);

  in::Names names;
  const auto route = names.route(std::string_view("main"), std::nullopt);
  const auto control = names.control("main/save");
  in::Rollup rollup;
  rollup.add(route, control, "on_press", true, false, 20);
  rollup.add(route, control, "on_press", false, true, 0.2);
  rollup.add(route, control, "key", false, false, 3);
  ASSERT_EQ(rollup.size(), 2u);
  EXPECT_NE(in::rollup::signature(route.second, control.second, "on_press"),
            in::rollup::signature(route.second, control.second, "key"));
  const auto rolls = rollup.drain();
  EXPECT_TRUE(rollup.empty());
  ASSERT_EQ(rolls.size(), 2u);
  EXPECT_EQ(rolls[0].action, "on_press");
  EXPECT_EQ(rolls[0].count, 2u);
  EXPECT_EQ(rolls[0].slow, 1u);
  EXPECT_EQ(rolls[0].scheduler_wait, 1u);
  EXPECT_EQ(rolls[0].max_ms, 20);
  EXPECT_EQ(rolls[0].histogram[5], 1u);
  EXPECT_EQ(rolls[0].histogram[in::rollup::bucket(20)], 1u);
  EXPECT_EQ(*rolls[1].control, "main/save");
}

}  // namespace
