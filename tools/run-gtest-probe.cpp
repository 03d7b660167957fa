// Cases with known outcomes for `tools/run-gtest --self-test`; never registered with CTest.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

TEST(RunGtestProbe, Passes) { SUCCEED(); }

TEST(RunGtestProbe, Fails) { ADD_FAILURE() << "expected failure"; }

TEST(RunGtestProbe, Crashes) { std::abort(); }

// Waits on a pipe nobody writes, until the runner's case timeout kills it.
TEST(RunGtestProbe, Hangs) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  char c;
  (void)!read(fds[0], &c, 1);
}

TEST(RunGtestProbe, RunsAfterTheCrash) { SUCCEED(); }
