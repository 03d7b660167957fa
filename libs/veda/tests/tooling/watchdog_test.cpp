// The watchdog machine on a simulated sampling thread: when samples fall in a slow frame,
// the cap per frame, the early delay and parking.
#include <veda/runtime/interaction/watchdog.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace wd = veda::tooling::interaction::watchdog;
constexpr wd::Nanos MS = 1'000'000;

struct Sim {
  wd::State state;
  wd::Nanos now = 1;
  std::uint64_t seq = 0;
  std::vector<wd::Command> commands;

  // Runs the watchdog thread through one frame of `length` ms that begins now; answers the
  // sample times in ms from the frame's start.
  std::vector<double> frame(wd::Nanos length, std::uint32_t delay_us = wd::FIRST_US) {
    const wd::Nanos start = now;
    ++seq;
    std::vector<double> samples;
    for (int guard = 0; guard < 10'000; ++guard) {
      const bool armed = now < start + length;
      const auto c = wd::step(state, wd::Event{wd::Tick{armed, seq, start, delay_us, now}});
      commands.push_back(c);
      if (std::holds_alternative<wd::SampleNow>(c)) {
        samples.push_back(static_cast<double>(now - start) / MS);
        now += 100'000;  // the sample takes 0.1 ms
        (void)wd::step(state, wd::Event{wd::SampleTaken{seq, now}});
      } else if (const auto* s = std::get_if<wd::Sleep>(&c)) {
        now += s->nanos;
      } else {
        break;  // parked
      }
      if (!armed) break;
    }
    return samples;
  }
};

TEST(Watchdog, SamplesASlowFrameFromTwelveMillisecondsEveryFour) {
  Sim sim;
  EXPECT_TRUE(sim.frame(11 * MS).empty());
  const auto samples = sim.frame(30 * MS);
  ASSERT_EQ(samples.size(), 5u);
  const double want[] = {12, 16.1, 20.2, 24.3, 28.4};  // 4 ms after the end of each sample
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_NEAR(samples[i], want[i], 1e-9);
}

TEST(Watchdog, AtMostSixtyFourSamplesAndTheEarlyDelayForOneFrame) {
  Sim sim;
  EXPECT_EQ(sim.frame(400 * MS).size(), wd::MAX_SAMPLES);
  const auto early = sim.frame(10 * MS, wd::EARLY_US);
  ASSERT_FALSE(early.empty());
  EXPECT_DOUBLE_EQ(early.front(), 4);
  const auto next = sim.frame(14 * MS);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_DOUBLE_EQ(next.front(), 12);
}

TEST(Watchdog, PollsWhileDisarmedAndParksAfterASecond) {
  wd::State state;
  wd::Nanos now = 1;
  EXPECT_EQ(wd::step(state, wd::Event{wd::Tick{false, 0, 0, wd::FIRST_US, now}}), wd::Command{wd::Sleep{wd::POLL}});
  for (; now < wd::PARK_AFTER; now += wd::POLL)
    ASSERT_EQ(wd::step(state, wd::Event{wd::Tick{false, 0, 0, wd::FIRST_US, now}}), wd::Command{wd::Sleep{wd::POLL}});
  EXPECT_EQ(wd::step(state, wd::Event{wd::Tick{false, 0, 0, wd::FIRST_US, now + 1}}), wd::Command{wd::Park{}});
  EXPECT_TRUE(std::holds_alternative<wd::Parked>(state.v));
  // An arm wakes it to the usual delay.
  const auto c = wd::step(state, wd::Event{wd::Tick{true, 1, now + 2, wd::FIRST_US, now + 2}});
  EXPECT_EQ(c, wd::Command{wd::Sleep{12 * MS}});
}

}  // namespace
