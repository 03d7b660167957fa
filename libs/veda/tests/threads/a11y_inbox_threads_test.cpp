// The platform's accessibility callbacks write the inbox on their own threads while the
// main thread drains it: nothing may be lost or reordered per writer, and every push wakes
// the loop once.
#include <veda/a11y/link.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace a11y_inbox_threads_tests {

using veda::a11y::Actions;
using veda::a11y::Activation;
using veda::a11y::Inbox;
using veda::a11y::Shared;

TEST(A11yInboxThreads, DrainsWhileWritersPushKeepEveryRequestInWriterOrder) {
  constexpr int WRITERS = 4, PER_WRITER = 500;
  auto shared = std::make_shared<Shared>();
  std::atomic<int> wakes{0};
  shared->wake = std::make_shared<const std::function<void()>>([&] { wakes.fetch_add(1); });

  std::atomic<int> done{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < WRITERS; ++w) {
    writers.emplace_back([&, w] {
      const Actions actions{shared};
      const Activation activation{shared};
      for (int i = 0; i < PER_WRITER; ++i) {
        // The writer's index in the target's high bits, its sequence in the low ones.
        actions.do_action({axtree::Action::Click, (static_cast<axtree::NodeId>(w) << 32) | static_cast<unsigned>(i), {}});
        if (i % 100 == 0) {
          EXPECT_EQ(activation.request_initial_tree(), std::nullopt);
        }
      }
      done.fetch_add(1);
    });
  }

  std::vector<int> next(WRITERS, 0);
  int received = 0, activations = 0;
  auto drain = [&] {
    Inbox in = shared->take();
    activations += in.activated ? 1 : 0;
    for (const auto& request : in.actions) {
      const int w = static_cast<int>(request.target >> 32);
      const int i = static_cast<int>(request.target & 0xffffffffu);
      ASSERT_LT(w, WRITERS);
      EXPECT_EQ(i, next[w]) << "writer " << w;
      next[w] = i + 1;
      ++received;
    }
  };
  while (done.load() < WRITERS) drain();
  for (auto& t : writers) t.join();
  drain();

  EXPECT_EQ(received, WRITERS * PER_WRITER);
  EXPECT_GE(activations, 1);
  EXPECT_EQ(wakes.load(), WRITERS * (PER_WRITER + PER_WRITER / 100));
  EXPECT_TRUE(shared->take().actions.empty());
}

}  // namespace a11y_inbox_threads_tests
