#include <velloran/macos/apply.hpp>
#include <velloran/macos/window_cache.hpp>

#include "../macos/sim_support.hpp"

#include <fmt/ranges.h>
#include <gtest/gtest.h>

namespace velloran::macos::apply {
namespace {

using namespace velloran::macos::testing;
namespace pax = platform::ax;
using geometry::Rect;
using model::PhysicalWindowId;

constexpr double LAUNCH = 1700000000.0;
constexpr std::uint64_t LAUNCH_MS = 1700000000000;

PhysicalWindowId wid(std::int32_t pid, std::uint32_t number) { return {{pid, LAUNCH_MS}, number}; }

reconcile::Placement place(std::optional<PhysicalWindowId> window, Rect frame) {
  reconcile::Placement p;
  p.window = window;
  p.frame = frame;
  return p;
}

class ApplyTest : public ::testing::Test {
 protected:
  ApplyTest() : desktop(clock), services(desktop.services()) {
    managed_windows().with([](ManagedWindows& m) { m.clear(); });
    desktop.plug_display(display_spec(1, "Main", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}));
    settings.frame = {0, 0, 1920, 1080};
    settings.tolerance = 2;
    sim::AppSpec a = app_spec(10, LAUNCH, "A");
    a.windows.push_back(window_spec(11, {0, 0, 800, 600}));
    a.windows.push_back(window_spec(12, {100, 100, 800, 600}));
    desktop.launch(a);
    sim::AppSpec b = app_spec(20, LAUNCH, "B");
    b.windows.push_back(window_spec(21, {200, 200, 500, 500}));
    desktop.launch(b);
  }

  Rect ax_frame(std::uint32_t number) const {
    auto f = desktop.window(*desktop.window_key(number))->ax_frame;
    return Rect{int(f.x), int(f.y), int(f.width), int(f.height)};
  }
  void behave(std::uint32_t number, sim::WindowBehaviour b) { desktop.set_window_behaviour(*desktop.window_key(number), b); }

  std::vector<ApplyResult> run(std::vector<reconcile::Placement> placements,
                               std::optional<PhysicalWindowId> dragged = std::nullopt, CancelTest cancelled = [] {
                                 return false;
                               }) {
    return apply_managed(services, placements, settings, dragged, cancelled);
  }

  base::VirtualClock clock;
  sim::Desktop desktop;
  platform::Services services;
  reconcile::Settings settings;
};

TEST_F(ApplyTest, EmptyAndWindowlessPlacementsMakeNoCall) {
  std::uint64_t before = desktop.ax_call_count();
  EXPECT_TRUE(run({}).empty());
  EXPECT_TRUE(run({place(std::nullopt, {0, 0, 10, 10})}).empty());
  EXPECT_EQ(desktop.ax_call_count(), before);
}

TEST_F(ApplyTest, OutcomesOfOneDisplay) {
  Rect already{1, 1, 799, 601};  // within 2 of window 11
  Rect move{960, 0, 960, 1080};
  Rect clamp{0, 600, 300, 480};
  sim::WindowBehaviour clamped;
  clamped.min_size = pax::Size{400, 200};
  behave(21, clamped);
  auto results = run({place(wid(10, 11), already), place(std::nullopt, {0, 0, 5, 5}), place(wid(10, 12), move),
                      place(wid(20, 21), clamp)});
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0], (ApplyResult{wid(10, 11), already, Rect{0, 0, 800, 600}, ApplyOutcome::Applied}));
  EXPECT_EQ(ax_frame(11), (Rect{0, 0, 800, 600}));  // not written
  EXPECT_EQ(results[1], (ApplyResult{wid(10, 12), move, move, ApplyOutcome::Applied}));
  EXPECT_EQ(results[2], (ApplyResult{wid(20, 21), clamp, Rect{0, 600, 400, 480}, ApplyOutcome::Constrained}));
  EXPECT_EQ(managed_window_count(), 3u);
  EXPECT_EQ(fmt::format("{}", results[2].outcome), "Constrained");
}

