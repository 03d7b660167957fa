#include <velloran/macos/permission_guide.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velloran::permission_guide {
namespace {

constexpr std::int32_t OWN = 99;
constexpr std::int32_t MODAL = 8;

GuideWindowInfo settings(GuideRect r, std::int32_t layer = 0, double alpha = 1) {
  return {50, layer, alpha, r, true, false, false};
}
GuideWindowInfo other(GuideRect r, std::int32_t layer = 0, std::int32_t pid = 60) {
  return {pid, layer, 1, r, false, false, false};
}

TEST(GuideAnalysis, Table) {
  const GuideRect main{100, 100, 800, 600};
  GuideWindowInfo auth = other({300, 300, 400, 200});
  auth.isAuthAgent = true;
  GuideWindowInfo dock = other({0, 0, 2000, 2000}, 20);
  dock.isSystemUI = true;
  struct Case {
    const char* name;
    std::vector<GuideWindowInfo> windows;
    bool found;
    bool blocked;
  };
  const Case cases[] = {
      {"nothing", {}, false, false},
      {"plain", {settings(main)}, true, false},
      {"too small or faint", {settings({0, 0, 299, 600}), settings({0, 0, 800, 600}, 0, 0.01)}, false, false},
      {"sheet of settings", {settings(main), settings({200, 120, 400, 300}, 8)}, true, true},
      {"two settings windows", {settings(main), settings({0, 0, 400, 300})}, true, true},
      {"auth prompt anywhere", {auth, settings(main)}, true, true},
      {"auth prompt too small", {[&] { auto a = auth; a.bounds.height = 59; return a; }(), settings(main)}, true, false},
      {"window in front", {other({150, 150, 200, 200}), settings(main)}, true, true},
      {"window behind", {settings(main), other({150, 150, 200, 200})}, true, false},
      {"touching edge only", {other({900, 100, 200, 200}), settings(main)}, true, false},
      {"modal panel behind", {settings(main), other({150, 150, 200, 200}, MODAL)}, true, true},
      {"own panel in front", {other({150, 150, 200, 200}, 0, OWN), settings(main)}, true, false},
      {"system ui", {dock, settings(main)}, true, false},
      {"no settings window, sheet alone", {settings({0, 0, 250, 150}, 3)}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = velloran_permission_guide_analyze_windows(c.windows.data(), c.windows.size(), OWN, MODAL);
    EXPECT_EQ(a.found, c.found);
    EXPECT_EQ(a.blocked, c.blocked);
  }
  // The largest wins; on equal areas the earlier one.
  std::vector<GuideWindowInfo> two = {settings({0, 0, 400, 300}), settings({10, 10, 300, 400}),
                                      settings({5, 5, 500, 300})};
  auto a = velloran_permission_guide_analyze_windows(two.data(), two.size(), OWN, MODAL);
  EXPECT_EQ(a.settingsFrame.x, 5);
  std::vector<GuideWindowInfo> tie = {settings({0, 0, 400, 300}), settings({10, 10, 300, 400})};
  EXPECT_EQ(velloran_permission_guide_analyze_windows(tie.data(), tie.size(), OWN, MODAL).settingsFrame.x, 0);
}

TEST(GuideAnalysis, NullListIsEmpty) {
  auto a = velloran_permission_guide_analyze_windows(nullptr, 0, OWN, MODAL);
  EXPECT_FALSE(a.found);
  EXPECT_FALSE(a.blocked);
  // A null list with a count is read as empty rather than followed.
  auto b = velloran_permission_guide_analyze_windows(nullptr, 5, OWN, MODAL);
  EXPECT_FALSE(b.found);
}

TEST(GuideOrigin, Table) {
  const GuideRect visible{0, 0, 1440, 875};
  struct Case {
    const char* name;
    bool unsupported;
    GuideRect settings;
    GuideSize panel;
    GuidePoint expected;
  };
  const Case cases[] = {
      {"tile corner", false, {200, 100, 700, 600}, {480, 116}, {200 + 700 - 480 - 16, 116}},
      {"tile clamped left and down", false, {-300, -50, 500, 400}, {480, 116}, {8, 8}},
      {"instruction above", true, {300, 100, 700, 600}, {400, 52}, {450, 712}},
      {"instruction below", true, {300, 200, 700, 640}, {400, 52}, {450, 136}},
      // Neither fits: just under the top of the screen.
      {"instruction top", true, {300, 40, 700, 820}, {400, 52}, {450, 811}},
      {"centre clamped right", true, {1200, 100, 600, 500}, {400, 52}, {1032, 612}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = velloran_permission_guide_origin(c.unsupported, c.settings, visible, c.panel);
    EXPECT_DOUBLE_EQ(o.x, c.expected.x);
    EXPECT_DOUBLE_EQ(o.y, c.expected.y);
  }
  // On a short screen the top spot would sit low over the window: the range's top instead.
  auto top = velloran_permission_guide_origin(true, {300, 20, 700, 100}, {0, 0, 1440, 100}, {400, 52});
  EXPECT_EQ(top.y, 40);
  // An empty range keeps its lower bound.
  auto o = velloran_permission_guide_origin(false, {0, 0, 100, 100}, {0, 0, 300, 100}, {480, 116});
  EXPECT_EQ(o.x, 8);
  EXPECT_EQ(o.y, 8);
}

TEST(GuideFlight, CurvesAtSampleTimes) {
  const GuidePoint pointer{100, 200};
  auto start = rising(pointer, 0);
  EXPECT_DOUBLE_EQ(start.scale, 0.7);
  EXPECT_DOUBLE_EQ(start.opacity, 0);
  EXPECT_DOUBLE_EQ(start.blur, 4);
  auto mid = rising(pointer, 0.09);  // p = 0.5, e = 0.875
  EXPECT_DOUBLE_EQ(mid.centre.y, 200 + 12 * 0.875);
  EXPECT_DOUBLE_EQ(mid.scale, 0.7 + 0.1 * 0.875);
  EXPECT_DOUBLE_EQ(mid.blur, 4 * 0.125);
  auto risen = rising(pointer, 1.0);
  EXPECT_DOUBLE_EQ(risen.opacity, 1);
  EXPECT_FALSE(risen.done);
  EXPECT_TRUE(rising(pointer, 4.01).done);

  const GuidePoint target{500, 212};
  auto begin = landing(pointer, target, 0);
  EXPECT_DOUBLE_EQ(begin.centre.x, 100);
  EXPECT_DOUBLE_EQ(begin.centre.y, 212);
  EXPECT_DOUBLE_EQ(*begin.panel_alpha, 0);
  EXPECT_DOUBLE_EQ(begin.blur, 0);
  // p = 0.5: c = 0.5 (both branches meet), so the point is the curve's middle.
  auto half = landing(pointer, target, 0.31);
  const double lift = 212 + 100;  // min(400 / 4, 160)
  EXPECT_NEAR(half.centre.x, 0.25 * 100 + 0.5 * 300 + 0.25 * 500, 1e-9);
  EXPECT_NEAR(half.centre.y, 0.25 * 212 + 0.5 * lift + 0.25 * 212, 1e-9);
  EXPECT_NEAR(half.scale, 0.9, 1e-12);
  EXPECT_NEAR(half.blur, 6, 1e-12);
  EXPECT_NEAR(*half.panel_alpha, 1 - std::pow(1 - 0.05 / 0.55, 3), 1e-12);
  auto quarter = landing(pointer, target, 0.155);  // p = 0.25, c = 4 p^3
  EXPECT_NEAR(quarter.scale, 0.8 + 0.2 * 0.0625, 1e-12);
  EXPECT_DOUBLE_EQ(*quarter.panel_alpha, 0);
  auto end = landing(pointer, target, 0.62);
  EXPECT_TRUE(end.done);
  EXPECT_NEAR(end.centre.x, 500, 1e-9);
  EXPECT_NEAR(end.centre.y, 212, 1e-9);
  EXPECT_DOUBLE_EQ(*end.panel_alpha, 1);
  // Far targets arc at most 160 points above the higher end.
  auto far = landing({0, 0}, {2000, 0}, 0.31);
  EXPECT_NEAR(far.centre.y, 0.25 * 12 + 0.5 * (12 + 160), 1e-9);
}

TEST(GuideTexts, ListNamesInstructionsAndLayout) {
  struct Case {
    OsVersion version;
    std::string_view name;
    bool drag;
  };
  const Case cases[] = {
      {{14, 5, 0}, "Accessibility", true},
      {{27, 0, 0}, "Device Control and Data Access", true},
      {{27, 2, 9}, "Device Control and Data Access", true},
      {{27, 3, 0}, "System & App Protection Override", false},
      {{28, 0, 0}, "System & App Protection Override", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(list_name_for(c.version), c.name);
    EXPECT_EQ(drag_supported(c.version), c.drag);
  }
  EXPECT_EQ(list_name("\xff\xfe"), "Accessibility");
  EXPECT_EQ(add_instructions(true, "Accessibility"),
            "Drag Velloran into the Accessibility list, or switch it on in System Settings.");
  EXPECT_EQ(add_instructions(false, "System & App Protection Override"),
            "Click the Privacy & Security notification, or add Velloran in System & App Protection Override.");
  EXPECT_EQ(velloran_app_name("Velloran.APP"), "Velloran");
  EXPECT_EQ(velloran_app_name("Velloran Beta.app"), "Velloran Beta");
  EXPECT_EQ(velloran_app_name(".app"), "Velloran");
  EXPECT_EQ(panel_text(false, "Velloran", "Accessibility"), "\u2191  Drag Velloran into the Accessibility list above");

  // Narrow screens: from 27.3 at least 320 wide; before, capped below 480.
  EXPECT_EQ(panel_layout(true, 200.2, 300).width, 320);
  EXPECT_EQ(panel_layout(true, 200.2, 1440).width, 320);
  EXPECT_EQ(panel_layout(true, 500, 1440).width, 566);
  EXPECT_EQ(panel_layout(false, 200.2, 400).width, 368);
  EXPECT_EQ(panel_layout(false, 200.2, 1440).width, 480);
  EXPECT_EQ(panel_layout(false, 600, 1440).height, 116);
  EXPECT_EQ(panel_layout(true, 600, 1440).corner_radius, 14);
}

TEST(GuideFollow, ReopensTwiceThenCloses) {
  const GuideWindowAnalysis shown{true, {100, 100, 800, 600}, false};
  const GuideWindowAnalysis gone{false, {0, 0, 0, 0}, false};
  const GuideWindowAnalysis covered{true, {100, 100, 800, 600}, true};
  Follower f;
  f.shown();
  struct Case {
    const char* name;
    FollowInput in;
    bool flying;
    FollowStep::Kind kind;
    bool end_flight = false;
  };
  const Case script[] = {
      {"still starting", {false, false, gone}, false, FollowStep::Wait},
      {"appears", {false, true, shown}, true, FollowStep::Show},
      {"auth prompt over it", {false, true, covered}, true, FollowStep::Hide, true},
      {"another app in front", {false, false, shown}, false, FollowStep::Hide},
      {"minimized somewhere", {false, false, gone, true}, false, FollowStep::Hide},
      {"closed 1", {false, false, gone}, false, FollowStep::Reopen},
      {"reopening", {false, false, gone}, false, FollowStep::Wait},
      {"back", {false, true, shown}, false, FollowStep::Show},
      {"closed 2", {false, false, gone}, false, FollowStep::Reopen},
      {"back again", {false, true, shown}, false, FollowStep::Show},
      {"closed 3", {false, false, gone}, false, FollowStep::Close},
  };
  for (const auto& c : script) {
    SCOPED_TRACE(c.name);
    auto step = f.step(c.in, c.flying);
    EXPECT_EQ(step.kind, c.kind);
    EXPECT_EQ(step.end_flight, c.end_flight);
  }
  EXPECT_EQ(f.reopen_count, 2u);

  // A moved panel is no longer placed; trust closes at once; a new show resets the count.
  f.user_moved = true;
  EXPECT_FALSE(f.step({false, true, shown}, false).place);
  EXPECT_EQ(f.step({true, true, shown}, false).kind, FollowStep::Close);
  f.shown();
  EXPECT_EQ(f.reopen_count, 0u);
  EXPECT_TRUE(f.step({false, true, shown}, false).place);
}

}  // namespace
}  // namespace velloran::permission_guide
