// One HUD overlay on an injected clock: the state table row by row with the exact wakes, the
// panel requests it makes, and the hover, menu and switch handlers.
#include "hud_fixture.hpp"

#include <velloran_agent/hud/pill.hpp>

#include <veda/el/popup_menu.hpp>

namespace {

using namespace hud_test;
using hud::HudOverlay;
using hud::HudPhase;
using veda::el::Tx;
using velloran::app::bridge::UiHudToast;
namespace ov = veda::overlay;

class HudOverlayTest : public HudEnv {
 protected:
  HudOverlayTest() : o(true, 1, 0, sink) { o.own_handle(core); }

  bool event(velloran::app::UiHudDisplay d, std::optional<std::uint32_t> id = std::nullopt) {
    tx = Tx();
    ov::DisplayTarget where = id ? ov::DisplayTarget{ov::DisplayTarget::Display{*id}} : ov::DisplayTarget{};
    return o.show_event(std::move(d), where, id, {}, {}, false, tx);
  }
  bool poll() {
    tx = Tx();
    return hud::overlay_poll(o, tx);
  }
  // The fade-in the panel was asked for, in milliseconds; -1 for a hide, none for neither.
  std::optional<long> presence() {
    auto r = core->take_requests();
    if (!r.presence) return std::nullopt;
    if (const auto* f = std::get_if<ov::PresenceRequest::FadeIn>(&r.presence->v))
      return std::chrono::duration_cast<std::chrono::milliseconds>(f->duration).count();
    return -1;
  }
  // Lets the entrance end as the framework would: a build, then the poll 16 ms later.
  void settle() {
    o.flow.drawn = true;
    now += 16;
    poll();
  }

  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<ov::SharedCore> core = std::make_shared<ov::SharedCore>();
  HudOverlay o;
  Tx tx;
};

TEST_F(HudOverlayTest, AnEventShowsItAndTheLastEventStartsTheFade) {
  EXPECT_TRUE(event(hud_display("main", 1)));
  EXPECT_EQ(o.flow.phase, HudPhase::Shown);
  EXPECT_EQ(o.flow.until_ms, now + 1150);
  EXPECT_EQ(o.flow.enter_until_ms, now + 16);
  EXPECT_EQ(wake_ms(tx), 16u) << "the entrance first";
  EXPECT_EQ(presence(), 100) << "the first appearance fades in over 100 ms";
  settle();
  EXPECT_FALSE(o.flow.entering);
  EXPECT_EQ(wake_ms(tx), 1134u);
  // Events every 500 ms keep it up.
  for (int i = 0; i < 3; ++i) {
    now += 500;
    EXPECT_TRUE(event(hud_display("main", 2 + i % 2, 1 + i % 2)));
    EXPECT_EQ(o.flow.until_ms, now + 1150);
    EXPECT_EQ(wake_ms(tx), 1150u);
  }
  EXPECT_EQ(presence(), std::nullopt) << "no fade-in while already up";
  now += 1149;
  EXPECT_FALSE(poll());
  EXPECT_EQ(o.flow.phase, HudPhase::Shown);
  EXPECT_EQ(wake_ms(tx), 1u);
  now += 1;
  EXPECT_TRUE(poll());
  EXPECT_EQ(o.flow.phase, HudPhase::Fading);
  EXPECT_EQ(o.flow.until_ms, now + 170);
  EXPECT_EQ(wake_ms(tx), 170u);
  // An event during the fade shows it again without a new fade-in.
  now += 50;
  EXPECT_TRUE(event(hud_display("main", 2)));
  EXPECT_EQ(o.flow.phase, HudPhase::Shown);
  EXPECT_EQ(presence(), std::nullopt);
  now += 1150;
  poll();
  now += 170;
  EXPECT_FALSE(poll());
  EXPECT_EQ(o.flow.phase, HudPhase::Hidden);
  EXPECT_EQ(presence(), -1) << "the panel hides after the fade";
  EXPECT_EQ(wake_ms(tx), std::nullopt);
  // Hidden: an idle HUD schedules nothing.
  now += 10'000;
  EXPECT_FALSE(poll());
  EXPECT_EQ(wake_ms(tx), std::nullopt);
  EXPECT_TRUE(event(hud_display("main", 3)));
  EXPECT_EQ(presence(), 33) << "every later appearance fades in over 33 ms";
}

TEST_F(HudOverlayTest, ThePointerHoldsItAndLeavingGivesSixHundredMilliseconds) {
  event(hud_display("main", 1));
  settle();
  o.set_hovered(true, tx = Tx());
  EXPECT_EQ(wake_ms(tx), std::nullopt) << "held on the main display: nothing to check";
  now += 5000;
  EXPECT_FALSE(poll());
  EXPECT_EQ(o.flow.phase, HudPhase::Shown);
  o.hovered_app.emplace(ws_n(1), "com.apple.Safari");
  o.set_hovered(false, tx = Tx());
  EXPECT_EQ(o.flow.until_ms, now + 600);
  EXPECT_EQ(wake_ms(tx), 600u);
  EXPECT_FALSE(o.hovered_app) << "leaving forgets the hovered icon";
  now += 600;
  poll();
  EXPECT_EQ(o.flow.phase, HudPhase::Fading);
  // Entering during the fade shows it for another 1,150 ms.
  now += 100;
  o.set_hovered(true, tx = Tx());
  EXPECT_EQ(o.flow.phase, HudPhase::Shown);
  EXPECT_EQ(o.flow.until_ms, now + 1150);
  // On a specific display a held HUD still checks every 250 ms.
  ids = {{"left", 7}};
  event(hud_display("left", 1), 7);
  settle();
  o.set_hovered(true, tx = Tx());
  EXPECT_EQ(wake_ms(tx), 250u);
}

// The framework polls on every turn: a held HUD asks for its display check once, not once a frame,
// or the checks would pile up and keep it drawing.
TEST_F(HudOverlayTest, PollsOnEveryFrameAskForTheCheckOnceUntilItComes) {
  ids = {{"left", 7}};
  event(hud_display("left", 1), 7);
  settle();
  o.set_hovered(true, tx = Tx());
  EXPECT_EQ(wake_ms(tx), 250u);
  for (int frame = 0; frame < 10; ++frame) {
    now += 16;
    EXPECT_FALSE(poll());
    EXPECT_EQ(wake_ms(tx), std::nullopt) << "frame " << frame;
  }
  now += 90;  // the check comes
  EXPECT_FALSE(poll());
  EXPECT_EQ(wake_ms(tx), 250u);
  // Once hidden and shown again nothing asked before the hide is counted on.
  o.hide();
  event(hud_display("left", 1), 7);
  EXPECT_EQ(wake_ms(tx), 16u);
  settle();
  EXPECT_EQ(wake_ms(tx), 250u) << "capped by the display check";
}

TEST_F(HudOverlayTest, ToastsAndTheHudSwitch) {
  event(hud_display("main", 3, 2));
  o.flow.visited.insert(ws_n(3));
  EXPECT_TRUE(o.show_toast(UiHudToast::make_paused("Tiling paused"), false, tx = Tx()));
  EXPECT_TRUE(std::holds_alternative<UiHudToast>(o.flow.content));
  EXPECT_FALSE(o.flow.from);
  EXPECT_TRUE(o.flow.visited.empty());
  EXPECT_EQ(o.flow.until_ms, now + 2500);
  EXPECT_EQ(wake_ms(tx), 2500u);
  auto r = core->take_requests();
  ASSERT_TRUE(r.display);
  EXPECT_EQ(r.display->tag(), 0) << "a toast goes to the main display";
  // Switched off while a toast shows: the toast runs its time.
  EXPECT_FALSE(o.set_enabled(false, tx = Tx()));
  EXPECT_EQ(o.flow.phase, HudPhase::Shown);
  // Off: events are dropped whole.
  EXPECT_FALSE(event(hud_display("main", 4)));
  EXPECT_TRUE(std::holds_alternative<UiHudToast>(o.flow.content));
  // Switched off while an event shows: it fades over 170 ms.
  o.set_enabled(true, tx = Tx());
  event(hud_display("main", 4));
  EXPECT_TRUE(o.set_enabled(false, tx = Tx()));
  EXPECT_EQ(o.flow.phase, HudPhase::Fading);
  EXPECT_EQ(o.flow.until_ms, now + 170);
  EXPECT_EQ(wake_ms(tx), 170u);
}

TEST_F(HudOverlayTest, ADisconnectedDisplayAndTheHideUpdateHideAtOnce) {
  ids = {{"left", 7}};
  event(hud_display("left", 1), 7);
  auto r = core->take_requests();
  ASSERT_TRUE(r.display);
  EXPECT_EQ(std::get<ov::DisplayTarget::Display>(r.display->v).id, 7u);
  EXPECT_EQ(o.display_id, 7u);
  // The same display again: no move.
  event(hud_display("left", 2, 1), 7);
  EXPECT_FALSE(core->take_requests().display);
  settle();
  EXPECT_EQ(wake_ms(tx), 250u) << "capped to notice a display that goes away";
  ids.clear();
  now += 250;
  EXPECT_FALSE(poll());
  EXPECT_EQ(o.flow.phase, HudPhase::Hidden);
  EXPECT_EQ(presence(), -1);
  EXPECT_EQ(wake_ms(tx), std::nullopt);
  // The hide update keeps content and maps.
  event(hud_display("main", 1));
  o.names.emplace("com.apple.Safari", "Safari");
  EXPECT_FALSE(o.hide());
  EXPECT_EQ(o.flow.phase, HudPhase::Hidden);
  EXPECT_TRUE(o.shown_display());
  EXPECT_EQ(o.names.size(), 1u);
}

TEST_F(HudOverlayTest, StyleAndPositionUpdates) {
  EXPECT_FALSE(o.set_style(1));
  EXPECT_TRUE(o.set_style(0));
  EXPECT_FALSE(o.set_position(0));
  EXPECT_TRUE(o.set_position(1));
  EXPECT_EQ(core->take_requests().edge, 0) << "the framework's edge flag is the inverse of the position";
  EXPECT_TRUE(o.set_position(0));
  EXPECT_EQ(core->take_requests().edge, 1);
}

TEST_F(HudOverlayTest, WithoutItsHandleTheStateStillChanges) {
  HudOverlay bare(true, 1, 0, sink);
  Tx t;
  EXPECT_TRUE(bare.show_event(hud_display("main", 1), {}, std::nullopt, {}, {}, false, t));
  EXPECT_EQ(bare.flow.phase, HudPhase::Shown);
  EXPECT_TRUE(bare.faded_in_once);
  bare.hide();
  EXPECT_EQ(bare.flow.phase, HudPhase::Hidden);
}

TEST_F(HudOverlayTest, TheMenuHoldsItUpAndItsAnswerWritesThroughTheSink) {
  event(hud_display("main", 2, std::nullopt, {hud_ws(2, {"com.apple.Safari"})}));
  settle();
  now += 1150;
  poll();
  ASSERT_EQ(o.flow.phase, HudPhase::Fading);
  o.open_app_menu(ws_n(2), "com.apple.Safari", tx = Tx(), 40, 20);
  EXPECT_TRUE(o.flow.menu_open);
  EXPECT_EQ(o.flow.phase, HudPhase::Shown) << "a menu opened during the fade brings it back";
  EXPECT_EQ(o.flow.until_ms, now + 1150);
  ASSERT_EQ(tx.popup_calls.size(), 1u);
  const auto request = tx.popup_calls[0]->request;
  EXPECT_EQ(request.anchor_point, (std::array<float, 2>{40, 20}));
  const auto& first = std::get<veda::popup_menu::PopupItem>(request.menu.entries[0].v);
  EXPECT_EQ(first.title, "Float Safari") << "the fallback name without a catalog entry";
  now += 5000;
  poll();
  EXPECT_EQ(o.flow.phase, HudPhase::Shown) << "stays up while the menu is open";
  // The answer comes back through the callback with the overlay as the state.
  Tx answer;
  (*request.callback)(veda::States{veda::states::StateRef::of(o), std::nullopt}, std::string("toggle-float"), answer);
  ASSERT_EQ(sink->writes.size(), 1u);
  EXPECT_EQ(sink->writes[0].first, "com.apple.Safari");
  EXPECT_EQ(sink->writes[0].second.kind, hud::menu::FLOAT);
  EXPECT_FALSE(o.flow.menu_open);
  EXPECT_EQ(o.flow.until_ms, std::max(o.flow.until_ms, now + 600));
  // A cancel with the pointer outside: it fades 600 ms later.
  o.open_app_menu(ws_n(2), "com.apple.Safari", tx = Tx(), 0, 0);
  now += 3000;
  o.menu_answered("com.apple.Safari", 255, ws_n(1), false, ws_n(2), std::nullopt, tx = Tx());
  EXPECT_EQ(sink->writes.size(), 1u) << "a cancel writes nothing";
  EXPECT_EQ(o.flow.until_ms, now + 600);
  EXPECT_EQ(wake_ms(tx), 600u);
}

TEST_F(HudOverlayTest, SecondaryClicksOpenTheMenuOfTheHoveredApplication) {
  event(hud_display("main", 2, std::nullopt,
                {hud_ws(2, {"com.apple.Safari"}), hud_ws(3, {"com.apple.Notes", "com.apple.Mail"}), hud_ws(4)}));
  const auto menus = [&](auto setup) {
    o.hovered_app.reset();
    o.hovered_workspace.reset();
    setup();
    tx = Tx();
    o.secondary_click_at(tx, 10, 10);
    return tx.popup_calls.size();
  };
  EXPECT_EQ(menus([&] { o.hovered_app.emplace(ws_n(3), "com.apple.Notes"); }), 1u);
  EXPECT_EQ(menus([&] { o.hovered_workspace = ws_n(2); }), 1u) << "a workspace of one application";
  EXPECT_EQ(menus([&] { o.hovered_workspace = ws_n(3); }), 0u) << "two applications: nothing";
  EXPECT_EQ(menus([&] { o.hovered_workspace = ws_n(4); }), 0u) << "none: nothing";
  EXPECT_EQ(menus([] {}), 0u);
  o.hide();
  EXPECT_EQ(menus([&] { o.hovered_app.emplace(ws_n(3), "com.apple.Notes"); }), 0u) << "hidden: nothing";
}

TEST_F(HudOverlayTest, SwitchingAsksTheSinkAndHoverForgetsOnlyItsOwnIcon) {
  event(hud_display("main", 1));
  o.switch_workspace(ws_n(5), tx = Tx());
  EXPECT_EQ(sink->switches, std::vector{ws_n(5)});
  EXPECT_EQ(o.flow.content.index(), 2u) << "the state waits for the engine's next event";
  o.set_hovered_app(ws_n(1), "a", true);
  o.set_hovered_app(ws_n(2), "a", false);
  EXPECT_TRUE(o.hovered_app);
  o.set_hovered_app(ws_n(1), "a", false);
  EXPECT_FALSE(o.hovered_app);
}

TEST(HudClock, DeadlinesFollowTheMonotonicClock) {
  // The default clock is the monotonic one, so setting the wall clock back cannot hold a panel.
  const auto a = hud::env().now_ms();
  const auto b = hud::monotonic_ms();
  EXPECT_LE(a, b);
  EXPECT_LE(b, hud::env().now_ms());
}

// Screens that count their reads; each read finds its screen 100 points further right, under
// the next display number.
class CountedScreens final : public platform::screens::Screens {
 public:
  bool on_main_thread() override { return main; }
  std::vector<platform::screens::Screen> screens() override {
    platform::screens::Screen s;
    s.frame = {100.0 * ++reads, 0, 800, 600};
    s.display_number = static_cast<std::uint32_t>(reads);
    return {s};
  }
  std::optional<std::string> display_uuid(std::uint32_t) override { return std::nullopt; }
  std::expected<std::uint32_t, platform::screens::CGError> online_display_count() override { return 1; }
  std::expected<std::vector<std::uint32_t>, platform::screens::CGError> online_display_list(std::uint32_t) override {
    return std::vector<std::uint32_t>{1};
  }
  bool display_is_builtin(std::uint32_t) override { return false; }
  int reads = 0;
  bool main = true;
};

TEST(HudScreens, PanelsReadTheScreensOnceUntilTheyChange) {
  // The panels ask on every frame; each read is a round trip to the display server.
  CountedScreens screens;
  hud::ScreensCopy copy;
  const auto first = copy.read(screens);
  for (int frame = 0; frame < 30; ++frame) EXPECT_EQ(copy.read(screens)[0].frame.x, first[0].frame.x);
  EXPECT_EQ(screens.reads, 1);
  copy.forget();
  EXPECT_EQ(copy.read(screens)[0].frame.x, 200) << "a change is read at the next frame";
  EXPECT_EQ(screens.reads, 2);
}

TEST(HudScreens, TheDriverReadsTheDisplayMapOnceUntilTheScreensChange) {
  // The driver asks on every event: a switch shows the HUD on every display.
  CountedScreens screens;
  hud::ScreensCopy copy;
  const std::unordered_map<std::string, std::uint32_t> first{{"1", 1}};
  for (int event = 0; event < 10; ++event) EXPECT_EQ(copy.ids(screens), first);
  EXPECT_EQ(screens.reads, 1);
  screens.main = false;
  EXPECT_TRUE(copy.ids(screens).empty()) << "off the main thread the map is empty, as a read there gives";
  screens.main = true;
  copy.forget();
  const std::unordered_map<std::string, std::uint32_t> changed{{"2", 2}};
  EXPECT_EQ(copy.ids(screens), changed) << "a change is read at the next event";
  EXPECT_EQ(screens.reads, 2);
}

}  // namespace