TEST_F(ApplyTest, ButtonDownOrDraggingDefers) {
  Rect target{960, 0, 960, 1080};
  desktop.set_button(platform::cg::MouseButton::Left, true);
  auto held = run({place(wid(10, 11), target), place(wid(20, 21), target)});
  ASSERT_EQ(held.size(), 2u);
  for (const auto& r : held) {
    EXPECT_EQ(r.outcome, ApplyOutcome::Deferred);
    EXPECT_EQ(r.actual, std::nullopt);
  }
  EXPECT_EQ(ax_frame(11), (Rect{0, 0, 800, 600}));

  // While dragging, the button is down by nature: only the dragged window waits.
  auto dragging = run({place(wid(10, 11), target), place(wid(20, 21), target)}, wid(10, 11));
  ASSERT_EQ(dragging.size(), 2u);
  EXPECT_EQ(dragging[0], (ApplyResult{wid(10, 11), target, Rect{0, 0, 800, 600}, ApplyOutcome::Deferred}));
  EXPECT_EQ(dragging[1].outcome, ApplyOutcome::Applied);
  EXPECT_EQ(ax_frame(21), target);
}

TEST_F(ApplyTest, GoneAndUnavailableWindows) {
  Rect target{0, 0, 500, 500};
  cache_managed_window(wid(20, 21), desktop.window_element(*desktop.window_key(21)));
  desktop.quit(20);
  auto quit = run({place(wid(20, 21), target), place(wid(10, 99), target), place(wid(10, 11), target)});
  ASSERT_EQ(quit.size(), 3u);
  EXPECT_EQ(quit[0], (ApplyResult{wid(20, 21), target, std::nullopt, ApplyOutcome::Gone}));
  EXPECT_EQ(quit[1].outcome, ApplyOutcome::Gone);  // not among the application's windows
  EXPECT_EQ(quit[2].outcome, ApplyOutcome::Applied);
  EXPECT_EQ(managed_window_count(), 1u);

  // A standard window without a number may be the missing one.
  sim::WindowSpec nameless = window_spec(0, {0, 0, 300, 300});
  nameless.number.reset();
  desktop.open_window(10, nameless);
  auto unknown = run({place(wid(10, 99), target)});
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].outcome, ApplyOutcome::Unavailable);

  desktop.set_app_attribute(10, "AXWindows", pax::ErrorValue{pax::CANNOT_COMPLETE});
  auto unreadable = run({place(wid(10, 11), {5, 5, 500, 500})});
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_EQ(unreadable[0].outcome, ApplyOutcome::Unavailable);
  EXPECT_EQ(managed_window_count(), 1u);  // the cache is left as it was
}

TEST_F(ApplyTest, CancelledBetweenApplications) {
  int asked = 0;
  // Three target collections pass, the first group passes, the second is refused.
  auto results = run({place(wid(10, 11), {0, 0, 500, 500}), place(wid(20, 21), {500, 0, 500, 500})}, std::nullopt,
                     [&] { return ++asked > 4; });
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].window, wid(10, 11));
  EXPECT_EQ(ax_frame(21), (Rect{200, 200, 500, 500}));

  std::atomic<bool> flag{true};
  EXPECT_TRUE(run({place(wid(10, 11), {0, 0, 10, 10})}, std::nullopt, cancel_flag(flag)).empty());
}

// The frame reads and writes of window elements, in order, as "read 11" and "write 12".
class FrameCalls final : public pax::Accessibility {
 public:
  explicit FrameCalls(pax::Accessibility& inner) : inner_(inner) {}
  std::vector<std::string> calls;

