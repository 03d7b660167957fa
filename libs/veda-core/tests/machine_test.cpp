#include <zevo_zovi/machine.hpp>
#include <zevo_zovi/main_queue.hpp>
#include <platform/main_queue.hpp>

#include <gtest/gtest.h>

#include <base/testing/alloc_count.hpp>

#include <thread>
#include <vector>

namespace machine = zevo_zovi::machine;

namespace {

TEST(Effects, PushOrderAndAllocation) {
  struct Case {
    int pushes;
  };
  const Case cases[] = {{1}, {2}, {3}, {10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pushes);
    machine::Effects<int> effects;
    std::vector<std::size_t> allocated;
    for (int i = 0; i < c.pushes; ++i) {
      const std::size_t before = test_alloc::count();
      effects.push(i + 1);
      allocated.push_back(test_alloc::count() - before);
    }
    EXPECT_EQ(effects.size(), static_cast<std::size_t>(c.pushes));
    for (int i = 0; i < std::min(c.pushes, 3); ++i) EXPECT_EQ(allocated[i], i == 2 ? 1u : 0u) << i;
    std::vector<int> got;
    auto it = std::move(effects).into_iter();
    while (auto e = it.next()) got.push_back(*e);
    std::vector<int> want;
    for (int i = 0; i < c.pushes; ++i) want.push_back(i + 1);
    EXPECT_EQ(got, want);
  }
}

TEST(MainQueue, RunsLaterOnTheMainLoopInOrder) {
  platform::main_queue::drain();
  std::vector<int> ran;
  zevo_zovi::main_queue::on_main([&] { ran.push_back(1); });
  EXPECT_TRUE(ran.empty());  // never inline
  std::thread other([&] { zevo_zovi::main_queue::on_main([&] { ran.push_back(2); }); });
  other.join();
  zevo_zovi::main_queue::on_main([&] {
    ran.push_back(3);
    zevo_zovi::main_queue::on_main([&] { ran.push_back(4); });  // waits for the next turn
  });
  EXPECT_EQ(platform::main_queue::drain(), 3u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(platform::main_queue::drain(), 1u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
