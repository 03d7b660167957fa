// Registrations made off the host thread wait for the host's drain; also run under
// ThreadSanitizer.
#include <veda/host/shortcuts/service.hpp>

#include <platform/sim/hotkeys.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace veda::shortcuts;

struct ThreadedHub {
  platform::sim::EventManager events;
  service::Hub hub;
  std::atomic<int> wakes{0};

  service::Guard attach() {
    auto waker = std::make_shared<const std::function<void()>>([this] { wakes.fetch_add(1); });
    const service::SinkMaker no_presses = [](const service::Wake&, const std::shared_ptr<void>&, std::uint64_t) {
      return std::make_shared<const std::function<void(ShortcutId, std::optional<std::string>)>>(
          [](ShortcutId, std::optional<std::string>) {});
    };
    return service::Guard::attach_core(hub, waker, &events, no_presses);
  }
  // Registers from another thread; the result lands in `out`.
  std::thread register_elsewhere(std::string_view text, std::optional<std::expected<void, ShortcutError>>& out,
                                 std::atomic<bool>& done) {
    const auto shortcut = *parse::Shortcut::from_str(text);
    return std::thread([this, shortcut, &out, &done] {
      auto prepared = hub.core->prepare_register(shortcut);
      out = hub.core->commit_register(prepared->first, shortcut, prepared->second);
      done.store(true);
    });
  }
};

TEST(ShortcutServiceThreads, ARegistrationElsewhereWaitsForTheDrain) {
  ThreadedHub t;
  auto guard = t.attach();
  const int before = t.wakes.load();
  std::optional<std::expected<void, ShortcutError>> result;
  std::atomic<bool> done{false};
  auto caller = t.register_elsewhere("cmd+t", result, done);
  while (t.wakes.load() == before) std::this_thread::yield();  // queued: the host was woken
  EXPECT_FALSE(done.load());
  EXPECT_TRUE(t.events.hotkeys().empty());
  guard.drain();
  caller.join();
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  EXPECT_EQ(t.events.hotkeys().size(), 1u);
}

TEST(ShortcutServiceThreads, ClosingTheWindowReleasesAWaitingCaller) {
  ThreadedHub t;
  auto guard = std::make_unique<service::Guard>(t.attach());
  const int before = t.wakes.load();
  std::optional<std::expected<void, ShortcutError>> result;
  std::atomic<bool> done{false};
  auto caller = t.register_elsewhere("cmd+y", result, done);
  while (t.wakes.load() == before) std::this_thread::yield();
  guard.reset();  // the window closes with the job still queued
  caller.join();
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().message(), "the shortcut's app is not running");
  EXPECT_TRUE(t.events.hotkeys().empty());
}

}  // namespace