  bool is_process_trusted() override { return inner_.is_process_trusted(); }
  bool is_process_trusted_with_options(bool prompt) override { return inner_.is_process_trusted_with_options(prompt); }
  pax::Element create_application(std::int32_t pid) override { return inner_.create_application(pid); }
  pax::Element create_system_wide() override { return inner_.create_system_wide(); }
  pax::AXError set_messaging_timeout(const pax::Element& e, float seconds) override {
    return inner_.set_messaging_timeout(e, seconds);
  }
  std::expected<pax::Value, pax::AXError> copy_attribute_value(const pax::Element& e, std::string_view a) override {
    if (a == "AXPosition") note("read", e);
    return inner_.copy_attribute_value(e, a);
  }
  pax::BatchResult copy_multiple_attribute_values(const pax::Element& e, std::span<const std::string> a,
                                                  std::uint32_t options) override {
    if (std::ranges::find(a, "AXPosition") != a.end()) note("read", e);
    return inner_.copy_multiple_attribute_values(e, a, options);
  }
  std::expected<bool, pax::AXError> is_attribute_settable(const pax::Element& e, std::string_view a) override {
    return inner_.is_attribute_settable(e, a);
  }
  pax::AXError set_attribute_value(const pax::Element& e, std::string_view a, const pax::Value& v) override {
    if (a == "AXPosition" || a == "AXSize") note("write", e);
    return inner_.set_attribute_value(e, a, v);
  }
  pax::AXError perform_action(const pax::Element& e, std::string_view action) override {
    return inner_.perform_action(e, action);
  }
  std::optional<pax::Value> create_point_value(pax::Point p) override { return inner_.create_point_value(p); }
  std::optional<pax::Value> create_size_value(pax::Size s) override { return inner_.create_size_value(s); }
  pax::GetWindowFunction find_get_window_function() override { return inner_.find_get_window_function(); }
  std::expected<pax::ObserverRef, pax::AXError> observer_create(std::int32_t pid,
                                                                pax::ObserverCallback callback) override {
    return inner_.observer_create(pid, std::move(callback));
  }
  pax::AXError observer_add_notification(const pax::ObserverRef& o, const pax::Element& e, std::string_view n,
                                         void* refcon) override {
    return inner_.observer_add_notification(o, e, n, refcon);
  }
  pax::AXError observer_remove_notification(const pax::ObserverRef& o, const pax::Element& e,
                                            std::string_view n) override {
    return inner_.observer_remove_notification(o, e, n);
  }
  std::shared_ptr<pax::RunLoopSource> observer_run_loop_source(const pax::ObserverRef& o) override {
    return inner_.observer_run_loop_source(o);
  }

 private:
  void note(const char* what, const pax::Element& e) {
    std::uint32_t number = 0;
    if (auto get = inner_.find_get_window_function()) get(e, &number);
    calls.push_back(std::string(what) + " " + std::to_string(number));
  }
  pax::Accessibility& inner_;
};

// A window manager answers writes when it gets to them: every window is read, then every one
// written, then every one read back, across applications, so the answers are waited for once,
// not once a window or once an application.
TEST_F(ApplyTest, EveryWindowIsWrittenBeforeAnyIsReadBack) {
  FrameCalls recorder(services.ax);
  platform::Services recorded{recorder, services.window_server, services.apps, services.screens, services.input};
  auto results = apply_managed(recorded,
                               std::vector{place(wid(10, 11), {0, 0, 960, 540}), place(wid(10, 12), {960, 0, 960, 540}),
                                           place(wid(20, 21), {0, 540, 1920, 540})},
                               settings, std::nullopt, [] { return false; });
  ASSERT_EQ(results.size(), 3u);
  for (const auto& r : results) EXPECT_EQ(r.outcome, ApplyOutcome::Applied) << r.window.window_id;
  const auto& c = recorder.calls;
  const auto listed = fmt::format("{}", fmt::join(c, ", "));
  const auto first_write = std::ranges::find_if(c, [](const std::string& s) { return s.starts_with("write"); });
  const auto last_write = std::ranges::find_if(c.rbegin(), c.rend(), [](const std::string& s) {
                            return s.starts_with("write");
                          }).base();
  ASSERT_NE(first_write, c.end()) << listed;
  for (const char* window : {"11", "12", "21"}) {
    const std::string read = std::string("read ") + window, write = std::string("write ") + window;
    EXPECT_NE(std::find(c.begin(), first_write, read), first_write) << window << ": " << listed;
    EXPECT_NE(std::find(first_write, last_write, write), last_write) << window << ": " << listed;
    EXPECT_NE(std::find(last_write, c.end(), read), c.end()) << window << ": " << listed;
  }
  EXPECT_EQ(std::count_if(first_write, last_write, [](const std::string& s) { return s.starts_with("read"); }), 0)
      << listed;
}

