#include <base/channel.hpp>
#include <base/clock.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(Clock, InstantDifferencesSaturate) {
  base::Instant a{100};
  base::Instant b{250};
  EXPECT_EQ(b.saturating_since(a), base::Duration(150));
  EXPECT_EQ(a.saturating_since(b), base::Duration(0));
  EXPECT_EQ((base::Instant{INT64_MAX}.saturating_since(base::Instant{INT64_MIN})), base::Duration(INT64_MAX));
}

TEST(Clock, VirtualSleepAdvancesBothTimelines) {
  base::VirtualClock clock(base::Instant{0}, 5'000);
  clock.sleep_for(1500us);
  EXPECT_EQ(clock.now(), base::Instant{1'500'000});
  EXPECT_EQ(clock.unix_millis(), 5'001u);  // sub-millisecond rests carry over
  clock.sleep_for(500us);
  EXPECT_EQ(clock.unix_millis(), 5'002u);
  clock.sleep_for(-1s);
  EXPECT_EQ(clock.now(), base::Instant{2'000'000});
}

TEST(Channel, BoundedTrySendReportsFull) {
  base::Channel<int> ch(2);
  EXPECT_EQ(ch.try_send(1), std::nullopt);
  EXPECT_EQ(ch.try_send(2), std::nullopt);
  EXPECT_EQ(ch.try_send(3), base::Channel<int>::SendError::Full);
  EXPECT_EQ(ch.try_recv(), 1);
  EXPECT_EQ(ch.try_send(3), std::nullopt);
  ch.close();
  EXPECT_EQ(ch.try_send(4), base::Channel<int>::SendError::Closed);
  EXPECT_EQ(ch.recv(), 2);  // drained before the end shows
  EXPECT_EQ(ch.recv(), 3);
  EXPECT_EQ(ch.recv(), std::nullopt);
}

TEST(Channel, BlockingSendWaitsForRoom) {
  base::Channel<int> ch(1);
  ASSERT_TRUE(ch.send(1));
  std::thread producer([&] { EXPECT_TRUE(ch.send(2)); });
  EXPECT_EQ(ch.recv(), 1);
  EXPECT_EQ(ch.recv(), 2);
  producer.join();
}

}  // namespace
