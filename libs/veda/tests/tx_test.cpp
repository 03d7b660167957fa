#include <veda/el/tx.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace el = veda::el;
using el::Tx;
using el::tx::Duration;

namespace {

TEST(Tx, FocusLastWins) {
  Tx tx;
  tx.focus("search", true);
  tx.focus("results", false);
  ASSERT_TRUE(tx.focus_request);
  EXPECT_EQ(*tx.focus_request, (el::tx::FocusRequest{"results", false, false}));
}

TEST(Tx, WakeAt) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double time;
    std::optional<Duration> want;
  };
  const Case cases[] = {
      {"past", 9, Duration{0, 0}},
      {"half a second on", 10.5, Duration{0, 500000000}},
      {"rounded to the nanosecond", 10 + 1.2345678904, Duration{1, 234567890}},
      {"not a number", NAN, Duration{0, 0}},
      {"minus infinity", -INF, Duration{0, 0}},
      {"never", INF, std::nullopt},
      {"far future clamps to a day", 1e300, Duration{86400, 0}},
      {"just over a day", 10 + 86400.5, Duration{86400, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tx tx;
    tx.now = 10;
    tx.wake_at(c.time);
    if (c.want) {
      ASSERT_EQ(tx.wakes.size(), 1u);
      EXPECT_EQ(tx.wakes[0], *c.want);
    } else {
      EXPECT_TRUE(tx.wakes.empty());
    }
  }
}

TEST(Tx, RequestQueues) {
  Tx tx;
  tx.request_live_growth("feed", 1);
  tx.request_live_growth("other", 2);
  tx.request_live_growth("feed", 4);
  ASSERT_EQ(tx.live_growth.size(), 2u);
  EXPECT_EQ(tx.live_growth[0], (std::pair<std::string, std::uint32_t>{"feed", 5}));

  tx.scroll_to_instant("list", 0, 10);
  tx.scroll_to_instant("list", 0, 20);
  ASSERT_EQ(tx.scrolls.size(), 2u);
  EXPECT_EQ(tx.scrolls[1].y, 20);
  EXPECT_FALSE(tx.scrolls[1].spring);
  EXPECT_EQ(tx.scrolls[1].align, 0);

  tx.scroll_into_view("row-7");
  ASSERT_EQ(tx.reveals.size(), 1u);
  EXPECT_EQ(tx.reveals[0].target, "row-7");
  EXPECT_FALSE(tx.reveals[0].scope);

  tx.scroll_page("list", -1);
  EXPECT_EQ(tx.pages.back().second, -1);
  tx.wake_after({2, 5});
  EXPECT_EQ(tx.wakes.back(), (Duration{2, 5}));
}

struct AppA {
  using Prepared = std::string;
};
struct AppB {
  using Prepared = int;
};

TEST(Tx, TakePrepared) {
  EXPECT_FALSE(Tx::take_prepared<AppA>());
  el::tx::prepare(std::string("warm"), std::array<float, 2>{320, 240});
  EXPECT_FALSE(Tx::take_prepared<AppB>());  // another app's value stays
  auto got = Tx::take_prepared<AppA>();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first, "warm");
  EXPECT_EQ(got->second, (std::array<float, 2>{320, 240}));
  EXPECT_FALSE(Tx::take_prepared<AppA>());
}

}  // namespace
