// The overlay's pure machines and rules: the panel's presence with its fades and prewarms, the
// overlay's presence, the hold that reconciles monitor and native button edges, the bridge's
// decisions, and where an overlay is placed.
#include <veda/host/overlay/placement.hpp>
#include <veda/host/overlay/presence.hpp>
#include <veda/host/platform/macos/hold.hpp>
#include <veda/host/platform/macos/panel_bridge.hpp>
#include <veda/host/platform/macos/presence.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

namespace {

template <class E>
std::vector<E> effect_list(zevo_zovi::machine::Effects<E> effects) {
  std::vector<E> out;
  auto it = std::move(effects).into_iter();
  while (auto e = it.next()) out.push_back(std::move(*e));
  return out;
}

namespace pp = veda::platform::macos::presence;
using namespace std::chrono_literals;

TEST(PanelPresence, ShowAndHideWithAndWithoutFades) {
  struct Case {
    const char* name;
    std::vector<pp::Event> events;
    pp::Phase phase;
    std::vector<pp::Effect> last;
  };
  const Case cases[] = {
      {"show without fade sets alpha at once",
       {pp::Show{}},
       pp::Shown{false},
       {pp::SetSharing{false}, pp::JoinActiveSpace{}, pp::OrderFront{false}, pp::Presume{false},
        pp::FadeTo{std::nullopt, 1, 1.0}}},
      {"show with fade orders in at alpha 0 and presumes",
       {pp::Show{200ms}},
       pp::FadingIn{false, 1},
       {pp::SetSharing{false}, pp::JoinActiveSpace{}, pp::OrderFront{true}, pp::Presume{true},
        pp::FadeTo{pp::Fade{200ms}, 1, 1.0}}},
      {"hide without fade orders out and makes it capturable",
       {pp::Show{}, pp::Hide{}},
       pp::Hidden{false},
       {pp::Presume{false}, pp::IgnoreMouse{}, pp::Presume{false}, pp::FadeTo{std::nullopt, 2, 0.0}, pp::OrderOut{},
        pp::ResignKey{}, pp::SetSharing{false}}},
      {"show without fade keeps a running prewarm's presume",
       {pp::BeginPrewarm{}, pp::Show{}},
       pp::Shown{true},
       {pp::SetSharing{false}, pp::JoinActiveSpace{}, pp::OrderFront{false}, pp::Presume{true},
        pp::FadeTo{std::nullopt, 1, 1.0}}},
      {"prewarm of a hidden panel, then its end, orders it out again",
       {pp::BeginPrewarm{}, pp::EndPrewarm{}},
       pp::Hidden{false},
       {pp::Presume{false}, pp::OrderOut{}}},
      {"a stale fade-in completion is ignored once a fade-out began",
       {pp::Show{200ms}, pp::Hide{200ms}, pp::FadeDone{1}},
       pp::FadingOut{true, false, 2},
       {}},
      {"the fade-out's own completion orders out",
       {pp::Show{200ms}, pp::Hide{200ms}, pp::FadeDone{1}, pp::FadeDone{2}},
       pp::Hidden{false},
       {pp::Presume{false}, pp::OrderOut{}, pp::SetSharing{false}}},
      {"prewarm, fade in, end prewarm: presumed until the fade ends",
       {pp::BeginPrewarm{}, pp::Show{200ms}, pp::EndPrewarm{}},
       pp::FadingIn{false, 1},
       {pp::Presume{true}}},
      {"... and the fade's end stops presuming",
       {pp::BeginPrewarm{}, pp::Show{200ms}, pp::EndPrewarm{}, pp::FadeDone{1}},
       pp::Shown{false},
       {pp::Presume{false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pp::Presence p;
    std::vector<pp::Effect> last;
    for (const auto& e : c.events) last = effect_list(pp::Presence::step(p, e));
    EXPECT_EQ(p.phase, c.phase);
    EXPECT_EQ(last, c.last);
  }
}

TEST(PanelPresence, CaptureExclusionHoldsOnlyWhileOnScreen) {
  struct Case {
    const char* name;
    std::vector<pp::Event> before;
    bool excluded;
  };
  const Case cases[] = {
      {"hidden", {}, false},
      {"shown", {pp::Show{}}, true},
      {"fading in", {pp::Show{1s}}, true},
      {"fading out after being shown", {pp::Show{}, pp::Hide{1s}}, true},
      {"fading out, never shown", {pp::Hide{1s}}, false},
      {"hidden again", {pp::Show{}, pp::Hide{}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pp::Presence p;
    for (const auto& e : c.before) (void)pp::Presence::step(p, e);
    EXPECT_EQ(effect_list(pp::Presence::step(p, pp::SetCaptureExclusion{true})),
              std::vector<pp::Effect>{pp::SetSharing{c.excluded}});
  }
  // An excluded panel shown with a fade and hidden with one stays excluded until the fade-out ends.
  pp::Presence p;
  (void)pp::Presence::step(p, pp::SetCaptureExclusion{true});
  EXPECT_EQ(effect_list(pp::Presence::step(p, pp::Show{})).front(), pp::Effect{pp::SetSharing{true}});
  EXPECT_EQ(effect_list(pp::Presence::step(p, pp::Hide{1s})).back(), pp::Effect{pp::SetSharing{true}});
}

namespace op = veda::overlay::presence;

TEST(OverlayPresence, HideRestsHidesAndReleasesByPolicy) {
  struct Case {
    const char* name;
    bool shown_first;
    op::Release policy;
    std::vector<op::Effect> effects;
  };
  const Case cases[] = {
      {"shown, Keep", true, op::Release::Keep, {op::Effect::Rest, op::Effect::HidePanel}},
      {"shown, AtOnce", true, op::Release::AtOnce, {op::Effect::Rest, op::Effect::HidePanel, op::Effect::Release}},
      {"never shown", false, op::Release::AtOnce, {op::Effect::Rest, op::Effect::HidePanel}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    op::Presence p;
    if (c.shown_first) {
      EXPECT_TRUE(effect_list(op::Presence::step(p, op::ShownEvent{}, c.policy)).empty());
    }
    EXPECT_EQ(effect_list(op::Presence::step(p, op::HideEvent{}, c.policy)), c.effects);
    EXPECT_TRUE(p.hidden());
  }
  op::Presence p;
  (void)op::Presence::step(p, op::ShownEvent{}, op::Release::Keep);
  EXPECT_TRUE(effect_list(op::Presence::step(p, op::ShownEvent{}, op::Release::Keep)).empty());
  EXPECT_TRUE(effect_list(op::Presence::step(p, op::Tick{base::Instant{5}}, op::Release::Keep)).empty());
  EXPECT_EQ(op::release_for(0s), op::Release::AtOnce);
  EXPECT_EQ(op::release_for(1ms), op::Release::Keep);
}

TEST(OverlayPresence, ADueReleaseTimeReleasesOnce) {
  op::Presence p;
  p.state = op::Hidden{base::Instant{100}};
  EXPECT_TRUE(effect_list(op::Presence::step(p, op::Tick{base::Instant{99}}, op::Release::Keep)).empty());
  EXPECT_EQ(effect_list(op::Presence::step(p, op::Tick{base::Instant{100}}, op::Release::Keep)),
            std::vector<op::Effect>{op::Effect::Release});
  EXPECT_TRUE(effect_list(op::Presence::step(p, op::Tick{base::Instant{200}}, op::Release::Keep)).empty());
}

namespace hd = veda::platform::macos::hold;

TEST(Hold, MonitorAndNativeEdges) {
  const hd::Point a{10, 10}, b{20, 20};
  struct Case {
    const char* name;
    std::vector<hd::Event> events;
    std::vector<hd::Effect> last;
  };
  const Case cases[] = {
      {"a native press takes the monitor's point", {hd::Button{a, true, true}, hd::Native{true}}, {hd::At{a}}},
      {"a miss outside a hit area is not queued", {hd::Button{a, true, false}, hd::Native{true}}, {}},
      {"two monitor presses: the second is lost, reported at the first",
       {hd::Button{a, true, true}, hd::Button{b, true, true}, hd::Native{true}, hd::Native{true}},
       {hd::ReleaseLost{a}, hd::At{b}}},
      {"a lost press reports its release on the next move",
       {hd::Button{a, true, true}, hd::Button{b, true, true}, hd::Native{true}, hd::Moved{}},
       {hd::ReleaseLost{a}}},
      {"a queued release in idle is applied at its point",
       {hd::Button{a, false, true}, hd::Native{false}},
       {hd::At{a}}},
      {"a reattachment reports the last point", {hd::Reattached{b}}, {hd::ReleaseLost{b}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hd::Hold h;
    std::vector<hd::Effect> last;
    for (const auto& e : c.events) last = effect_list(hd::step(h, e));
    EXPECT_EQ(last, c.last);
  }
}

TEST(Hold, ALostReleaseIsReportedAfterItsSettleTime) {
  struct Case {
    const char* name;
    bool monitor_saw_release;
    base::Duration settle;
  };
  const Case cases[] = {{"press only", false, 100ms}, {"monitor saw the release", true, 2s}};
  const hd::Point p{5, 6};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hd::Hold h;
    (void)hd::step(h, hd::Button{p, true, true});
    if (c.monitor_saw_release) (void)hd::step(h, hd::Button{p, false, true});
    const base::Instant up{1'000'000'000};
    EXPECT_TRUE(effect_list(hd::step(h, hd::Sample{up, p, false})).empty());
    ASSERT_TRUE(std::holds_alternative<hd::Lifted>(h));
    EXPECT_EQ(hd::settle_deadline(h), up + c.settle);
    EXPECT_TRUE(effect_list(hd::step(h, hd::Sample{up + c.settle - 1ns, p, false})).empty());
    EXPECT_EQ(effect_list(hd::step(h, hd::Sample{up + c.settle, p, false})), std::vector<hd::Effect>{hd::ReleaseLost{p}});
    EXPECT_TRUE(hd::idle(h));
  }
}

namespace pb = veda::platform::macos::panel_bridge;

TEST(PanelBridge, InstallRefusesWhatItCannotForward) {
  pb::Class root{"NSObject", nullptr, {}};
  pb::Class window{"NSWindow", &root, {{"isVisible", 1}, {"frame", 2}}};
  pb::Class shell{"ShellWindow", &window, {}};
  pb::Class overriding{"OwnVisible", &window, {{"isVisible", 9}}};
  const std::vector<pb::Forward> forwards{{"isVisible", 100}, {"frame", 101}};
  EXPECT_FALSE(pb::install(window, window, forwards)) << "the base itself";
  EXPECT_FALSE(pb::install(root, window, forwards)) << "a root class";
  EXPECT_FALSE(pb::install(overriding, window, forwards)) << "defines a selector itself";
  EXPECT_EQ(overriding.implementation("isVisible"), 9u);
  EXPECT_TRUE(pb::install(shell, window, forwards));
  EXPECT_EQ(shell.implementation("isVisible"), 100u);
  EXPECT_TRUE(pb::install(shell, window, forwards)) << "a second time adds nothing";
  EXPECT_EQ(&pb::base(shell), &window);
}

TEST(PanelBridge, WhoAnswersAForwardedMessage) {
  const pb::Source overlay{nullptr, nullptr, false}, panel_window{nullptr, nullptr, true};
  struct Case {
    const char* selector;
    std::optional<pb::Source> source;
    bool from_veda;
    pb::Answer answer;
  };
  const Case cases[] = {
      {"contentView", overlay, true, pb::Answer::Panel},
      {"contentView", overlay, false, pb::Answer::Inherited},
      {"isVisible", overlay, false, pb::Answer::Panel},
      {"frame", overlay, true, pb::Answer::Inherited},
      {"frame", panel_window, false, pb::Answer::Panel},
      {"setFrame:display:", overlay, true, pb::Answer::Inherited},
      {"setFrame:display:", panel_window, true, pb::Answer::Panel},
      {"setFrame:display:", panel_window, false, pb::Answer::Inherited},
      {"setTitle:", panel_window, false, pb::Answer::Both},
      {"isVisible", std::nullopt, true, pb::Answer::Inherited},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    EXPECT_EQ(pb::forward(c.selector, c.source, c.from_veda), c.answer);
  }
}

TEST(PanelBridge, HitTestKeepsRegionsHalfOpenAndPressesEverywhere) {
  using veda::platform::macos::pointer::Input;
  veda::platform::macos::pointer::PointerState s(Input::Regions, false);
  ASSERT_TRUE(s.set_regions({{10, 10, 20, 20}}, false, {}));
  struct Case {
    float x, y;
    pb::Hit hit;
  };
  const Case cases[] = {{10, 10, pb::Hit::Inherited}, {19.9f, 19.9f, pb::Hit::Inherited}, {20, 15, pb::Hit::Nil},
                        {15, 20, pb::Hit::Nil},       {5, 5, pb::Hit::Nil}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(pb::hit_test(s, c.x, c.y), c.hit);
  }
  (void)s.step(hd::Button{{15, 15}, true, true});
  EXPECT_EQ(pb::hit_test(s, 100, 100), pb::Hit::Inherited) << "a held press takes hits everywhere";
  veda::platform::macos::pointer::PointerState none(Input::None, false);
  EXPECT_EQ(pb::hit_test(none, 1, 1), pb::Hit::Nil);
}

namespace pl = veda::overlay::placement;
using veda::overlay::DisplayTarget;

platform::ui::Monitor monitor_at(std::uint32_t id, double x, double y, double w, double h, double scale) {
  platform::ui::Monitor m;
  m.screen.frame = {x, y, w, h};
  m.screen.visible_frame = m.screen.frame;
  m.screen.display_number = id;
  m.screen.backing_scale = scale;
  m.width_px = static_cast<std::uint32_t>(w * scale);
  m.height_px = static_cast<std::uint32_t>(h * scale);
  return m;
}

TEST(OverlayPlacement, TheHudDocksCentredOnItsEdge) {
  const auto m = monitor_at(1, 0, 0, 1440, 1000, 2);
  const pl::Spec top{{860, 140}, 12, 0, 1, 0};
  auto bottom = top;
  bottom.edge = 1;
  // Centred: (2880 - 1720) / 2; top: 12 pt down; bottom: its bottom 12 pt above the screen's.
  EXPECT_EQ(pl::position(top, std::nullopt, m, 1000), (std::array<std::int32_t, 2>{580, 24}));
  EXPECT_EQ(pl::position(bottom, std::nullopt, m, 1000), (std::array<std::int32_t, 2>{580, 2000 - 280 - 24}));
  // An odd free width is halved toward zero.
  const auto odd = monitor_at(2, 0, 0, 1001, 800, 1);
  EXPECT_EQ(pl::position(pl::Spec{{860, 140}, 12, 0, 1, 0}, std::nullopt, odd, 800)->at(0), 70);
}

TEST(OverlayPlacement, MonitorChoiceFallsBack) {
  const auto a = monitor_at(1, 0, 0, 1440, 1000, 2), b = monitor_at(7, 1440, 0, 1920, 1080, 1);
  const std::vector<platform::ui::Monitor> both{a, b};
  struct Case {
    const char* name;
    DisplayTarget target;
    std::uint32_t id;
  };
  const Case cases[] = {{"primary", {DisplayTarget::Primary{}}, 1},
                        {"named display", {DisplayTarget::Display{7}}, 7},
                        {"unknown display falls back to the primary", {DisplayTarget::Display{99}}, 1},
                        {"monitor handle", {DisplayTarget::Monitor{nullptr, 7}}, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pl::monitor(c.target, both, a)->screen.display_number, c.id);
  }
  EXPECT_FALSE(pl::monitor({DisplayTarget::Primary{}}, {}, std::nullopt));
}

TEST(OverlayPlacement, AMonitorWithAnUnusableScaleIsSkipped) {
  for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::denorm_min()}) {
    SCOPED_TRACE(bad);
    const auto broken = monitor_at(3, 0, 0, 100, 100, 1);
    auto unplugged = broken;
    unplugged.screen.backing_scale = bad;
    const auto good = monitor_at(4, 100, 0, 100, 100, 1);
    EXPECT_EQ(pl::monitor({DisplayTarget::Display{3}}, {unplugged, good}, unplugged)->screen.display_number, 4u);
    EXPECT_FALSE(pl::monitor({DisplayTarget::Primary{}}, {unplugged}, unplugged));
    EXPECT_FALSE(pl::position(pl::Spec{{10, 10}}, std::nullopt, unplugged, 100));
  }
}

TEST(OverlayPlacement, ScaleUnderTheLargestOverlapLaterWinsTies) {
  platform::screens::Screen left{{0, 0, 100, 100}, {0, 0, 100, 100}, 1, "a", 1};
  platform::screens::Screen right{{100, 0, 100, 100}, {100, 0, 100, 100}, 2, "b", 2};
  EXPECT_EQ(pl::scale_under({50, 0, 100, 10}, {left, right}), 2.0) << "equal overlaps: the later screen";
  EXPECT_EQ(pl::scale_under({10, 0, 100, 10}, {left, right}), 1.0);
  EXPECT_FALSE(pl::scale_under({500, 500, 10, 10}, {left, right}));
}

}  // namespace
