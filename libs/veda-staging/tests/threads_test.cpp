// Writes from two threads while a third polls the device and so runs the chunks' returns.
#include <gmock/gmock.h>

#include "staging_fixture.hpp"

#include <veda_staging/health.hpp>
#include <veda_staging/staging.hpp>

#include <atomic>
#include <thread>

namespace staging_test {
namespace {

TEST(StagingThreads, WritersAndCompletionsOnOtherThreads) {
  Rig rig;
  veda_staging::Staging belt(rig.device, rig.queue);
  constexpr std::size_t PER_WRITE = 4096, WRITES = 200;
  auto dst = rig.target(2 * PER_WRITE * WRITES);
  std::atomic<bool> writing{true};
  std::thread poller([&] {
    while (writing.load()) veda_staging::health::poll(*rig.device, {});
  });
  auto writer = [&](unsigned which) {
    for (std::size_t i = 0; i < WRITES; ++i) {
      belt.write_buffer(dst, (which * WRITES + i) * PER_WRITE, bytes_of(PER_WRITE, which * 31 + i));
      if (i % 16 == 15) belt.submit();
    }
  };
  std::thread a(writer, 0), b(writer, 1);
  a.join();
  b.join();
  belt.submit();
  writing.store(false);
  poller.join();
  EXPECT_EQ(belt.lost(), 0u);
  const auto out = rig.read(dst);
  for (unsigned which = 0; which < 2; ++which)
    for (std::size_t i = 0; i < WRITES; ++i) {
      const auto want = bytes_of(PER_WRITE, which * 31 + i);
      ASSERT_TRUE(std::equal(want.begin(), want.end(),
                             out.begin() + (which * WRITES + i) * PER_WRITE))
          << which << " " << i;
    }
}

}  // namespace
}  // namespace staging_test
