// Waking a window from other threads: every call posts its own event for the window's host,
// and requests made through a handle before its host exists arrive first, in order.
#include <veda/host/window/handle.hpp>

#include <platform/ui/sim.hpp>

#include <gtest/gtest.h>

#include <any>
#include <thread>
#include <vector>

namespace {

using veda::window::WakeEvent;

struct Recorder final : platform::ui::Handler {
  std::vector<WakeEvent> events;
  void resumed(platform::ui::Loop&) override {}
  void new_events(platform::ui::Loop&, const platform::ui::StartCause&) override {}
  void window_event(platform::ui::Loop&, platform::ui::WindowId, const platform::ui::WindowEvent&) override {}
  void user_event(platform::ui::Loop&, std::any e) override { events.push_back(std::any_cast<WakeEvent>(e)); }
  void about_to_wait(platform::ui::Loop&) override {}
  void exiting(platform::ui::Loop&) override {}
};

TEST(WindowWakerThreads, TenThreadsPostTenEventsAfterTheQueuedRequests) {
  platform::ui::sim::SimLoop loop;
  veda::window::handle::WindowHandle handle("main");
  // Requests before the host exists wait in the handle.
  for (std::int32_t x = 1; x <= 3; ++x)
    handle.send([x](veda::window::HostIndex i) { return WakeEvent{WakeEvent::SetPosition{i, x, 0}}; });
  std::vector<std::shared_ptr<veda::overlay::PendingOverlay>> overlays;
  veda::window::Start start{loop.proxy(), std::make_shared<veda::window::GpuCell>(), nullptr, 4, true};
  auto waker = veda::window::host::HostWaker::prepare("main", handle, overlays, start);
  std::vector<std::thread> threads;
  for (int i = 0; i < 10; ++i) threads.emplace_back([&] { (*waker.window_waker)(); });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(waker.wake_pending->load());
  Recorder recorder;
  ASSERT_TRUE(loop.run(recorder));
  ASSERT_EQ(recorder.events.size(), 13u);
  for (std::int32_t x = 1; x <= 3; ++x) {
    const auto* p = std::get_if<WakeEvent::SetPosition>(&recorder.events[x - 1].v);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->x, x);
    EXPECT_EQ(p->host, 4u);
  }
  for (std::size_t i = 3; i < 13; ++i) {
    const auto* a = std::get_if<WakeEvent::App>(&recorder.events[i].v);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->host, 4u);
  }
  // After the loop ended a wake does nothing and says nothing.
  (*waker.window_waker)();
}

}  // namespace
