#include <veda/host/app/handle.hpp>
#include <veda/el/tx.hpp>
#include <veda/host/overlay/shared.hpp>
#include <veda/runtime/commit/why.hpp>
#include <veda/runtime/window_requests.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using veda::app::requests::SharedCore;

struct Log {
  std::vector<std::string> entries;
};

std::shared_ptr<const std::function<void()>> counting_waker(int& count) {
  return std::make_shared<const std::function<void()>>([&count] { ++count; });
}

TEST(AppRequests, UpdatesQueuedBeforeConnectRunAfterItsOneWake) {
  auto shared = std::make_shared<veda::app::requests::Shared<Log>>();
  veda::app::AppHandle<Log> handle(shared);
  handle.update([](Log& l, veda::el::Tx&) { l.entries.push_back("first"); });
  handle.update_if([](Log& l, veda::el::Tx& tx) {
    l.entries.push_back("second");
    tx.frame_request = true;
    return false;
  });
  int wakes = 0;
  shared->core->connect(counting_waker(wakes));
  EXPECT_EQ(wakes, 1);
  ASSERT_TRUE(shared->has_updates());

  // Each runs in a transaction of its own, in queue order.
  Log state;
  std::vector<bool> changed;
  std::vector<bool> frames;
  for (auto& update : shared->take_updates()) {
    veda::el::Tx tx;
    changed.push_back(update(state, tx));
    frames.push_back(tx.frame_request);
  }
  EXPECT_EQ(state.entries, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(changed, (std::vector<bool>{true, false}));
  EXPECT_EQ(frames, (std::vector<bool>{false, true}));
  EXPECT_FALSE(shared->has_updates());
}

TEST(AppRequests, WindowRequestsAreTakenOnce) {
  SharedCore core;
  EXPECT_FALSE(core.asks_window());
  core.open();
  EXPECT_TRUE(core.asks_window());
  auto taken = core.take_window();
  ASSERT_TRUE(taken.window.has_value());
  EXPECT_GE(taken.order, 1u);
  const auto again = core.take_window();
  EXPECT_FALSE(again.window.has_value());
  EXPECT_EQ(again.order, 0u);
  core.open();
  EXPECT_EQ(core.take_window().order, taken.order + 1);
}

TEST(AppRequests, QuitTwiceStaysAtZeroAndOnlyWindowRequestsAskForAWindow) {
  SharedCore core;
  int wakes = 0;
  core.connect(counting_waker(wakes));
  core.quit();
  core.quit();
  core.set_dock_icon(1);
  core.wake_app();
  EXPECT_TRUE(core.quitting.load());
  EXPECT_FALSE(core.asks_window());
  EXPECT_EQ(wakes, 5);
  const auto taken = core.take_window();
  EXPECT_EQ(taken.quit, 0);
  EXPECT_EQ(taken.dock_icon, 1);
  EXPECT_TRUE(taken.app_wake);
  const auto reset = core.take_window();
  EXPECT_EQ(reset.quit, veda::app::requests::NO_REQUEST);
  EXPECT_EQ(reset.dock_icon, veda::app::requests::NO_REQUEST);
  EXPECT_FALSE(reset.app_wake);
}

TEST(AppRequests, WindowErrorIsReplacedWithoutWaking) {
  SharedCore core;
  int wakes = 0;
  core.connect(counting_waker(wakes));
  core.set_window_error("first");
  core.set_window_error("second");
  EXPECT_EQ(core.window_error(), "second");
  core.set_window_error(std::nullopt);
  EXPECT_FALSE(core.window_error().has_value());
  EXPECT_EQ(wakes, 1);
}

TEST(AppRequests, WakeWithoutWakerDoesNothing) {
  SharedCore core;
  core.wake();
  core.open();
  EXPECT_TRUE(core.asks_window());
}

TEST(WindowTitle, StepsAsTheStateMachineSays) {
  using veda::runtime::window_requests::Title;
  using S = Title::State;
  struct Case {
    const char* name;
    Title from;
    Title::Event event;
    Title to;
    bool send;
  };
  const Case cases[] = {
      {"start from none", {}, Title::Start{"App"}, {S::Initial, "App"}, false},
      {"start once known", {S::Set, "Mine"}, Title::Start{"App"}, {S::Set, "Mine"}, false},
      {"request from none", {}, Title::Request{"A"}, {S::Set, "A"}, false},
      {"same text from initial", {S::Initial, "A"}, Title::Request{"A"}, {S::Initial, "A"}, false},
      {"same text when set", {S::Set, "A"}, Title::Request{"A"}, {S::Set, "A"}, false},
      {"new text", {S::Initial, "A"}, Title::Request{"B"}, {S::Set, "B"}, false},
      {"new window after set", {S::Set, "A"}, Title::NewWindow{}, {S::Initial, "A"}, true},
      {"new window when initial", {S::Initial, "A"}, Title::NewWindow{}, {S::Initial, "A"}, false},
      {"new window when none", {}, Title::NewWindow{}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [to, send] = Title::step(c.from, c.event);
    EXPECT_EQ(to, c.to);
    EXPECT_EQ(send, c.send);
  }
}

TEST(CommitWhy, NamesTheSetBitsInOrder) {
  using veda::runtime::commit::why::CommitWhy;
  struct Case {
    std::uint16_t bits;
    std::vector<std::string_view> names;
  };
  const Case cases[] = {
      {0, {}},
      {0x001, {"poll"}},
      {0x3FF, {"poll", "input", "layout", "read", "dirty", "relayout", "settle", "virtual", "route", "instant"}},
      {0x202 | 0xFC00, {"input", "instant"}},  // unnamed bits are never listed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(CommitWhy{c.bits}.names(), c.names);
  }
}

TEST(OverlayRequests, LaterRequestsOfAFieldReplaceEarlierOnes) {
  using veda::overlay::DisplayTarget;
  using veda::overlay::PresenceRequest;
  veda::overlay::SharedCore core;
  core.hide();  // before the host connects: no waker, no failure
  core.fade_in(std::chrono::milliseconds(250));
  auto monitor = std::make_shared<int>(7);
  core.set_display(DisplayTarget{DisplayTarget::Monitor{monitor}});
  core.set_display(DisplayTarget{DisplayTarget::Display{42}});
  EXPECT_EQ(monitor.use_count(), 1);  // the replaced target let its handle go
  auto r = core.take_requests();
  ASSERT_TRUE(r.presence.has_value());
  ASSERT_EQ(r.presence->v.index(), 0u);
  EXPECT_EQ(std::get<PresenceRequest::FadeIn>(r.presence->v).duration, std::chrono::milliseconds(250));
  ASSERT_TRUE(r.display.has_value());
  EXPECT_EQ(std::get<DisplayTarget::Display>(r.display->v).id, 42u);

  core.fade_in(std::chrono::milliseconds(100));
  core.hide();
  r = core.take_requests();
  EXPECT_EQ(r.presence->v.index(), 1u);
  EXPECT_FALSE(core.take_requests().presence.has_value());
}

TEST(OverlayRequests, WindowNumberOnlyWhileThePanelExists) {
  veda::overlay::SharedCore core;
  EXPECT_FALSE(core.window_number().has_value());
  core.set_native({17, {0, 1, 1}});
  EXPECT_EQ(core.window_number(), 17u);
  core.set_native({});
  EXPECT_FALSE(core.window_number().has_value());
}

TEST(OverlayRequests, HandleUpdatesWakeTheHost) {
  veda::overlay::OverlayHandle<Log> handle;
  int wakes = 0;
  handle.core().set_waker(counting_waker(wakes));
  handle.update([](Log& l, veda::el::Tx&) { l.entries.push_back("x"); });
  EXPECT_EQ(wakes, 1);
  Log state;
  for (auto& u : handle.shared()->take()) {
    veda::el::Tx tx;
    EXPECT_TRUE(u(state, tx));
  }
  EXPECT_EQ(state.entries.size(), 1u);
}

}  // namespace

#include <veda/host/app/app.hpp>

namespace {

TEST(AppBuilder, StartsWithAFreshHubAndNoArguments) {
  veda::app::AppSpec<Log> spec;
  spec.name = "Test";
  spec.view = [](Log&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
  veda::app::App<Log> app(std::move(spec));
  EXPECT_FALSE(app.arg_list.has_value());
  EXPECT_TRUE(app.windows.empty() && app.overlays.empty());
  EXPECT_FALSE(app.shared->core->asks_window());
  auto handle = app.handle();
  app = std::move(app).args({"--frames", "3"});
  app = std::move(app).args({"--native"});
  EXPECT_EQ(app.arg_list, (std::vector<std::string>{"--native"}));
  EXPECT_EQ(handle.shared(), app.shared);
  EXPECT_TRUE(static_cast<bool>(app.runtime_hooks().view));
}

}  // namespace
