// The overlay pool: which panel serves which display across events and toasts, with every
// panel's queued updates run on an overlay of its own.
#include "hud_fixture.hpp"

#include <velloran_agent/hud/driver.hpp>

#include <base/clock.hpp>
#include <platform/main_queue.hpp>
#include <platform/sim/desktop.hpp>
#include <velloran/macos/displays.hpp>

namespace {

using namespace hud_test;
using hud::HudPhase;

class HudPool : public HudEnv {
 protected:
  HudPool() : driver(handles) {
    for (std::size_t i = 0; i < 4; ++i) {
      overlays.emplace_back(true, 1, 0, sink);
      cores.push_back(std::make_shared<veda::overlay::SharedCore>());
      overlays[i].own_handle(cores[i]);
    }
  }
  // Runs what the driver queued; answers each panel's shown display uuid ("" when hidden).
  std::array<std::string, 4> run() {
    std::array<std::string, 4> out;
    for (std::size_t i = 0; i < 4; ++i) {
      for (auto& u : handles[i].shared()->take()) {
        veda::el::Tx tx;
        u(overlays[i], tx);
      }
      if (overlays[i].flow.phase == HudPhase::Hidden) continue;
      if (const auto* d = overlays[i].shown_display()) out[i] = d->uuid;
      else out[i] = "toast";
    }
    return out;
  }
  velloran::app::UiHudEvent event(std::vector<std::string> uuids, int workspace = 1) {
    velloran::app::UiHudEvent e;
    e.workspace = ws_n(workspace);
    int n = 1;
    for (auto& u : uuids) e.displays.push_back(hud_display(std::move(u), n++));
    return e;
  }
  using Slots = std::array<std::optional<std::string>, 4>;

  std::array<veda::overlay::OverlayHandle<hud::HudOverlay>, 4> handles;
  hud::HudDriver driver;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::vector<hud::HudOverlay> overlays;
  std::vector<std::shared_ptr<veda::overlay::SharedCore>> cores;
};

TEST_F(HudPool, OneDisplayTakesTheFirstPanel) {
  ids = {{"a", 1}};
  driver.trigger(event({"a"}));
  EXPECT_EQ(driver.displays(), (Slots{"a", {}, {}, {}}));
  EXPECT_EQ(run(), (std::array<std::string, 4>{"a", "", "", ""}));
  EXPECT_EQ(overlays[0].display_id, 1u);
}

TEST_F(HudPool, KeptDisplaysNeverMoveAndAFifthGetsNone) {
  ids = {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}};
  driver.trigger(event({"a", "b", "c", "d", "e"}));
  EXPECT_EQ(driver.displays(), (Slots{"a", "b", "c", "d"}));
  run();
  // "a" goes away: "b" stays on panel 2, the freed panel 1 takes the new display "e".
  ids.erase("a");
  driver.trigger(event({"a", "b", "e"}));
  EXPECT_EQ(driver.displays(), (Slots{"e", "b", {}, {}}));
  const auto shown = run();
  EXPECT_EQ(shown[0], "e");
  EXPECT_EQ(shown[1], "b");
  EXPECT_EQ(shown[2], "") << "a panel that lost its display hides at once";
  EXPECT_EQ(shown[3], "");
}

TEST_F(HudPool, AnUnpluggedDisplayHidesAtItsPollAndIsFreedAtTheNextEvent) {
  ids = {{"a", 1}, {"b", 2}};
  driver.trigger(event({"a", "b"}));
  run();
  ids.erase("b");
  veda::el::Tx tx;
  hud::overlay_poll(overlays[1], tx);
  EXPECT_EQ(overlays[1].flow.phase, HudPhase::Hidden);
  driver.trigger(event({"a", "b"}));
  EXPECT_EQ(driver.displays(), (Slots{"a", {}, {}, {}}));
}

TEST_F(HudPool, WithoutKnownDisplaysTheWorkspacesDisplayShowsOnTheMain) {
  driver.trigger(event({"x", "y"}, 2));  // "y" holds workspace 2
  EXPECT_EQ(driver.displays(), (Slots{"y", {}, {}, {}}));
  EXPECT_EQ(run()[0], "y");
  EXPECT_FALSE(overlays[0].display_id);
  auto r = cores[0]->take_requests();
  ASSERT_TRUE(r.display);
  EXPECT_EQ(r.display->tag(), 0) << "the main display";
  driver.trigger(event({"x"}, 9));
  EXPECT_EQ(driver.displays(), (Slots{})) << "no display holds the workspace: no HUD";
}

TEST_F(HudPool, AToastFreesEveryPanel) {
  ids = {{"a", 1}, {"b", 2}};
  driver.trigger(event({"a", "b"}));
  run();
  driver.trigger_toast(velloran::app::bridge::UiHudToast::make_resumed("Tiling resumed"));
  EXPECT_EQ(driver.displays(), (Slots{}));
  EXPECT_EQ(run(), (std::array<std::string, 4>{"toast", "", "", ""}));
  driver.trigger(event({"b", "a"}));
  EXPECT_EQ(driver.displays(), (Slots{"b", "a", {}, {}})) << "assigned afresh in event order";
}