// A switch's restores are all moved before any is read back, and the reads go together: a
// window brought back at another size is sized, then read once more, with the others so sized.
TEST_F(ApplyTest, RestoresAreAllMovedBeforeAnyIsReadBack) {
  ASSERT_EQ(run({place(wid(10, 11), {0, 0, 800, 600}), place(wid(10, 12), {100, 100, 800, 600}),
                 place(wid(20, 21), {200, 200, 500, 500})})
                .size(),
            3u);  // their elements are known from here on
  FrameCalls recorder(services.ax);
  platform::Services recorded{recorder, services.window_server, services.apps, services.screens, services.input};
  const std::vector<std::pair<PhysicalWindowId, Rect>> targets{
      {wid(10, 11), {10, 10, 800, 600}}, {wid(10, 12), {900, 10, 700, 500}}, {wid(20, 21), {10, 700, 500, 300}}};
  const auto outcomes = set_restore_frames(recorded, targets);
  EXPECT_EQ(outcomes, std::vector<ApplyOutcome>(3, ApplyOutcome::Applied));
  for (const auto& [window, target] : targets) EXPECT_EQ(ax_frame(window.window_id), target);
  const auto& c = recorder.calls;
  const std::vector<std::string> want{"write 11", "write 12", "write 21", "read 11", "read 12", "read 21",
                                      "write 12", "write 21", "read 12", "read 21"};
  EXPECT_EQ(c, want) << fmt::format("{}", fmt::join(c, ", "));
}

// A frame write to an application that stopped answering costs one time-out, not one a write.
TEST_F(ApplyTest, AFrameWriteToAHungApplicationCostsOneTimeOut) {
  ASSERT_EQ(run({place(wid(10, 11), {0, 0, 800, 600})}).size(), 1u);
  auto element = with_managed_window_result(wid(10, 11), [](const pax::Element& e) { return e; });
  ASSERT_TRUE(element && *element);
  desktop.set_hangs(10, true);
  auto cost = [&](auto&& call) {
    const auto start = clock.now();
    call();
    return clock.now().saturating_since(start);
  };
  const auto one = cost([&] { (void)services.ax.set_attribute_value(*element, "AXSize", pax::Value(pax::Size{9, 9})); });
  ASSERT_GT(one, decltype(one){});
  const std::vector<pax::Accessibility::FrameWrite> writes{{*element, {5, 5}, {9, 9}}};
  std::vector<pax::Accessibility::FrameAnswer> answers;
  EXPECT_EQ(cost([&] { answers = services.ax.set_frames(writes); }), one);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], (pax::Accessibility::FrameAnswer{pax::CANNOT_COMPLETE, pax::CANNOT_COMPLETE}));
}

TEST_F(ApplyTest, ExtraSizeWriteOnlyForWindowsComingFromElsewhere) {
  struct Case {
    const char* name;
    Rect start;
    std::uint32_t ignored;
    ApplyOutcome outcome;
  };
  Rect target{100, 100, 800, 600};
  const Case cases[] = {
      {"from another display", {2500, 100, 400, 300}, 2, ApplyOutcome::Applied},
      {"on this display", {300, 300, 400, 300}, 2, ApplyOutcome::Constrained},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = *desktop.window_key(12);
    desktop.set_window_frame(key, {double(c.start.x), double(c.start.y), double(c.start.width), double(c.start.height)});
    sim::WindowBehaviour lagging;
    lagging.ignored_size_writes = c.ignored;
    behave(12, lagging);
    auto results = run({place(wid(10, 12), target)});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, c.outcome);
  }
}

TEST_F(ApplyTest, AnimationGuardRestoresOnlyWhatItSwitchedOff) {
  desktop.set_app_attribute(10, "AXEnhancedUserInterface", true);
  {
    pax::Element app = desktop.create_application(10);
    WindowAnimationGuard guard(desktop, app);
    EXPECT_TRUE(guard.restores());
  }
  sim::AppSpec e = app_spec(30, LAUNCH, "Enhanced");
  e.enhanced_user_interface = true;
  e.windows.push_back(window_spec(31, {0, 0, 400, 400}));
  desktop.launch(e);
  sim::AppSpec u = app_spec(40, LAUNCH, "Unreadable");
  u.attributes["AXEnhancedUserInterface"] = pax::ErrorValue{pax::ATTRIBUTE_UNSUPPORTED};
  u.windows.push_back(window_spec(41, {0, 0, 400, 400}));
  desktop.launch(u);
  auto results = run({place(wid(30, 31), {10, 10, 500, 500}), place(wid(40, 41), {10, 10, 500, 500})});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(desktop.enhanced_user_interface(30));
  EXPECT_FALSE(desktop.enhanced_user_interface(40));  // never written
}

