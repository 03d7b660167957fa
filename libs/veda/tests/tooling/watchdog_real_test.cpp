// The watchdog on a real busy frame: samples from its own thread, symbolised to this file's
// function.
#include <veda/runtime/interaction/watchdog.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <unistd.h>
#include <string>

namespace watchdog_real {

// Spins without calls, so that the samples land here and not in a clock's library.
__attribute__((noinline)) void busy_frame_for_the_watchdog(std::chrono::milliseconds length) {
  const auto until = std::chrono::steady_clock::now() + length;
  volatile std::uint64_t spins = 0;
  while (true) {
    for (int i = 0; i < 200'000; ++i) spins = spins + 1;
    if (std::chrono::steady_clock::now() >= until) break;
  }
}

TEST(WatchdogForReal, ABusyFrameIsSampledAndNamed) {
  namespace wd = veda::tooling::interaction::watchdog;
  wd::arm();
  ASSERT_TRUE(wd::watched());
  busy_frame_for_the_watchdog(std::chrono::milliseconds(60));
  const auto stacks = wd::disarm();
  ASSERT_TRUE(stacks);
  // About a dozen on a quiet machine: 12 ms, then every 4 ms after the previous one.
  EXPECT_GE(stacks->samples, 2u);
  EXPECT_LE(stacks->samples, 14u);
  EXPECT_EQ(stacks->raw.size(), stacks->samples);
  const auto [hot, stack] = stacks->names();
  ASSERT_FALSE(hot.empty());
  EXPECT_NE(hot[0].first.find("busy_frame_for_the_watchdog"), std::string::npos) << hot[0].first;
  EXPECT_FALSE(stack.empty());
  // A fast frame gets nothing.
  wd::arm();
  EXPECT_FALSE(wd::disarm());
}

// The watchdog's thread is never joined: a process whose watchdog has parked must still exit.
TEST(WatchdogForReal, AProcessWithAParkedWatchdogExits) {
  namespace wd = veda::tooling::interaction::watchdog;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::alarm(10);  // a hang at exit ends by the signal, not the test's time-out
        wd::arm();
        (void)wd::disarm();
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));  // parks after 1 s
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace watchdog_real