TEST_F(HudPool, SettingsReachEveryPanelAndOffDropsEvents) {
  driver.set_style(0);
  driver.set_position(1);
  driver.set_enabled(false);
  ids = {{"a", 1}};
  driver.trigger(event({"a"}));
  run();
  for (const auto& o : overlays) {
    EXPECT_EQ(o.style, 0);
    EXPECT_EQ(o.position, 1);
    EXPECT_FALSE(o.flow.enabled);
  }
  EXPECT_EQ(overlays[0].flow.phase, HudPhase::Hidden);
  driver.trigger_toast(velloran::app::bridge::UiHudToast::make_paused("Tiling paused"));
  EXPECT_EQ(run()[0], "toast") << "toasts show while the HUD is off";
}

// Two HUDs held up by the pointer on the simulated desktop's screens, on the manual clock: the
// framework polls the overlays every turn, yet nothing reads the screens; an unplugged display
// still reaches its panel, through the desktop's own change notice.
TEST_F(HudPool, HeldHudsReadNoScreensAndHearAnUnplug) {
  base::VirtualClock clock;
  platform::sim::Desktop desktop(clock);
  for (const std::uint32_t n : {1u, 2u}) {
    platform::sim::DisplaySpec d;
    d.number = n;
    d.uuid = n == 1 ? "A" : "B";
    d.name = d.uuid.value();
    d.frame = d.visible_frame = {double(n - 1) * 1920, 0, 1920, 1080};
    desktop.plug_display(d);
  }
  int reads = 0;
  hud::env().display_ids = [&] {
    ++reads;
    return velloran::macos::displays::display_ids(desktop);
  };
  hud::env().watch_displays = [&](std::function<void()> changed) { return desktop.watch_changes(std::move(changed)); };
  ASSERT_TRUE(driver.watch_displays());
  driver.trigger(event({"A", "B"}));
  ASSERT_EQ(run(), (std::array<std::string, 4>{"A", "B", "", ""}));
  EXPECT_EQ(overlays[1].display_id, 2u);
  // The entrance ends; the pointer rests on both capsules.
  const auto turn = [&] {
    for (auto& o : overlays) {
      veda::el::Tx tx;
      hud::overlay_poll(o, tx);
    }
  };
  for (auto& o : overlays) o.flow.drawn = true;
  now += 16;
  turn();
  for (int i = 0; i < 2; ++i) {
    veda::el::Tx tx;
    overlays[i].set_hovered(true, tx);
    EXPECT_EQ(wake_ms(tx), std::nullopt) << "panel " << i << ": held, nothing to wait for";
  }
  const int before = reads;
  for (int frame = 0; frame < 125; ++frame) {  // 2 s of turns
    now += 16;
    turn();
  }
  EXPECT_EQ(reads, before) << "no screen read while held";
  EXPECT_EQ(overlays[1].flow.phase, HudPhase::Shown);
  (void)cores[1]->take_requests();
  desktop.unplug_display(2);
  EXPECT_EQ(run()[1], "B") << "the notice comes on the main thread's next turn";
  platform::main_queue::drain();
  EXPECT_EQ(run(), (std::array<std::string, 4>{"A", "", "", ""})) << "only the unplugged display's panel hides";
  const auto r = cores[1]->take_requests();
  ASSERT_TRUE(r.presence);
  EXPECT_FALSE(std::holds_alternative<veda::overlay::PresenceRequest::FadeIn>(r.presence->v)) << "hidden at once";
}

TEST(HudPanels, AssignmentTable) {
  using Slots = std::array<std::optional<std::string>, 4>;
  const auto targets = [](std::vector<std::string> uuids) {
    std::vector<hud::Target> out;
    for (auto& u : uuids) out.push_back({hud_display(std::move(u), 1), {}, std::nullopt});
    return out;
  };
  EXPECT_EQ(hud::assign_panels({}, targets({"a", "b"})), (Slots{"a", "b", {}, {}}));
  EXPECT_EQ(hud::assign_panels(Slots{"a", "b", std::nullopt, std::nullopt}, targets({"b"})), (Slots{std::nullopt, "b", std::nullopt, std::nullopt}));
  EXPECT_EQ(hud::assign_panels(Slots{std::nullopt, "b", std::nullopt, std::nullopt}, targets({"c", "b", "d"})), (Slots{"c", "b", "d", {}}));
  EXPECT_EQ(hud::assign_panels(Slots{"a", "b", "c", "d"}, targets({"e", "a"})), (Slots{"a", "e", {}, {}}));
}

}  // namespace