TEST_F(ApplyTest, SingleWindowWrites) {
  std::vector<Rect> screens{{0, 0, 1920, 1080}};
  EXPECT_EQ(set_restore_frame(services, wid(10, 11), {300, 300, 800, 600}), ApplyOutcome::Applied);
  EXPECT_EQ(ax_frame(11), (Rect{300, 300, 800, 600}));
  EXPECT_EQ(managed_window_count(), 1u);
  EXPECT_EQ(set_position_only(services, wid(10, 11), {10, 20, 1, 1}), ApplyOutcome::Applied);
  EXPECT_EQ(ax_frame(11), (Rect{10, 20, 800, 600}));
  EXPECT_EQ(set_position_only(services, wid(10, 77), {10, 20, 1, 1}), ApplyOutcome::Gone);
  EXPECT_EQ(frame(services, wid(10, 11)), (Rect{10, 20, 800, 600}));
  EXPECT_EQ(frame(services, wid(10, 77)).error(), WindowAccessError::Gone);

  struct Case {
    const char* name;
    Rect start;
    ApplyOutcome outcome;
  };
  Rect parked{1919, 1079, 500, 400};
  const Case cases[] = {
      {"pushed 30 up", {1919, 1049, 500, 400}, ApplyOutcome::Applied},
      {"pushed 80 down", {1919, 1159, 500, 400}, ApplyOutcome::Unavailable},
      {"pushed back on screen", {1900, 300, 500, 400}, ApplyOutcome::Constrained},
      {"far above but off screen", {1919, -900, 500, 400}, ApplyOutcome::Applied},
  };
  auto key = *desktop.window_key(21);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.set_window_frame(key, {double(c.start.x), double(c.start.y), double(c.start.width), double(c.start.height)});
    // The system undoes the move at once and the window stays where it was put back.
    sim::WindowBehaviour bouncing;
    bouncing.bounce_after = base::Duration::zero();
    behave(21, bouncing);
    EXPECT_EQ(set_parked_position(services, wid(20, 21), parked, screens), c.outcome);
  }
}

TEST_F(ApplyTest, RaiseFocusMinimisedAndProbe) {
  EXPECT_FALSE(cached_window_is_minimized(desktop, wid(10, 12)));
  std::uint64_t before = desktop.ax_call_count();
  EXPECT_FALSE(cached_window_is_minimized(desktop, wid(10, 11)));
  EXPECT_EQ(desktop.ax_call_count(), before);

  EXPECT_TRUE(focus_window_once(services, wid(20, 21)));
  EXPECT_EQ(desktop.frontmost_application()->pid, 20);
  EXPECT_TRUE(raise_window_with_focus(services, wid(10, 12), false));
  desktop.set_minimized(*desktop.window_key(12), true);
  EXPECT_TRUE(cached_window_is_minimized(desktop, wid(10, 12)));
  EXPECT_FALSE(raise_window_with_focus(services, wid(10, 99), true));

  desktop.set_title(*desktop.window_key(11), "Report");
  auto probe = window_rule_probe(services, wid(10, 11));
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(probe->bundle_id, "com.example.A");
  EXPECT_TRUE(probe->title_read);
  EXPECT_EQ(*probe->title, "Report");
  desktop.set_title(*desktop.window_key(11), std::nullopt);
  probe = window_rule_probe(services, wid(10, 11));
  EXPECT_TRUE(probe->title_read);
  EXPECT_EQ(probe->title, nullptr);
  desktop.set_window_attribute(*desktop.window_key(11), "AXTitle", pax::ErrorValue{pax::CANNOT_COMPLETE});
  probe = window_rule_probe(services, wid(10, 11));
  EXPECT_FALSE(probe->title_read);
  EXPECT_EQ(window_rule_probe(services, {{10, LAUNCH_MS + 1}, 11}), std::nullopt);
}

}  // namespace
}  // namespace velloran::macos::apply
