#include "support.hpp"

#include <velloran/app/cycle/omission.hpp>

namespace velloran::app::runtime::test {
namespace {

using cycle::omission::NotProbed;
using cycle::omission::ProbeDue;
using cycle::omission::Probed;
using observation::AppObservation;
using observation::NativeObservation;
using std::chrono::milliseconds;

class OmissionTest : public CycleTest {
 protected:
  void SetUp() override { build(); }

  NativeObservation working(std::vector<AppObservation> apps) {
    NativeObservation n;
    n.apps = std::move(apps);
    return n;
  }

  live::FrameMap frames(std::vector<std::uint32_t> numbers) {
    live::FrameMap out;
    for (auto n : numbers) out[n] = Rect{100, 100, 400, 300};
    return out;
  }
};

TEST_F(OmissionTest, OnScreenBoundWindowsKeepTheirSlotsForTheGrace) {
  launch(10, "com.example.editor", {1, 2, 3});
  for (std::uint32_t n : {1u, 2u, 3u}) tile(ws(1), window(10, n));
  // Window 3 is missing and off screen: it is not the guard's to keep.
  const auto onscreen = frames({1, 2});
  const auto since = clock.now();

  struct Step {
    milliseconds at;
    bool held;
    std::optional<milliseconds> wake;  // from since
  };
  const Step steps[] = {
      {milliseconds(0), true, milliseconds(75)},
      {milliseconds(1900), true, milliseconds(1975)},
      {milliseconds(1950), true, milliseconds(2000)},
      {milliseconds(2000), false, std::nullopt},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.at.count());
    advance_to(since + step.at);
    auto input = working({observed_app(10, "com.example.editor", {})});
    std::optional<base::Instant> wake;
    LogCapture log;
    rt->guard_omitted_windows(ws(1), input, onscreen, wake);
    auto lines = log.take();
    EXPECT_EQ(count_of(lines, "window server shows it on screen; keeping its slot"), step.at.count() == 0 ? 2u : 0u);
    if (step.held) {
      const auto* unavailable = std::get_if<observation::Unavailable>(&input.apps[0]);
      ASSERT_NE(unavailable, nullptr);
      EXPECT_EQ(unavailable->reason, "accessibility snapshot omitted 2 on-screen bound window(s)");
      EXPECT_EQ(unavailable->app, app(10));
    } else {
      EXPECT_TRUE(std::holds_alternative<observation::Observed>(input.apps[0]));
    }
    if (step.wake) {
      ASSERT_TRUE(wake);
      EXPECT_EQ(*wake, since + *step.wake);
    } else {
      EXPECT_FALSE(wake);
    }
  }
  // The records stay until a sweep finds the windows observed again.
  EXPECT_EQ(rt->omissions.size(), 2u);
  auto back = working({observed_app(10, "com.example.editor", {observed(window(10, 1)), observed(window(10, 2))})});
  std::optional<base::Instant> wake;
  rt->guard_omitted_windows(ws(1), back, onscreen, wake);
  EXPECT_TRUE(rt->omissions.empty());
}

TEST_F(OmissionTest, GuardStandsAsideWithoutAScreenListOrWhileDragging) {
  launch(10, "com.example.editor", {1});
  tile(ws(1), window(10, 1));
  std::optional<base::Instant> wake;
  auto input = working({observed_app(10, "com.example.editor", {})});
  rt->guard_omitted_windows(ws(1), input, std::nullopt, wake);
  EXPECT_TRUE(std::holds_alternative<observation::Observed>(input.apps[0]));
  input.left_button_down = true;
  rt->guard_omitted_windows(ws(1), input, frames({1}), wake);
  EXPECT_TRUE(std::holds_alternative<observation::Observed>(input.apps[0]));
  EXPECT_TRUE(rt->omissions.empty());
  EXPECT_FALSE(wake);
}

TEST_F(OmissionTest, SweepKeepsFloatingAndShownScratchpadRecords) {
  build();
  rt->workspaces.float_window(window(10, 1), ws(1), workspace::FloatOrigin::Manual);
  tile(ws(2), window(10, 3));
  const cycle::omission::Omission record{NotProbed{}, clock.now()};
  rt->omissions[window(10, 1)] = record;  // floating
  rt->omissions[window(10, 2)] = record;  // no residency
  rt->omissions[window(10, 3)] = record;  // another workspace tiles it
  launch(20, "com.example.other", {7});
  tile(ws(1), window(20, 7));
  std::optional<base::Instant> wake;
  auto input = working({observed_app(20, "com.example.other", {observed(window(20, 7))})});
  rt->guard_omitted_windows(ws(1), input, frames({7}), wake);
  EXPECT_TRUE(rt->omissions.contains(window(10, 1)));
  EXPECT_FALSE(rt->omissions.contains(window(10, 2)));
  EXPECT_TRUE(rt->omissions.contains(window(10, 3)));
}

TEST_F(OmissionTest, SpaceSlideReleasesWindowsLeftOnTheOldDesktop) {
  launch(10, "com.example.front", {1});
  launch(20, "com.example.left", {5});
  tile(ws(1), window(20, 5));
  rt->app_bundles[0][app(20)] = "com.example.left";
  macos::spaces::record_space_change(clock);
  advance(milliseconds(900));
  auto input = working({observed_app(10, "com.example.front", {observed(window(10, 1))})});
  std::optional<base::Instant> wake;
  LogCapture log;
  auto evidence = rt->apps_with_window_server_evidence(ws(1), input, frames({1}), frames({1, 5}), wake);
  auto lines = log.take();
  EXPECT_TRUE(evidence.empty());
  EXPECT_EQ(count_of(lines, "space slide: releasing PhysicalWindowId"), 1u);
  rt->add_absent_applications(ws(1), input, frames({1, 5}), evidence);
  ASSERT_EQ(input.apps.size(), 2u);
  const auto* released = std::get_if<observation::Observed>(&input.apps[1]);
  ASSERT_NE(released, nullptr);
  EXPECT_EQ(released->app, app(20));
  EXPECT_TRUE(released->windows.empty());
  EXPECT_EQ(released->bundle_id, "com.example.left");

  // Once the slide is 2 s behind, the same window holds its slot while the server lists it.
  build();
  tile(ws(1), window(20, 5));
  rt->app_bundles[0][app(20)] = "com.example.left";
  advance(milliseconds(2000));
  auto later = working({observed_app(10, "com.example.front", {observed(window(10, 1))})});
  EXPECT_TRUE(rt->apps_with_window_server_evidence(ws(1), later, frames({1}), frames({1, 5}), wake).contains(app(20)));
}

TEST_F(OmissionTest, LoneOffScreenWindowIsProbedAtOnceAndAfter75ms) {
  struct Case {
    const char* bundle;
    bool probes;
  };
  const Case cases[] = {{"com.example.single", true}, {"com.mitchellh.ghostty", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle);
    build();
    launch(10, "com.example.front", {1});
    launch(30, c.bundle, {9});
    tile(ws(1), window(30, 9));
    rt->app_bundles[0][app(30)] = c.bundle;
    auto input = working({observed_app(10, "com.example.front", {observed(window(10, 1))})});
    const auto start = clock.now();

    struct Step {
      milliseconds after;
      bool asks;
      bool evidence;
    };
    const Step probing[] = {{milliseconds(0), true, true},
                            {milliseconds(30), false, true},
                            {milliseconds(75), true, true},
                            {milliseconds(500), false, true},
                            {milliseconds(2000), false, false}};
    const Step quiet[] = {{milliseconds(0), false, true}, {milliseconds(75), false, true},
                          {milliseconds(2000), false, false}};
    for (const auto& step : c.probes ? std::span<const Step>(probing) : std::span<const Step>(quiet)) {
      SCOPED_TRACE(step.after.count());
      advance_to(start + step.after);
      std::optional<base::Instant> wake;
      const auto calls = desktop.ax_call_count();
      auto evidence = rt->apps_with_window_server_evidence(ws(1), input, frames({1}), frames({1, 9}), wake);
      EXPECT_EQ(desktop.ax_call_count() > calls, step.asks);
      EXPECT_EQ(evidence.contains(app(30)), step.evidence);
      if (c.probes && step.after < milliseconds(75)) {
        ASSERT_TRUE(wake);
        EXPECT_EQ(*wake, start + milliseconds(75));
      }
    }
    EXPECT_TRUE(c.probes ? std::holds_alternative<Probed>(rt->omissions.at(window(30, 9)).probe)
                         : std::holds_alternative<NotProbed>(rt->omissions.at(window(30, 9)).probe));
    desktop.quit(10);
    desktop.quit(30);
  }
}

TEST_F(OmissionTest, ProbeThatFindsNoWindowsReleasesTheSlot) {
  launch(10, "com.example.front", {1});
  launch(30, "com.example.single", {9});
  tile(ws(1), window(30, 9));
  rt->app_bundles[0][app(30)] = "com.example.single";
  desktop.set_other_desktop(*desktop.window_key(9), true);
  auto input = working({observed_app(10, "com.example.front", {observed(window(10, 1))})});
  std::optional<base::Instant> wake;
  auto evidence = rt->apps_with_window_server_evidence(ws(1), input, frames({1}), frames({1, 9}), wake);
  EXPECT_TRUE(evidence.empty());
  EXPECT_TRUE(std::holds_alternative<ProbeDue>(rt->omissions.at(window(30, 9)).probe));
}

TEST_F(OmissionTest, EvidenceWithoutAScreenList) {
  struct Case {
    const char* name;
    bool parked;
    bool set_aside;
    bool running;
    bool evidence;
    bool hidden_line;
  };
  const Case cases[] = {
      {"running and shown", false, false, true, true, false},
      {"hidden or minimised", false, true, true, false, true},
      {"parked", true, true, true, true, false},
      {"not running", false, false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build();
    if (c.running) launch(30, "com.example.app", {9});
    tile(ws(1), window(30, 9));
    if (c.parked) rt->parked.insert(window(30, 9), Rect{0, 25, 400, 300}, std::nullopt);
    if (c.set_aside) backend->set_aside.insert(window(30, 9));
    rt->omissions[window(30, 9)] = {NotProbed{}, clock.now()};
    auto input = working({});
    std::optional<base::Instant> wake;
    LogCapture log;
    auto evidence = rt->apps_with_window_server_evidence(ws(1), input, std::nullopt, frames({9}), wake);
    auto lines = log.take();
    EXPECT_EQ(evidence.contains(app(30)), c.evidence);
    EXPECT_EQ(count_of(lines, "minimized or hidden; releasing its slot"), c.hidden_line ? 1u : 0u);
    EXPECT_FALSE(rt->omissions.contains(window(30, 9)));
    if (c.running) desktop.quit(30);
  }
}

TEST_F(OmissionTest, ReplacementCandidatesGiveEvidenceUnlessTheServerLacksThem) {
  launch(30, "com.example.app", {9});
  auto& slots = rt->workspaces.engine(ws(1)).model.slots;
  tile(ws(1), window(30, 9));
  slots[0].binding = model::Unresolved{window(40, 1), {window(30, 9)}, 0};
  auto input = working({});
  std::optional<base::Instant> wake;
  EXPECT_EQ(rt->apps_with_window_server_evidence(ws(1), input, std::nullopt, frames({9}), wake),
            (std::unordered_set<AppInstanceId>{app(30)}));
  EXPECT_TRUE(rt->apps_with_window_server_evidence(ws(1), input, std::nullopt, frames({}), wake).empty());
  EXPECT_TRUE(rt->apps_with_window_server_evidence(ws(1), input, std::nullopt, std::nullopt, wake).empty());
}

TEST_F(OmissionTest, AbsentApplications) {
  struct Case {
    const char* name;
    bool running;
    bool frames_read;
    bool evidence;
    int kind;  // 0 observed without windows, 1 unavailable, 2 exited
  };
  const Case cases[] = {
      {"runs without listed windows", true, true, false, 0},
      {"runs with evidence", true, true, true, 1},
      {"runs, window list unreadable", true, false, false, 1},
      {"exited", false, true, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build();
    if (c.running) launch(30, "com.example.app", {9});
    rt->app_bundles[0][app(30)] = "com.example.app";
    NativeObservation input;
    input.apps.push_back(observed_app(10, "com.example.seen", {}));
    std::unordered_set<AppInstanceId> evidence;
    if (c.evidence) evidence.insert(app(30));
    rt->add_absent_applications(ws(1), input, c.frames_read ? std::optional(frames({})) : std::nullopt, evidence);
    ASSERT_EQ(input.apps.size(), 2u);
    EXPECT_EQ(input.apps[1].index(), static_cast<std::size_t>(c.kind));
    if (c.kind == 0) {
      EXPECT_EQ(std::get<observation::Observed>(input.apps[1]).bundle_id, "com.example.app");
    }
    if (c.kind == 1) {
      EXPECT_EQ(std::get<observation::Unavailable>(input.apps[1]).reason,
                "application was absent from the Core Graphics snapshot");
    }
    // The workspace learns every observed application and forgets only exited ones.
    EXPECT_EQ(rt->app_bundles[0].at(app(10)), "com.example.seen");
    EXPECT_EQ(rt->app_bundles[0].contains(app(30)), c.kind != 2);
    if (c.running) desktop.quit(30);
  }
}

TEST_F(OmissionTest, ReusedPidCountsAsNotRunning) {
  platform::sim::AppSpec spec;
  spec.pid = 30;
  spec.launch_date = 5.0;  // another incarnation
  spec.bundle_id = "com.example.app";
  desktop.launch(spec);
  rt->app_bundles[0][app(30)] = "com.example.app";
  NativeObservation input;
  rt->add_absent_applications(ws(1), input, live::FrameMap{}, {});
  ASSERT_EQ(input.apps.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<observation::Exited>(input.apps[0]));
}

}  // namespace
}  // namespace velloran::app::runtime::test
