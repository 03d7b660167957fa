// Overlays on the simulated loop as the heads-up display runs them: four of them on two
// screens of different scales, driven from a worker thread through their handles.
#include "sim_rig.hpp"

#include <veda/render/device.hpp>
#include <veda/host/app/app.hpp>
#include <veda/host/clipboard/client.hpp>
#include <veda/el/el.hpp>
#include <veda/runtime/frame/present_worker.hpp>
#include <veda/host/input/fn_key.hpp>
#include <veda/host/overlay/host.hpp>
#include <veda/el/platform/accent.hpp>
#include <veda/host/platform/ime.hpp>
#include <veda/host/platform/display_link.hpp>
#include <veda/host/platform/macos/panel.hpp>
#include <veda/el/platform/preferences.hpp>
#include <veda/el/platform/scroll_bars.hpp>
#include <veda/el/popup_menu/presenter.hpp>
#include <veda/el/quit.hpp>
#include <veda/render/renderer.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/input/action.hpp>
#include <veda/render/system_material/materials.hpp>
#include <veda/runtime/interaction.hpp>
#include <veda/runtime/interaction/tracker.hpp>
#include <veda/host/window/event_loop.hpp>
#include <veda/runtime/core.hpp>
#include <veda/host/window/host/erased.hpp>
#include <veda/host/window/host/host.hpp>
#include <veda/host/window/surface/win.hpp>

#include <platform/accessibility_serving.hpp>
#include <platform/appearance.hpp>
#include <platform/sim/assistive_tool.hpp>
#include <platform/ui/sim.hpp>
#include <platform/ui/sim_panel.hpp>
#include <zevo_zovi/boxed.hpp>

#include <gpu/recording.hpp>
#include <platform/ui/materials.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace ov = veda::overlay;
using platform::ui::sim::SimLoop;
using veda::window::WakeEvent;

struct OverlayMain {};
struct HudNews {
  int news = 0;
};

platform::ui::Monitor screen_monitor(std::uint32_t id, double x, double y, double w, double h, double scale) {
  platform::ui::Monitor m;
  m.screen.frame = {x, y, w, h};
  m.screen.visible_frame = m.screen.frame;
  m.screen.display_number = id;
  m.screen.localized_name = "Screen " + std::to_string(id);
  m.screen.backing_scale = scale;
  m.width_px = static_cast<std::uint32_t>(w * scale);
  m.height_px = static_cast<std::uint32_t>(h * scale);
  m.refresh_millihertz = 60000;
  return m;
}

// The HUD's configuration: 860 × 140, margin 12, no side margin, centred, on the primary display.
ov::OverlayConfig<HudNews> hud_config(std::string title, base::Duration release_delay) {
  ov::OverlayConfig<HudNews> c;
  c.title = std::move(title);
  c.state = [] { return HudNews{}; };
  c.view = [](HudNews&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
  c.layout.requested_size = {860, 140};
  c.layout.size = {860, 140};
  c.layout.margin = 12;
  c.layout.side_margin = 0;
  c.layout.align = 1;
  c.layout.edge = 0;
  c.release_delay = release_delay;
  return c;
}

class OverlayHostFixture : public testing::Test {
 protected:
  OverlayHostFixture() {
    rig.loop = std::make_unique<SimLoop>(std::vector<platform::ui::Monitor>{
        screen_monitor(1, 0, 0, 1440, 1000, 2), screen_monitor(2, 1440, 0, 1920, 1080, 1)});
    server = std::make_unique<platform::ui::sim::SimPanelServer>(rig.loop.get());
    saved = ov::services();
    ov::services().panels = [this](platform::ui::Loop&) { return server.get(); };
  }
  ~OverlayHostFixture() override { ov::services() = saved; }

  veda::app::App<OverlayMain> main_app() {
    veda::app::AppSpec<OverlayMain> s;
    s.name = "Main";
    s.size = {200, 120};
    s.state = [] { return OverlayMain{}; };
    s.view = [](OverlayMain&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
    return veda::app::App<OverlayMain>(std::move(s));
  }

  // Runs the app; each step runs at its time after the start.
  std::expected<void, std::string> run(veda::app::App<OverlayMain> app,
                                       std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> steps) {
    const auto t0 = rig.loop->clock().now();
    std::chrono::milliseconds last{0};
    for (auto& [at, body] : steps) {
      rig.loop->at(t0 + at, [body = std::move(body)](SimLoop&) { body(); });
      last = std::max(last, at);
    }
    rig.loop->at(t0 + last + 1ms, [](SimLoop& l) {
      if (!l.exiting()) l.proxy()->send(std::any(WakeEvent{WakeEvent::Quit{0}}));
    });
    rig.loop->set_horizon(t0 + last + 5s);
    auto spec = veda::window::spec::main_spec<OverlayMain>(std::move(app));
    return veda::window::event_loop::run_configured(
        [spec](const std::vector<veda::window::spec::Display>&) mutable
        -> std::vector<std::shared_ptr<veda::window::spec::AnyWindowSpec>> {
          if (!spec) return {};
          return {std::exchange(spec, nullptr)};
        },
        veda::tooling::args::Args{}, false);
  }

  // The overlay hosts in registration order.
  static std::vector<ov::OverlayHost*> overlays() {
    std::vector<ov::OverlayHost*> out;
    if (auto* w = veda::window::event_loop::running())
      for (const auto& h : w->hosts())
        if (auto* o = dynamic_cast<ov::OverlayHost*>(h.get())) out.push_back(o);
    return out;
  }
  // Draws the overlay's next frame whole, not one its window already shows.
  static void draw_whole_frame(ov::OverlayHost& o) {
    auto& core = o.core();
    core.presented.reset();
    core.shows_kept = false;
    core.miss_latch = 0;
    core.needs_frame = true;
    core.settled = false;
    (void)core.draw_frame(o.app(), false);
  }
  platform::ui::sim::SimPanel* sim_panel(ov::OverlayHost& h) {
    auto n = h.core().shared->window_number();
    return n ? server->panel(*n).get() : nullptr;
  }

  sim_rig::SimRig rig;
  std::unique_ptr<platform::ui::sim::SimPanelServer> server;
  ov::Services saved;
};

TEST_F(OverlayHostFixture, TheHudPathFromAWorkerThread) {
  auto app = main_app();
  std::vector<ov::OverlayHandle<HudNews>> hud;
  for (int i = 0; i < 4; ++i) hud.push_back(ov::add(app, hud_config("HUD " + std::to_string(i), 1s)));
  // Posted before the loop runs: applied at the first sync.
  hud[1].core().fade_in(0ms);
  std::thread worker;
  platform::screens::AppKitRect bottom_frame{}, top_frame{}, second_frame{}, fallback_frame{};
  bool shown_after_hide_then_fade = false, hidden_after_fade_then_hide = false;
  std::optional<std::uint32_t> never_shown_number = std::nullopt;
  int news = -1;
  std::uint64_t presents = 0;
  bool through_worker = false, link_stopped = false, early_shown = false;
  testing::internal::CaptureStderr();
  auto ran = run(std::move(app), {
      {10ms, [&] {
         worker = std::thread([h = hud[0]] {
           h.update([](HudNews& s, veda::el::Tx&) { s.news = 3; });
           h.core().fade_in(200ms);
           h.core().set_edge(1);
         });
         worker.join();
       }},
      {500ms, [&] {
         auto o = overlays();
         ASSERT_EQ(o.size(), 4u);
         auto* p = sim_panel(*o[0]);
         ASSERT_TRUE(p);
         bottom_frame = p->frame();
         news = static_cast<ov::app::TypedOverlayApp<HudNews>&>(o[0]->app()).runtime.app.news;
         presents = o[0]->core().presents;
         auto* live = o[0]->core().surface.live();
         through_worker = live && live->worker != nullptr;
         link_stopped = live && (!live->link || !live->link->running);
         early_shown = o[1]->core().presence.shown();
         never_shown_number = o[2]->core().shared->window_number();
         hud[0].core().set_edge(0);
       }},
      {600ms, [&] {
         top_frame = sim_panel(*overlays()[0])->frame();
         hud[0].core().set_display(ov::DisplayTarget{ov::DisplayTarget::Display{5}});
         hud[0].core().set_display(ov::DisplayTarget{ov::DisplayTarget::Display{2}});
       }},
      {700ms, [&] {
         second_frame = sim_panel(*overlays()[0])->frame();
         hud[0].core().set_display(ov::DisplayTarget{ov::DisplayTarget::Display{99}});
       }},
      {800ms, [&] {
         fallback_frame = sim_panel(*overlays()[0])->frame();
         hud[3].core().hide();
         hud[3].core().fade_in(0ms);
         hud[2].core().fade_in(0ms);
         hud[2].core().hide();
       }},
      {900ms, [&] {
         auto o = overlays();
         shown_after_hide_then_fade = o[3]->core().presence.shown();
         hidden_after_fade_then_hide = o[2]->core().presence.hidden() && !o[2]->core().surface.live();
       }},
  });
  const auto err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran) << ran.error() << err;
  EXPECT_EQ(news, 3);
  EXPECT_GE(presents, 1u);
  EXPECT_TRUE(through_worker) << "frames presented through the present worker";
  EXPECT_TRUE(link_stopped) << "a settled overlay stops its display link";
  // Centred: (1440 - 860) / 2; its bottom 12 pt above the screen's bottom; then 12 pt below the top.
  EXPECT_EQ(bottom_frame, (platform::screens::AppKitRect{290, 12, 860, 140}));
  EXPECT_EQ(top_frame, (platform::screens::AppKitRect{290, 848, 860, 140}));
  EXPECT_EQ(second_frame, (platform::screens::AppKitRect{1440 + 530, 928, 860, 140})) << "the second display";
  EXPECT_EQ(fallback_frame, top_frame) << "an unknown display falls back to the primary";
  EXPECT_TRUE(early_shown) << "a fade-in posted before the loop ran";
  EXPECT_FALSE(never_shown_number) << "no window number before the first show";
  EXPECT_TRUE(shown_after_hide_then_fade);
  EXPECT_TRUE(hidden_after_fade_then_hide);
}

TEST_F(OverlayHostFixture, ReleaseAtOnceForgetsTheWindowAndAnnouncesEachNewSurface) {
  auto app = main_app();
  int ready = 0;
  auto config = hud_config("HUD", 0s);
  config.on_ready = [&](std::optional<std::uint32_t> number, ov::OverlayCapabilities caps) {
    ++ready;
    EXPECT_TRUE(number);
    EXPECT_EQ(caps, (ov::OverlayCapabilities{0, 3, 1}));
  };
  auto h = ov::add(app, std::move(config));
  std::optional<std::uint32_t> shown_number, released_number{1};
  testing::internal::CaptureStderr();
  auto ran = run(std::move(app), {{10ms, [&] { h.core().fade_in(0ms); }},
                                  {100ms, [&] {
                                     shown_number = h.core().window_number();
                                     h.core().hide();
                                   }},
                                  {200ms, [&] {
                                     released_number = h.core().window_number();
                                     h.core().fade_in(0ms);
                                   }}});
  (void)testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(shown_number);
  EXPECT_FALSE(released_number);
  EXPECT_EQ(ready, 2) << "once per new surface";
}

TEST_F(OverlayHostFixture, AWindowThatCannotBeMadeFailsUntilTheNextShow) {
  auto app = main_app();
  auto h = ov::add(app, hud_config("HUD", 0s));
  std::uint8_t failed_status = 0, later_status = 0;
  std::optional<std::string> failure, later_failure{"x"};
  testing::internal::CaptureStderr();
  auto ran = run(std::move(app), {{10ms, [&] {
                                     rig.loop->fail_next_window = "no room";
                                     h.core().fade_in(0ms);
                                   }},
                                  {100ms, [&] {
                                     failed_status = h.core().status.load();
                                     failure = h.core().failure();
                                     h.core().fade_in(0ms);
                                   }},
                                  {200ms, [&] {
                                     later_status = h.core().status.load();
                                     later_failure = h.core().failure();
                                   }}});
  const auto err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_NE(err.find("veda: overlay HUD can't show: could not create its window: no room\n"), std::string::npos) << err;
  EXPECT_EQ(failed_status, 2);
  EXPECT_EQ(failure, "could not create its window: no room");
  EXPECT_EQ(later_status, 1);
  EXPECT_FALSE(later_failure);
}

TEST_F(OverlayHostFixture, PreparedEarlyUnderKeepDrawsAWarmFrameBeforeTheShow) {
  auto app = main_app();
  auto config = hud_config("HUD", 1s);
  config.options.prepare_early = true;
  auto h = ov::add(app, std::move(config));
  std::uint64_t warm = 0, presents = 1;
  bool visible = true;
  double alpha = 1;
  std::uint8_t status = 0;
  testing::internal::CaptureStderr();
  auto ran = run(std::move(app), {{100ms, [&] {
                                     auto& core = overlays()[0]->core();
                                     warm = core.warm_frames;
                                     presents = core.presents;
                                     status = h.core().status.load();
                                     if (auto* p = sim_panel(*overlays()[0])) {
                                       visible = p->is_visible();
                                       alpha = p->alpha();
                                     }
                                   }}});
  (void)testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(status, 1);
  EXPECT_GE(warm, 1u);
  EXPECT_EQ(presents, 0u) << "a warm frame is not a shown frame";
  EXPECT_FALSE(visible) << "the prewarm's end orders the hidden panel out again";
  EXPECT_EQ(alpha, 0);
}

TEST_F(OverlayHostFixture, ASettledOverlaysDueTimerTakesAQuietAttemptAndAMissLatchSkipsTheTurn) {
  auto app = main_app();
  auto h = ov::add(app, hud_config("HUD", 1s));
  std::uint64_t presents = 0, quiet = 0, presents_after = 0, quiet_after = 0, latched_presents = 1;
  bool settled = false;
  testing::internal::CaptureStderr();
  auto ran = run(std::move(app), {{10ms, [&] { h.core().fade_in(0ms); }},
                                  {400ms, [&] {
                                     auto& core = overlays()[0]->core();
                                     settled = core.settled;
                                     presents = core.presents;
                                     quiet = core.quiet_frames;
                                     auto& rt = overlays()[0]->app().rt_mut();
                                     rt.frame.add_wake(rt.now_clock());
                                   }},
                                  {500ms, [&] {
                                     auto* o = overlays()[0];
                                     presents_after = o->core().presents;
                                     quiet_after = o->core().quiet_frames;
                                     // A frame was missed this turn: no further attempt.
                                     o->core().miss_latch = 2;
                                     o->core().needs_frame = true;
                                     o->core().settled = false;
                                     (void)o->core().draw_frame(o->app(), false);
                                     latched_presents = o->core().presents - presents_after;
                                   }}});
  (void)testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(settled);
  EXPECT_GE(presents, 1u);
  EXPECT_EQ(presents_after, presents) << "the quiet attempt presents nothing";
  EXPECT_GT(quiet_after, quiet);
  EXPECT_EQ(latched_presents, 0u);
}

// A frame whose records leave the kept image as it is takes no surface image and presents
// nothing; once the window asked for its image again (an expose), the same frame presents.
TEST_F(OverlayHostFixture, AFrameThatChangesNoPixelPresentsNothingUntilTheWindowAsksForItsImage) {
  auto app = main_app();
  auto h = ov::add(app, hud_config("HUD", 1s));
  struct Seen {
    std::uint64_t presents = 0, unchanged = 0;
  };
  Seen before, after_rebuild, after_expose;
  auto rebuild_and_draw = [](Seen& seen) {
    auto* o = overlays()[0];
    auto& c = o->core();
    o->app().rt_mut().commit.rebuild = true;
    c.needs_frame = true;
    c.settled = false;
    (void)c.draw_frame(o->app(), false);
    seen = {c.presents, c.unchanged_frames};
  };
  testing::internal::CaptureStderr();
  auto ran = run(std::move(app), {{10ms, [&] { h.core().fade_in(0ms); }},
                                  {400ms,
                                   [&] {
                                     auto& c = overlays()[0]->core();
                                     before = {c.presents, c.unchanged_frames};
                                     rebuild_and_draw(after_rebuild);
                                   }},
                                  {500ms, [&] {
                                     overlays()[0]->core().surface.live()->window->request_redraw();
                                   }},
                                  {600ms, [&] { after_expose = {overlays()[0]->core().presents, 0}; }}});
  (void)testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_GE(before.presents, 1u);
  EXPECT_EQ(after_rebuild.presents, before.presents) << "nothing changed on screen: nothing presented";
  EXPECT_EQ(after_rebuild.unchanged, before.unchanged + 1);
  EXPECT_GT(after_expose.presents, after_rebuild.presents) << "an exposed window gets its image again";
}

TEST_F(OverlayHostFixture, AFailedPresentOnTheWorkerGivesTheSurfaceUpAndTheNextShowPreparesAgain) {
  auto app = main_app();
  auto h = ov::add(app, hud_config("HUD", 1s));
  auto fails = std::make_shared<std::atomic<int>>(1);
  ov::services().worker_fault = [fails]() -> std::optional<std::string> {
    if (fails->fetch_sub(1) > 0) return std::string("device lost");
    return std::nullopt;
  };
  std::uint8_t status_after_failure = 0, status_later = 0;
  std::optional<std::string> failure;
  bool hidden = false, worker_again = false;
  testing::internal::CaptureStderr();
  auto ran = run(std::move(app), {{10ms, [&] { h.core().fade_in(0ms); }},
                                  {100ms, [&] { h.update([](HudNews& s, veda::el::Tx&) { s.news = 1; }); }},
                                  {200ms, [&] {
                                     status_after_failure = h.core().status.load();
                                     failure = h.core().failure();
                                     hidden = overlays()[0]->core().presence.hidden();
                                     h.core().fade_in(0ms);
                                   }},
                                  {400ms, [&] {
                                     status_later = h.core().status.load();
                                     auto* live = overlays()[0]->core().surface.live();
                                     worker_again = live && live->worker;
                                   }}});
  const auto err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_NE(err.find("its present failed: device lost"), std::string::npos) << err;
  EXPECT_EQ(status_after_failure, 2);
  EXPECT_EQ(failure, "its GPU surface refused a new configuration");
  EXPECT_TRUE(hidden);
  EXPECT_EQ(status_later, 1);
  EXPECT_TRUE(worker_again);
}

// A burst of updates from the engine's thread, all queued before the loop turns: every update
// runs within one sync, in order, and a single frame shows the last one's state.
TEST_F(OverlayHostFixture, ABurstOfUpdatesFromAnotherThreadTakesOneSyncAndOneFrame) {
  auto app = main_app();
  auto config = hud_config("HUD", 1s);
  auto viewed = std::make_shared<std::vector<int>>();
  config.view = [viewed](HudNews& s, veda::runtime::cx::CxCore&) {
    viewed->push_back(s.news);
    return veda::el::El();
  };
  const auto hud = ov::add(app, std::move(config));
  hud.core().fade_in(0ms);
  constexpr int BURST = 100;
  struct Applied {
    int news = 0;
    std::uint64_t delivered = 0;  // wake events the loop had delivered when the update ran
  };
  std::vector<Applied> applied;
  std::uint64_t presents_before = 0, presents_after = 0, delivered_before = 0;
  std::vector<int> viewed_after;
  int news = 0;
  bool settled_before = false;
  auto ran = run(std::move(app), {
      {200ms, [&] {
         auto& core = overlays()[0]->core();
         settled_before = core.settled && !core.needs_frame;
         // Its view draws nothing: the frame changes no pixel and is not presented.
         presents_before = core.presents + core.unchanged_frames;
         delivered_before = rig.loop->user_events();
         viewed->clear();
         std::thread engine([&, hud] {
           for (int i = 1; i <= BURST; ++i)
             hud.update([&, i](HudNews& s, veda::el::Tx&) {
               s.news = i;
               applied.push_back({i, rig.loop->user_events()});
             });
         });
         engine.join();
       }},
      {400ms, [&] {
         auto* o = overlays()[0];
         presents_after = o->core().presents + o->core().unchanged_frames;
         news = static_cast<ov::app::TypedOverlayApp<HudNews>&>(o->app()).runtime.app.news;
         viewed_after = *viewed;
       }},
  });
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_TRUE(settled_before) << "the overlay rests before the burst";
  ASSERT_EQ(applied.size(), static_cast<std::size_t>(BURST));
  for (int i = 0; i < BURST; ++i) {
    EXPECT_EQ(applied[i].news, i + 1) << "in posting order";
    EXPECT_EQ(applied[i].delivered, delivered_before + 1) << "update " << i + 1 << " ran at a later sync";
  }
  EXPECT_EQ(presents_after - presents_before, 1u) << "one frame for the whole burst";
  EXPECT_EQ(viewed_after, std::vector<int>{BURST}) << "built once, from the last update's state";
  EXPECT_EQ(news, BURST);
}

// A pop-up menu an update asks for opens over the shown panel; the pick reaches its callback,
// and hiding the overlay cancels a menu still queued.
TEST_F(OverlayHostFixture, APopUpMenuOpensOverTheShownPanelAndItsPickComesBack) {
  auto app = main_app();
  const auto hud = ov::add(app, hud_config("HUD", 1s));
  hud.core().fade_in(0ms);
  struct Seen {
    std::vector<std::optional<std::string>> answers;
    std::vector<platform::ui::sim::SimPopups::Shown> shown;
  };
  auto seen = std::make_shared<Seen>();
  const auto ask = [&](veda::el::Tx& tx) {
    veda::popup_menu::Call call;
    call.request.menu = veda::popup_menu::with_items(
        {}, {veda::popup_menu::make_item("tile", "Tile"), veda::popup_menu::make_item("float", "Float")});
    call.request.anchor_point = {40, 20};
    call.request.callback = veda::el::Fn<void(veda::States, const std::optional<std::string>&, veda::el::Tx&)>::make(
        [seen](veda::States, const std::optional<std::string>& picked, veda::el::Tx&) { seen->answers.push_back(picked); });
    tx.popup_calls.push_back(zevo_zovi::Boxed<veda::popup_menu::Call>::make(std::move(call)));
  };
  platform::ui::sim::SimWindow* window = nullptr;
  auto ran = run(std::move(app), {
      {50ms, [&] {
         auto* live = overlays()[0]->core().surface.live();
         ASSERT_TRUE(live);
         window = dynamic_cast<platform::ui::sim::SimWindow*>(live->window.get());
         ASSERT_TRUE(window);
         window->popups.script.push_back({1, true});  // "Float"
         hud.update([&](HudNews&, veda::el::Tx& tx) { ask(tx); });
       }},
      {300ms, [&] {
         seen->shown = window->popups.shown;
         // Asked for and hidden in the same turn: the menu never opens and is answered with none.
         hud.update([&](HudNews&, veda::el::Tx& tx) { ask(tx); });
         hud.core().hide();
       }},
      {600ms, [&] {}},
  });
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_EQ(seen->shown.size(), 1u);
  ASSERT_EQ(seen->shown[0].menu.items.size(), 2u);
  EXPECT_EQ(seen->shown[0].menu.items[1].title, "Float");
  EXPECT_EQ(window ? window->popups.shown.size() : 0u, 1u) << "no menu over a hidden panel";
  EXPECT_EQ(seen->answers, (std::vector<std::optional<std::string>>{"float", std::nullopt}));
}

// A drag out of a showing overlay begins one session on its window; the session's end reaches
// the runtime at the next sync, once. Without a window it ends cancelled at once.
TEST_F(OverlayHostFixture, ADragOutBeginsOneSessionWhoseEndTheRuntimeHearsOnce) {
  auto app = main_app();
  const auto hud = ov::add(app, hud_config("HUD", 0ms));
  hud.core().fade_in(0ms);
  using Outcome = veda::drag_out::DragOutcome;
  std::vector<std::vector<std::pair<std::string, Outcome>>> heard;  // after each sync
  std::vector<std::size_t> sessions;
  std::vector<std::size_t> waiting;
  const auto sync = [&] {
    auto* o = overlays()[0];
    waiting.push_back(o->core().drag_inbox->finished.size());
    o->app().rt_mut().finished_drag_outs.clear();
    o->core().sync(*rig.loop, o->app());
    std::vector<std::pair<std::string, Outcome>> got;
    for (const auto& f : o->app().rt().finished_drag_outs) got.emplace_back(f.key, f.outcome);
    heard.push_back(got);
    EXPECT_TRUE(o->core().drag_inbox->finished.empty());
  };
  const auto drag = [&](const std::string& key) {
    auto* o = overlays()[0];
    veda::runtime::input::capture::DragOutRequest request;
    request.path = key;
    request.item.text = "x";
    request.rect = {0, 0, 40, 20};
    request.clip = request.rect;
    o->app().rt_mut().pointer.drag_out = request;
    o->core().begin_drag_out(o->app());
    EXPECT_FALSE(o->app().rt().pointer.drag_out) << "the request is taken";
    sync();
  };
  platform::ui::sim::SimWindow* window = nullptr;
  std::weak_ptr<platform::ui::Window> held;
  bool live_when_hidden = true;
  bool pictured = false;
  auto ran = run(std::move(app), {
      {50ms, [&] {
         auto* live = overlays()[0]->core().surface.live();
         ASSERT_TRUE(live);
         window = dynamic_cast<platform::ui::sim::SimWindow*>(live->window.get());
         ASSERT_TRUE(window);
         held = live->window;
         drag("card");
         sessions.push_back(window->draggings.size());
       }},
      {80ms, [&] {
         ASSERT_EQ(window->draggings.size(), 1u);
         pictured = !window->draggings[0].items.at(0).png.empty();
         auto source = window->draggings[0].source;
         source->ended(1);  // copied
         source->ended(16);  // a late second end is not heard
         sync();
         sync();
       }},
      {100ms, [&] { hud.core().hide(); }},
      {200ms, [&] {
         live_when_hidden = overlays()[0]->core().surface.live() != nullptr;
         drag("hidden");
         // A released window took its sessions with it; a kept one must not gain one.
         sessions.push_back(held.expired() ? 1 : window->draggings.size());
       }},
  });
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_FALSE(live_when_hidden);
  // The item brings no picture: the overlay's frame under the element goes with it.
  EXPECT_TRUE(pictured);
  EXPECT_EQ(sessions, (std::vector<std::size_t>{1, 1}));
  EXPECT_EQ(waiting, (std::vector<std::size_t>{0, 1, 0, 1}));
  using Heard = std::vector<std::pair<std::string, Outcome>>;
  EXPECT_EQ(heard, (std::vector<Heard>{{}, {{"card", Outcome::Copied}}, {}, {{"hidden", Outcome::Cancelled}}}));
}

// A drag that begins while the overlay's last frame is still on the present worker: its
// picture is read back after that frame went to the device, never beside it. The worker's
// job is held at its start until the drag is asked for, so the two always meet. A frame that
// failed on the worker gives the surface up, and the drag ends cancelled without a session.
class OverlayDragOnWorker : public OverlayHostFixture {
 protected:
  void check(bool fails);
};

void OverlayDragOnWorker::check(bool fails) {
  auto app = main_app();
  const auto hud = ov::add(app, hud_config("HUD", 1s));
  hud.core().fade_in(0ms);
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false, reached = false, held = false, released = false;
    std::thread::id main = std::this_thread::get_id();
  };
  auto gate = std::make_shared<Gate>();
  ov::services().worker_fault = [gate, fails]() -> std::optional<std::string> {
    std::unique_lock lock(gate->mutex);
    if (!gate->armed) return std::nullopt;
    gate->armed = false;
    gate->reached = true;
    gate->changed.notify_all();
    // A job run inline is not held: the main thread would wait on itself.
    if (std::this_thread::get_id() != gate->main) {
      gate->held = true;
      gate->changed.wait(lock, [&] { return gate->released; });
    }
    if (fails) return std::string("device lost");
    return std::nullopt;
  };
  using Heard = std::vector<std::pair<std::string, veda::drag_out::DragOutcome>>;
  using WorkerState = veda::frame::present_worker::State;
  bool on_worker = false, pictured = false, live_after = false;
  WorkerState busy = WorkerState::Idle, after_drag = WorkerState::Busy;
  std::uint64_t presents_before = 0, presents_after = 0;
  std::size_t sessions = 0;
  Heard heard;
  std::vector<std::string> log;
  std::size_t held_at = 0;  // the device's commands while the job was held
  testing::internal::CaptureStderr();
  auto ran = run(std::move(app), {{100ms, [&] {
                                     auto* o = overlays()[0];
                                     auto& core = o->core();
                                     presents_before = core.presents;
                                     // The last frame's job is over before the gate is armed: only the next one is held.
                                     if (auto* live = core.surface.live(); live && live->worker) (void)live->worker->wait();
                                     {
                                       std::lock_guard lock(gate->mutex);
                                       gate->armed = true;
                                     }
                                     draw_whole_frame(*o);
                                     presents_after = core.presents;
                                     auto* live = core.surface.live();
                                     auto* window = live ? dynamic_cast<platform::ui::sim::SimWindow*>(live->window.get()) : nullptr;
                                     const std::weak_ptr<platform::ui::Window> kept =
                                         live ? live->window : std::shared_ptr<platform::ui::Window>();
                                     if (live && live->worker) busy = live->worker->state();
                                     {
                                       std::unique_lock lock(gate->mutex);
                                       gate->changed.wait_for(lock, 60s, [&] { return gate->reached; });
                                       on_worker = gate->held;
                                       held_at = gpu::recording::command_log(*core.gpu->device).size();
                                       gate->released = true;
                                       gate->changed.notify_all();
                                     }
                                     ASSERT_TRUE(window);
                                     veda::runtime::input::capture::DragOutRequest request;
                                     request.path = "card";
                                     request.item.text = "x";
                                     request.rect = {0, 0, 40, 20};
                                     request.clip = request.rect;
                                     o->app().rt_mut().pointer.drag_out = request;
                                     core.begin_drag_out(o->app());
                                     live = core.surface.live();
                                     live_after = live != nullptr;
                                     if (live && live->worker) after_drag = live->worker->state();
                                     if (!kept.expired()) {
                                       sessions = window->draggings.size();
                                       if (sessions > 0) pictured = !window->draggings[0].items.at(0).png.empty();
                                     }
                                     if (core.gpu) log = gpu::recording::command_log(*core.gpu->device);
                                     o->app().rt_mut().finished_drag_outs.clear();
                                     core.sync(*rig.loop, o->app());
                                     for (const auto& f : o->app().rt().finished_drag_outs) heard.emplace_back(f.key, f.outcome);
                                   }}});
  {
    std::lock_guard lock(gate->mutex);
    gate->released = true;
    gate->changed.notify_all();
  }
  const auto err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_TRUE(on_worker) << "the frame went to the present worker";
  EXPECT_EQ(presents_after, presents_before + 1);
  EXPECT_EQ(busy, WorkerState::Busy);
  if (fails) {
    EXPECT_NE(err.find("veda: overlay HUD: its present failed: device lost\n"), std::string::npos) << err;
    EXPECT_EQ(hud.core().failure(), "its GPU surface refused a new configuration");
    EXPECT_FALSE(live_after) << "the failed surface is given up";
    EXPECT_EQ(sessions, 0u);
    EXPECT_EQ(heard, (Heard{{"card", veda::drag_out::DragOutcome::Cancelled}}));
    return;
  }
  EXPECT_EQ(after_drag, WorkerState::Idle) << "the drag took the frame's outcome before its read";
  ASSERT_EQ(sessions, 1u);
  EXPECT_TRUE(pictured) << "the drag carries the overlay's frame under the element";
  EXPECT_TRUE(heard.empty()) << "the session has not ended";
  // The job's own command copies the frame to the surface; the picture's ends in its readback.
  const auto first = [&](std::string_view what) {
    const auto at = std::find_if(log.begin() + static_cast<std::ptrdiff_t>(std::min(held_at, log.size())), log.end(),
                                 [&](const std::string& line) { return line.find(what) != std::string::npos; });
    return static_cast<std::size_t>(at - log.begin());
  };
  const std::size_t presented_at = first("-> 'surface texture'"), read_at = first("-> 'drag image readback'");
  ASSERT_LT(presented_at, log.size()) << "the held frame reached the device";
  ASSERT_LT(read_at, log.size()) << "the picture was read back";
  EXPECT_LT(presented_at, read_at) << "the picture is read after the frame on the worker";
}

TEST_F(OverlayDragOnWorker, ThePictureIsReadAfterTheFrame) { check(false); }
TEST_F(OverlayDragOnWorker, AFrameThatFailedGivesTheSurfaceUpAndTheDragEndsCancelled) { check(true); }

// A window's drag picture read back while another overlay's present worker is inside its submit:
// the worker's number is taken and the device has not its work yet. The window's read-back must
// still answer. The job is held at its start, then let go once the picture's read-back is
// submitted; the device's submit watch keeps the worker midway until the drag has begun.
TEST_F(OverlayHostFixture, AWindowsDragPictureIsWholeWhileAnOverlaysSubmitIsMidway) {
  auto app = main_app();
  const auto hud = ov::add(app, hud_config("HUD", 1s));
  hud.core().fade_in(0ms);
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false, job_held = false, job_go = false, worker_midway = false, worker_go = false;
    std::shared_ptr<gpu::Device> device;
    std::thread::id main = std::this_thread::get_id();
    void let_go() {
      std::lock_guard lock(mutex);
      job_go = worker_go = true;
      changed.notify_all();
    }
  };
  auto gate = std::make_shared<Gate>();
  ov::services().worker_fault = [gate]() -> std::optional<std::string> {
    std::unique_lock lock(gate->mutex);
    if (!gate->armed || std::this_thread::get_id() == gate->main) return std::nullopt;
    gate->armed = false;
    gate->job_held = true;
    gate->changed.notify_all();
    gate->changed.wait(lock, [&] { return gate->job_go; });
    return std::nullopt;
  };
  using gpu::recording::SubmitStep;
  rig.recording.control->watch_submits([gate](std::uint64_t, SubmitStep step) {
    std::unique_lock lock(gate->mutex);
    if (!gate->job_held || gate->worker_midway || !gate->device) return;
    if (std::this_thread::get_id() == gate->main) {
      if (step != SubmitStep::Returned || gate->job_go) return;
      const auto log = gpu::recording::command_log(*gate->device);
      if (std::ranges::none_of(log, [](const std::string& l) { return l.find("-> 'drag image readback'") != std::string::npos; }))
        return;
      // The picture's read-back is with the device: the overlay's frame goes now and stops midway.
      gate->job_go = true;
      gate->changed.notify_all();
      gate->changed.wait(lock, [&] { return gate->worker_midway; });
    } else if (step == SubmitStep::Taken && gate->job_go) {
      gate->worker_midway = true;
      gate->changed.notify_all();
      gate->changed.wait(lock, [&] { return gate->worker_go; });
    }
  });
  bool held = false, shared_device = false, met = false, pictured = false;
  std::size_t sessions = 0;
  std::vector<std::string> log;
  auto ran = run(std::move(app), {{100ms, [&] {
                                     auto* o = overlays()[0];
                                     auto& core = o->core();
                                     auto* window_host = dynamic_cast<veda::window::host::Host*>(
                                         veda::window::event_loop::running()->hosts().at(0).get());
                                     ASSERT_TRUE(window_host && window_host->win() && window_host->gpu());
                                     ASSERT_TRUE(core.gpu);
                                     shared_device = window_host->gpu()->device == core.gpu->device;
                                     if (auto* live = core.surface.live(); live && live->worker) (void)live->worker->wait();
                                     {
                                       std::lock_guard lock(gate->mutex);
                                       gate->device = core.gpu->device;
                                       gate->armed = true;
                                     }
                                     draw_whole_frame(*o);
                                     {
                                       std::unique_lock lock(gate->mutex);
                                       gate->changed.wait_for(lock, 60s, [&] { return gate->job_held; });
                                       held = gate->job_held;
                                     }
                                     veda::runtime::input::capture::DragOutRequest request;
                                     request.path = "card";
                                     request.item.text = "x";
                                     request.rect = {0, 0, 40, 20};
                                     request.clip = request.rect;
                                     window_host->app().rt_mut().pointer.drag_out = request;
                                     (void)window_host->begin_drag_out();
                                     {
                                       std::lock_guard lock(gate->mutex);
                                       met = gate->worker_midway;
                                     }
                                     gate->let_go();
                                     if (auto* live = core.surface.live(); live && live->worker) (void)live->worker->wait();
                                     rig.recording.control->watch_submits(nullptr);
                                     log = gpu::recording::command_log(*core.gpu->device);
                                     auto* window = dynamic_cast<platform::ui::sim::SimWindow*>(window_host->win()->window.get());
                                     ASSERT_TRUE(window);
                                     sessions = window->draggings.size();
                                     if (sessions > 0) pictured = !window->draggings[0].items.at(0).png.empty();
                                     for (auto& d : window->draggings) d.source->ended(0);
                                   }}});
  gate->let_go();
  rig.recording.control->watch_submits(nullptr);
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_TRUE(held) << "the overlay's frame went to its present worker";
  ASSERT_TRUE(shared_device) << "the window and the overlay draw with one device";
  ASSERT_TRUE(met) << "the overlay's submit was midway while the picture was read back";
  ASSERT_EQ(sessions, 1u);
  EXPECT_TRUE(pictured) << "the drag carries the window's frame under the element";
  // The held frame reached the device after the picture's read-back.
  const auto at = [&](std::string_view what, std::size_t from) {
    const auto it = std::find_if(log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end(),
                                 [&](const std::string& line) { return line.find(what) != std::string::npos; });
    return static_cast<std::size_t>(it - log.begin());
  };
  const std::size_t read_at = at("-> 'drag image readback'", 0);
  ASSERT_LT(read_at, log.size());
  EXPECT_LT(at("-> 'surface texture'", read_at), log.size()) << "the overlay's frame went on after the picture";
}

// With telemetry on, a press handled in an overlay's frame finishes its interaction when that
// frame is submitted, not when the overlay's next frame begins.
TEST_F(OverlayHostFixture, AnInteractionFinishesWithTheFrameThatShowsIt) {
  namespace interaction = veda::tooling::interaction;
  auto app = main_app();
  auto config = hud_config("HUD", 1s);
  config.view = [](HudNews&, veda::runtime::cx::CxCore&) {
    veda::el::El button;
    button.style.set_width(flexgrid::Dim::length(120));
    button.style.set_height(flexgrid::Dim::length(32));
    button = std::move(button).key("button");
    button.set_on_press_tx<HudNews>([](HudNews& s, veda::el::Tx&) { ++s.news; });
    return button;
  };
  auto h = ov::add(app, std::move(config));
  struct Seen {
    std::uint64_t presents = 0;
    bool built = true;
    std::size_t rolled = 0;
  } seen;
  interaction::gate::STATE = interaction::gate::ON;
  testing::internal::CaptureStderr();
  auto ran = run(std::move(app), {{10ms, [&] { h.core().fade_in(0ms); }},
                                  {400ms, [&] {
                                     auto* o = overlays()[0];
                                     auto& rt = o->app().rt_mut();
                                     std::string path;
                                     for (const auto& n : rt.tree.nodes)
                                       if (n.key == "button") path = n.path;
                                     ASSERT_FALSE(path.empty());
                                     rt.frame.actions.push(veda::runtime::input::action::Action{
                                         veda::runtime::input::action::Press{path, {}, false}});
                                     // The press changes no pixel: the frame ends unpresented.
                                     const std::uint64_t before = o->core().presents + o->core().unchanged_frames;
                                     o->core().needs_frame = true;
                                     o->core().settled = false;
                                     (void)o->core().draw_frame(o->app(), false);
                                     seen.presents = o->core().presents + o->core().unchanged_frames - before;
                                     ASSERT_TRUE(rt.commit.tracker);
                                     seen.built = std::holds_alternative<interaction::frame::Built>(
                                         rt.commit.tracker->frame.v);
                                     seen.rolled = rt.commit.tracker->rollup.size();
                                   }}});
  interaction::gate::STATE = 0;
  (void)testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(seen.presents, 1u);
  EXPECT_FALSE(seen.built) << "the presented frame took the interaction";
  EXPECT_EQ(seen.rolled, 1u);
}

}  // namespace

// The system's look settings as an overlay reads them: a fixed appearance, installed for one
// test, with the cached accent and scroll-bar style dropped on both ends.
class OverlayLooks : public OverlayHostFixture {
 protected:
  OverlayLooks() {
    set_accent({1, 0, 0, 1}, {0, 1, 0, 1});
    veda::platform::install_appearance_services({&appearance, nullptr, nullptr});
    forget();
  }
  ~OverlayLooks() override {
    veda::platform::install_appearance_services({});
    forget();
  }
  void set_accent(std::array<double, 4> light, std::array<double, 4> dark) {
    appearance.colors[{"controlAccentColor", "NSAppearanceNameAqua"}] = light;
    appearance.colors[{"controlAccentColor", "NSAppearanceNameDarkAqua"}] = dark;
  }
  // What the system's change notices do.
  static void forget() {
    veda::platform::accent::mac::reset();
    veda::platform::scroll_bars::mac::reset();
  }
  static std::array<float, 4> light_accent(const veda::runtime::RuntimeCore& core) {
    return {core.host.accent[0], core.host.accent[1], core.host.accent[2], core.host.accent[3]};
  }

  platform::appearance::FixedAppearance appearance;
};

TEST_F(OverlayLooks, ANewOverlayReadsTheAccentScrollBarsAndReducedMotion) {
  appearance.scroller_style = 0;
  appearance.reduced_motion = true;
  auto app = main_app();
  auto h = ov::add(app, hud_config("HUD", 0s));
  std::array<float, 4> accent{};
  std::uint8_t overlay_bars = 9;
  bool reduced = false, repaint = false;
  auto ran = run(std::move(app), {{5ms, [&] {
                                    const auto& core = overlays()[0]->app().rt();
                                    accent = light_accent(core);
                                    overlay_bars = core.host.scroll_bar_style[0];
                                    reduced = core.reduced_motion;
                                    repaint = core.commit.rebuild;
                                  }}});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(accent, (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(overlay_bars, 0) << "legacy scroll bars";
  EXPECT_TRUE(reduced);
  EXPECT_TRUE(repaint);
}

TEST_F(OverlayLooks, AnAccentChangeWhileShownIsDrawnAndAnEqualOneIsNot) {
  auto app = main_app();
  auto h = ov::add(app, hud_config("HUD", 1s));
  bool equal_asks = true, differing_asks = false, differing_repaints = false;
  std::uint64_t presents_before = 0, presents_after = 0;
  std::array<float, 4> after_redraw{};
  auto ran = run(std::move(app),
                 {{10ms, [&] { h.core().fade_in(0ms); }},
                  {100ms,
                   [&] {
                     auto& c = overlays()[0]->core();
                     auto& core = overlays()[0]->app().rt_mut();
                     ASSERT_TRUE(c.presence.shown());
                     c.needs_frame = false;
                     core.commit.rebuild = false;
                     c.accent_changed(core, veda::platform::accent::system_accent());
                     equal_asks = c.needs_frame || core.commit.rebuild;
                     auto other = veda::platform::accent::system_accent();
                     other.focus_dark.a = 0.25f;
                     c.accent_changed(core, other);
                     differing_asks = c.needs_frame;
                     differing_repaints = core.commit.rebuild;
                   }},
                  {200ms,
                   [&] {
                     // The system's colours change; the next redraw of the panel picks them up.
                     set_accent({0, 0, 1, 1}, {0, 0, 1, 1});
                     forget();
                     presents_before = overlays()[0]->core().presents;
                     overlays()[0]->core().surface.live()->window->request_redraw();
                   }},
                  {300ms, [&] {
                     after_redraw = light_accent(overlays()[0]->app().rt());
                     presents_after = overlays()[0]->core().presents;
                   }}});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_FALSE(equal_asks);
  EXPECT_TRUE(differing_asks);
  EXPECT_TRUE(differing_repaints);
  EXPECT_EQ(after_redraw, (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_GT(presents_after, presents_before) << "the new accent reached the screen";
}

TEST_F(OverlayLooks, TheShowCopiesTheThemeAccentAndScrollBarsOfThatMoment) {
  auto app = main_app();
  auto h = ov::add(app, hud_config("HUD", 0s));
  struct Seen {
    bool dark = true;
    std::array<float, 4> accent{};
    std::uint8_t overlay_bars = 9;
  };
  Seen before, shown;
  const auto look = [&](Seen& s) {
    const auto& core = overlays()[0]->app().rt();
    s = {core.dark, light_accent(core), core.host.scroll_bar_style[0]};
  };
  auto ran = run(std::move(app), {{5ms,
                                   [&] {
                                     look(before);
                                     // Changed after registration, before the show.
                                     appearance.dark = false;
                                     appearance.scroller_style = 0;
                                     set_accent({0, 1, 0, 1}, {0, 1, 0, 1});
                                     forget();
                                     h.core().fade_in(0ms);
                                   }},
                                  {100ms, [&] { look(shown); }}});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(before.accent, (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(before.overlay_bars, 1);
  EXPECT_FALSE(shown.dark) << "the window's theme is light";
  EXPECT_EQ(shown.accent, (std::array<float, 4>{0, 1, 0, 1}));
  EXPECT_EQ(shown.overlay_bars, 0);
}

TEST_F(OverlayHostFixture, AttachMakesTheWindowsPartsAndReleaseLetsThemGo) {
  auto app = main_app();
  auto config = hud_config("HUD", 0s);
  config.options.takes_keyboard = true;
  auto h = ov::add(app, std::move(config));
  std::shared_ptr<platform::accessibility_serving::InProcessView> view;
  std::weak_ptr<gpu::Surface> gpu_surface;
  bool adapter = false, installed = false, fn_keys = false, materials = false;
  bool uninstalled = false, surface_gone = false, live_after = true;
  std::shared_ptr<platform::ui::sim::SimWindow> held;
  std::optional<std::uint32_t> number_after{1};
  auto ran = run(std::move(app), {{5ms,
                                   [&] {
                                     overlays()[0]->app().rt_mut().host.wants_fn_keys = true;
                                     h.core().fade_in(0ms);
                                   }},
                                  {100ms,
                                   [&] {
                                     auto* live = overlays()[0]->core().surface.live();
                                     ASSERT_TRUE(live);
                                     adapter = live->a11y != nullptr;
                                     fn_keys = live->fn_key != nullptr;
                                     materials = live->materials != nullptr;
                                     view = std::dynamic_pointer_cast<platform::accessibility_serving::InProcessView>(
                                         live->window->accessibility_view());
                                     installed = view && view->server() != nullptr;
                                     gpu_surface = live->surface;
                                     // Held here so that what the hide told its input method can be read.
                                     held = std::dynamic_pointer_cast<platform::ui::sim::SimWindow>(live->window);
                                     ASSERT_TRUE(held);
                                     held->sim_ime().calls.clear();
                                     h.core().hide();
                                   }},
                                  {101ms,
                                   [&] {
                                     live_after = overlays()[0]->core().surface.live() != nullptr;
                                     uninstalled = view && view->server() == nullptr;
                                     surface_gone = gpu_surface.expired();
                                     number_after = h.core().window_number();
                                   }}});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(adapter);
  EXPECT_TRUE(installed) << "assistive tools reach the overlay's view";
  EXPECT_TRUE(fn_keys) << "the runtime asked for Fn-key events";
  EXPECT_TRUE(materials);
  EXPECT_FALSE(live_after);
  EXPECT_TRUE(uninstalled);
  EXPECT_TRUE(surface_gone);
  EXPECT_FALSE(number_after);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->sim_ime().calls, (std::vector<std::string>{"discard", "not allowed"}))
      << "a keyboard overlay's marked text goes and its input method is off once hidden";
}

// An assistive tool's first ask starts the tree; the overlay's next turn builds it from what
// its frame committed, and the tool reads the overlay's elements.
TEST_F(OverlayHostFixture, AnAssistiveToolReadsTheOverlaysTreeOnceItAsked) {
  auto app = main_app();
  auto config = hud_config("HUD", 0s);
  config.view = [](HudNews&, veda::runtime::cx::CxCore&) {
    return veda::el::El().key("capsule").label("Workspace 2");
  };
  auto h = ov::add(app, std::move(config));
  std::optional<platform::sim::AssistiveTool> tool;
  std::optional<platform::accessibility_serving::ElementId> first, later;
  std::optional<platform::accessibility_serving::Element> capsule;
  auto ran = run(std::move(app), {{5ms, [&] { h.core().fade_in(0ms); }},
                                  {50ms,
                                   [&] {
                                     auto* live = overlays()[0]->core().surface.live();
                                     ASSERT_TRUE(live);
                                     auto view = std::dynamic_pointer_cast<platform::accessibility_serving::InProcessView>(
                                         live->window->accessibility_view());
                                     ASSERT_TRUE(view);
                                     tool.emplace(view);
                                     first = tool->request_tree();
                                   }},
                                  {150ms,
                                   [&] {
                                     later = tool->request_tree();
                                     capsule = tool->find_by_label("Workspace 2");
                                   }}});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_FALSE(first) << "the first ask only starts the tree";
  EXPECT_TRUE(later) << "the overlay built its tree on the next turn";
  EXPECT_TRUE(capsule) << "the tool reads the overlay's element";
}

TEST_F(OverlayLooks, AFocusLossRereadsReducedMotionAndTurnsTheInputMethodOff) {
  auto app = main_app();
  auto config = hud_config("HUD", 1s);
  config.options.takes_keyboard = true;
  auto h = ov::add(app, std::move(config));
  bool reduced_before = true, reduced_after = false;
  std::vector<std::string> ime_calls;
  auto ran = run(std::move(app), {{10ms, [&] { h.core().fade_in(0ms); }},
                                  {100ms,
                                   [&] {
                                     auto* live = overlays()[0]->core().surface.live();
                                     ASSERT_TRUE(live);
                                     reduced_before = overlays()[0]->app().rt().reduced_motion;
                                     appearance.reduced_motion = true;
                                     auto* sim = dynamic_cast<platform::ui::sim::SimWindow*>(live->window.get());
                                     ASSERT_TRUE(sim);
                                     sim->sim_ime().calls.clear();
                                     rig.loop->inject(live->window->id(),
                                                      {.kind = platform::ui::WindowEvent::Kind::Focused, .flag = false});
                                   }},
                                  {200ms, [&] {
                                     auto* live = overlays()[0]->core().surface.live();
                                     ASSERT_TRUE(live);
                                     reduced_after = overlays()[0]->app().rt().reduced_motion;
                                     auto& sim = dynamic_cast<platform::ui::sim::SimWindow&>(*live->window);
                                     ime_calls = sim.sim_ime().calls;
                                   }}});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_FALSE(reduced_before);
  EXPECT_TRUE(reduced_after);
  EXPECT_EQ(ime_calls, (std::vector<std::string>{"discard", "not allowed"}));
}

TEST_F(OverlayHostFixture, TheSurfaceSizesTheRuntimeThroughItsZoomAndEndsAHeldHeight) {
  auto app = main_app();
  auto h = ov::add(app, hud_config("HUD", 0s));
  std::array<float, 2> viewport{};
  float scale = 0;
  std::optional<float> held{1};
  auto ran = run(std::move(app), {{5ms,
                                   [&] {
                                     auto& host = overlays()[0]->app().rt_mut().host;
                                     host.content_zoom = 2;
                                     host.requested_height = 50;  // the zoomed surface is 70 high
                                     h.core().fade_in(0ms);
                                   }},
                                  {100ms, [&] {
                                     const auto& core = overlays()[0]->app().rt();
                                     viewport = core.viewport;
                                     scale = core.scale;
                                     held = core.host.requested_height;
                                   }}});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(viewport, (std::array<float, 2>{430, 70}));
  EXPECT_EQ(scale, 4) << "the primary screen's 2 through a zoom of 2";
  EXPECT_FALSE(held);
}

// A shown overlay whose last modifiers were shift gets the key A, then a control change.
class OverlayKeys : public OverlayHostFixture {
 protected:
  struct Held {
    std::uint8_t after_key = 9;
    std::uint8_t after_modifiers = 9;
  };
  Held press_a(bool takes_keyboard) {
    auto app = main_app();
    auto config = hud_config("HUD", 1s);
    config.options.takes_keyboard = takes_keyboard;
    auto h = ov::add(app, std::move(config));
    Held held;
    auto ran = run(std::move(app), {{10ms, [&] { h.core().fade_in(0ms); }},
                                    {100ms,
                                     [&] {
                                       auto& c = overlays()[0]->core();
                                       ASSERT_TRUE(c.surface.live());
                                       c.modifiers = platform::ui::MOD_SHIFT;  // as a modifiers event left them
                                       platform::ui::KeyEvent key;
                                       key.code = platform::ui::Code::KeyA;
                                       rig.loop->inject(c.surface.live()->window->id(),
                                                        {.kind = platform::ui::WindowEvent::Kind::Key, .key = key});
                                     }},
                                    {150ms,
                                     [&] {
                                       held.after_key = overlays()[0]->app().rt().keyboard_options.held_modifiers;
                                       auto& c = overlays()[0]->core();
                                       rig.loop->inject(c.surface.live()->window->id(),
                                                        {.kind = platform::ui::WindowEvent::Kind::ModifiersChanged,
                                                         .modifiers = platform::ui::MOD_CONTROL});
                                     }},
                                    {200ms, [&] {
                                       held.after_modifiers = overlays()[0]->app().rt().keyboard_options.held_modifiers;
                                     }}});
    EXPECT_TRUE(ran) << ran.error();
    return held;
  }
  // A shown overlay whose runtime asks for Fn-key events sees Fn go down with option held.
  std::uint8_t press_fn(bool takes_keyboard) {
    auto app = main_app();
    auto config = hud_config("HUD", 1s);
    config.options.takes_keyboard = takes_keyboard;
    auto h = ov::add(app, std::move(config));
    std::uint8_t held = 9;
    auto ran = run(std::move(app), {{5ms,
                                     [&] {
                                       overlays()[0]->app().rt_mut().host.wants_fn_keys = true;
                                       h.core().fade_in(0ms);
                                     }},
                                    {100ms,
                                     [&] {
                                       auto& c = overlays()[0]->core();
                                       ASSERT_TRUE(c.surface.live() && c.surface.live()->fn_key);
                                       c.modifiers = platform::ui::MOD_OPTION;
                                       const auto fn_down = static_cast<std::uint32_t>(veda::input::fn_key::FN_FLAG);
                                       rig.loop->inject(c.surface.live()->window->id(),
                                                        {.kind = platform::ui::WindowEvent::Kind::FlagsChanged,
                                                         .key_code = veda::input::fn_key::FN_KEY_CODE,
                                                         .modifiers = fn_down});
                                     }},
                                    {200ms, [&] { held = overlays()[0]->app().rt().keyboard_options.held_modifiers; }}});
    EXPECT_TRUE(ran) << ran.error();
    return held;
  }
  // A key press of a shown keyboard overlay during which the input method inserts `inserted`.
  struct Typed {
    bool client = false;     // the view has the framework's text-input side
    bool left_over = true;   // a direct commit nobody took
    std::uint8_t held = 9;   // the runtime's held modifiers after the press
  };
  Typed type_with_input_method(const std::string& inserted) {
    auto app = main_app();
    auto config = hud_config("HUD", 1s);
    config.options.takes_keyboard = true;
    auto h = ov::add(app, std::move(config));
    Typed typed;
    auto ran = run(std::move(app), {{10ms, [&] { h.core().fade_in(0ms); }},
                                    {100ms, [&] {
                                       auto* o = overlays()[0];
                                       auto* live = o->core().surface.live();
                                       ASSERT_TRUE(live);
                                       auto& sim = dynamic_cast<platform::ui::sim::SimWindow&>(*live->window);
                                       typed.client = sim.sim_ime().text_input_client() != nullptr;
                                       o->core().modifiers = platform::ui::MOD_SHIFT;
                                       platform::ui::ViewKey press;
                                       press.characters = base::SecretString("e");
                                       press.characters_ignoring_modifiers = base::SecretString("e");
                                       sim.sim_ime().key_down(press, [&] {
                                         platform::ui::InputText text;
                                         text.text = base::SecretString(inserted);
                                         sim.sim_ime().insert_text(text, [] {});
                                         platform::ui::KeyEvent key;
                                         key.code = platform::ui::Code::KeyE;
                                         o->window_event(*rig.loop, live->window->id(),
                                                         {.kind = platform::ui::WindowEvent::Kind::Key, .key = key});
                                         typed.left_over = veda::platform::ime::macos::take_direct_commit(sim).has_value();
                                       });
                                       typed.held = o->app().rt().keyboard_options.held_modifiers;
                                     }}});
    EXPECT_TRUE(ran) << ran.error();
    return typed;
  }
};

TEST_F(OverlayKeys, FnGoesToAKeyboardOverlayWithItsLastModifiers) {
  EXPECT_EQ(press_fn(true), 4) << "option, carried by the Fn observation";
}

TEST_F(OverlayKeys, FnChangesOfAnOverlayThatTakesNoKeysAreDropped) { EXPECT_EQ(press_fn(false), 0); }

TEST_F(OverlayKeys, AKeyboardOverlayTakesTheKeyWithItsLastModifiers) {
  const Held held = press_a(true);
  EXPECT_EQ(held.after_key, 1) << "shift";
  EXPECT_EQ(held.after_modifiers, 8) << "control";
}

TEST_F(OverlayKeys, AnyOtherOverlayLeavesKeysAloneButFollowsModifiers) {
  const Held held = press_a(false);
  EXPECT_EQ(held.after_key, 0);
  EXPECT_EQ(held.after_modifiers, 8);
}

// A press the input method committed text into reaches a keyboard overlay as that commit, in
// place of the key; the overlay's frames give its view the framework's text-input side.
TEST_F(OverlayKeys, ADirectCommitOfTheInputMethodTakesThePlaceOfTheKey) {
  const Typed typed = type_with_input_method("\xC3\xA9");
  EXPECT_TRUE(typed.client);
  EXPECT_FALSE(typed.left_over);
  EXPECT_EQ(typed.held, 0) << "the key never reached the runtime";
}

TEST_F(OverlayKeys, TheKeysOwnTextIsNoDirectCommit) {
  const Typed typed = type_with_input_method("e");
  EXPECT_TRUE(typed.client);
  EXPECT_FALSE(typed.left_over);
  EXPECT_EQ(typed.held, 1) << "the key, with shift held";
}

// A focus handler's leave request: a close hides the overlay at once, an exit ends the loop
// without a quit, a quit starts the orderly quit and ends the loop.
class OverlayLeave : public OverlayHostFixture {
 protected:
  struct Left {
    bool hidden = false;
    bool exiting = false;
    bool quit = false;  // a quit was under way once the focus change was handled
    std::uint8_t minimize = 9;
    std::uint8_t leave_after = 0;
  };
  Left lose_focus_asking(std::uint8_t leave) {
    auto app = main_app();
    auto hud = ov::add(app, hud_config("HUD", 1s));
    Left left;
    auto ran = run(std::move(app), {{10ms, [&] { hud.core().fade_in(0ms); }},
                                    {100ms, [&] {
                                       auto* o = overlays()[0];
                                       auto* live = o->core().surface.live();
                                       ASSERT_TRUE(live);
                                       ASSERT_FALSE(o->core().presence.hidden());
                                       auto& host = o->app().rt_mut().host;
                                       host.leave_request = leave;
                                       host.window_request = 3;
                                       o->window_event(*rig.loop, live->window->id(),
                                                       {.kind = platform::ui::WindowEvent::Kind::Focused, .flag = false});
                                       left.hidden = o->core().presence.hidden();
                                       left.exiting = rig.loop->exiting();
                                       // A quit under way with its hooks done asks for no hooks again. The
                                       // probe starts one otherwise, which the loop's end carries out.
                                       if (left.exiting) {
                                         (void)veda::quit::send(veda::quit::Event::hooks_done(), false);
                                         left.quit = veda::quit::send(veda::quit::Event::request(false), false).empty();
                                       }
                                       left.minimize = host.window_request;
                                       left.leave_after = host.leave_request;
                                     }}});
    EXPECT_TRUE(ran) << ran.error();
    EXPECT_EQ(left.minimize, 2) << "the base bit stays";
    EXPECT_EQ(left.leave_after, 255);
    return left;
  }
};

TEST_F(OverlayLeave, NoRequestChangesNothing) {
  const Left left = lose_focus_asking(255);
  EXPECT_FALSE(left.hidden);
  EXPECT_FALSE(left.exiting);
}

TEST_F(OverlayLeave, ACloseHidesAtOnce) {
  const Left left = lose_focus_asking(0);
  EXPECT_TRUE(left.hidden);
  EXPECT_FALSE(left.exiting);
}

TEST_F(OverlayLeave, AnExitEndsTheLoopWithoutAQuit) {
  const Left left = lose_focus_asking(1);
  EXPECT_FALSE(left.hidden);
  EXPECT_TRUE(left.exiting);
  EXPECT_FALSE(left.quit);
}

TEST_F(OverlayLeave, AQuitStartsTheQuitAndEndsTheLoop) {
  const Left left = lose_focus_asking(2);
  EXPECT_TRUE(left.exiting);
  EXPECT_TRUE(left.quit);
}

// An overlay's materials on its panel window's views: with them, the material the paint
// recorded is installed at the first frame and repainted with its place left clear, changes
// inside the compositor's transaction, presents on the main thread in step, and keeps the
// overlay from reusing its frame; a frame without it lets it go. Without views (X11) nothing
// is installed and the paint keeps drawing fallback fills.
class OverlayMaterials : public OverlayHostFixture {
 protected:
  void check(bool views);
};

void OverlayMaterials::check(bool views) {
  {
    gpu::recording::Script script;
    script.adapters[0].alpha_modes = {gpu::CompositeAlphaMode::Opaque, gpu::CompositeAlphaMode::PreMultiplied};
    auto recording = gpu::recording::create(script);
    veda::window::host::services().instance = [instance = recording.instance] { return instance; };
    auto wants = std::make_shared<bool>(true);
    auto painted = std::make_shared<std::vector<bool>>();  // the flag each overlay paint saw
    veda::window::host::services().painter = [wants, painted](veda::runtime::RuntimeCore& core,
                                                              veda::runtime::driver::AppDriver&) {
      const bool more = veda::testkit::paint_core(core, false);
      core.materials.clear();
      if (!core.overlay) return more;
      painted->push_back(core.paint.native_materials);
      if (*wants) {
        veda::system_material::MaterialDraw d;
        d.rect = {40, 20, 200, 60};
        d.id = 9;
        d.opacity = 0.5f;
        core.materials.push_back(d);
      }
      return more;
    };
    rig.loop->on_window_created = [views](platform::ui::sim::SimWindow& w) {
      if (views) w.material_views = std::make_unique<platform::ui::RecordingMaterialViews>();
    };
    auto app = main_app();
    auto h = ov::add(app, hud_config("HUD", 1s));
    struct Seen {
      bool installed = false, flag = false, transaction = false, worker = false;
      std::vector<double> alphas;
      std::vector<std::string> log;
    };
    std::vector<Seen> seen;
    std::uint64_t quiet_before = 0, quiet_after = 1, presents_before = 0, presents_after = 0;
    const auto look = [&] {
      auto* o = overlays()[0];
      auto* live = o->core().surface.live();
      ASSERT_TRUE(live);
      auto window = std::dynamic_pointer_cast<platform::ui::sim::SimWindow>(live->window);
      ASSERT_TRUE(window);
      Seen s;
      s.installed = live->materials->active();
      s.flag = o->app().rt().paint.native_materials;
      s.transaction = window->layer()->presents_with_transaction;
      s.worker = live->worker != nullptr;
      if (window->material_views) {
        for (const auto& [id, v] : window->material_views->views) s.alphas.push_back(v.alpha);
        s.log = window->material_views->log;
      }
      seen.push_back(std::move(s));
    };
    const auto attempt = [] {
      auto* o = overlays()[0];
      o->core().miss_latch = 0;
      o->core().needs_frame = true;
      o->core().settled = false;
      (void)o->core().draw_frame(o->app(), false);
    };
    testing::internal::CaptureStderr();
    auto ran = run(std::move(app), {{10ms, [&] { h.core().fade_in(0ms); }},
                                    {300ms,
                                     [&] {
                                       look();
                                       // A due timer on the settled overlay: with a material
                                       // installed the attempt draws.
                                       auto* o = overlays()[0];
                                       quiet_before = o->core().quiet_frames;
                                       presents_before = o->core().presents;
                                       o->core().reuse_candidate = true;
                                       attempt();
                                       quiet_after = o->core().quiet_frames;
                                       presents_after = o->core().presents;
                                     }},
                                    {400ms,
                                     [&] {
                                       *wants = false;
                                       attempt();
                                       look();
                                     }}});
    (void)testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ran) << ran.error();
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_FALSE(painted->empty());
    EXPECT_FALSE(painted->front()) << "nothing is installed behind a new layer";
    EXPECT_EQ(seen[0].installed, views);
    EXPECT_EQ(seen[0].flag, views);
    EXPECT_EQ(seen[0].transaction, views);
    EXPECT_FALSE(seen[1].installed);
    EXPECT_FALSE(seen[1].transaction);
    if (!views) {
      EXPECT_EQ(std::count(painted->begin(), painted->end(), true), 0);
      EXPECT_EQ(quiet_after, quiet_before + 1) << "without a material the due timer reuses the frame";
      EXPECT_EQ(presents_after, presents_before);
      return;
    }
    EXPECT_TRUE(std::find(painted->begin(), painted->end(), true) != painted->end())
        << "the install repaints the frame with the material's place left clear";
    EXPECT_EQ(seen[0].alphas, (std::vector<double>{0.5}));
    ASSERT_GE(seen[0].log.size(), 2u);
    EXPECT_EQ(seen[0].log[0], "begin");
    EXPECT_EQ(seen[0].log[1], "commit");
    EXPECT_FALSE(seen[0].worker) << "frames with materials present on the main thread";
    EXPECT_EQ(quiet_after, quiet_before);
    EXPECT_EQ(presents_after, presents_before + 1);
    EXPECT_EQ(seen[1].alphas, (std::vector<double>{0.0})) << "the view is kept hidden for reuse";
  }
}

TEST_F(OverlayMaterials, OnThePanelsViewsTheyFollowItsFrames) { check(true); }
TEST_F(OverlayMaterials, WithoutViewsTheyAreLeftToThePaint) { check(false); }

// Forwards to the overlay's own app and answers for a compositor; every driver call takes
// 3 ms of the virtual clock.
class TimedCompositor final : public ov::app::OverlayApp {
 public:
  TimedCompositor(ov::app::OverlayApp& inner, base::VirtualClock& clock, bool compositor)
      : inner_(inner), clock_(clock), compositor_(compositor) {}
  const veda::runtime::RuntimeCore& rt() const override { return inner_.rt(); }
  veda::runtime::RuntimeCore& rt_mut() override { return inner_.rt_mut(); }
  void with_driver(const ov::app::DriverCall& call) override {
    clock_.advance(3ms);
    inner_.with_driver(call);
  }
  bool has_poll() const override { return inner_.has_poll(); }
  void run_setup(std::function<void()> live_changed) override { inner_.run_setup(std::move(live_changed)); }
  ov::app::Drained drain_updates() override { return inner_.drain_updates(); }
  bool has_compositor() const override { return compositor_; }
  bool render_compositor(const ov::app::CompositorFrame& frame) override {
    step_ms.push_back(frame.step_ms);
    return false;
  }
  std::vector<double> step_ms;

 private:
  ov::app::OverlayApp& inner_;
  base::VirtualClock& clock_;
  bool compositor_ = false;
};

// A compositor draws the frame and hears how long its step took; without one the runtime's
// instances are drawn.
class OverlayCompositor : public OverlayHostFixture {
 protected:
  void check(bool compositor);
};

void OverlayCompositor::check(bool compositor) {
  {
    auto app = main_app();
    auto h = ov::add(app, hud_config("HUD", 1s));
    std::vector<double> heard;
    std::uint64_t presents_before = 0, presents_after = 0, unchanged_before = 0, unchanged_after = 0;
    auto ran = run(std::move(app), {{10ms, [&] { h.core().fade_in(0ms); }},
                                    {300ms, [&] {
                                       auto* o = overlays()[0];
                                       TimedCompositor timed(o->app(), rig.loop->virtual_clock(), compositor);
                                       presents_before = o->core().presents;
                                       unchanged_before = o->core().unchanged_frames;
                                       o->core().miss_latch = 0;
                                       o->core().needs_frame = true;
                                       o->core().settled = false;
                                       (void)o->core().draw_frame(timed, false);
                                       presents_after = o->core().presents;
                                       unchanged_after = o->core().unchanged_frames;
                                       heard = timed.step_ms;
                                     }}});
    ASSERT_TRUE(ran) << ran.error();
    // The runtime's instances are the last frame's: that frame needs no present of its own.
    EXPECT_EQ(presents_after + unchanged_after, presents_before + unchanged_before + 1);
    if (compositor) {
      EXPECT_EQ(presents_after, presents_before + 1) << "what a compositor draws is always presented";
      EXPECT_EQ(heard, (std::vector<double>{3.0}));
    } else {
      EXPECT_TRUE(heard.empty());
    }
  }
}

TEST_F(OverlayCompositor, HearsHowLongTheStepTook) { check(true); }
TEST_F(OverlayCompositor, WithoutOneTheRuntimesInstancesAreDrawn) { check(false); }

TEST_F(OverlayHostFixture, AClipboardReplyAsksForAFrameAndAnEmptySyncChangesNothing) {
  auto app = main_app();
  auto h = ov::add(app, hud_config("HUD", 0s));
  struct After {
    bool needs_frame = false;
    bool rebuild = false;
  };
  std::vector<After> after;
  auto ran = run(std::move(app), {{50ms, [&] {
                                    auto* o = overlays()[0];
                                    auto& c = o->core();
                                    const auto sync = [&] {
                                      c.needs_frame = false;
                                      o->app().rt_mut().commit.rebuild = false;
                                      c.sync(*rig.loop, o->app());
                                      after.push_back({c.needs_frame, o->app().rt().commit.rebuild});
                                    };
                                    c.clipboard->flag->store(true);  // a write of this overlay was reported
                                    sync();
                                    sync();
                                    sync();
                                  }}});
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_TRUE(after[0].needs_frame);
  EXPECT_FALSE(after[1].needs_frame);
  EXPECT_FALSE(after[1].rebuild);
  EXPECT_FALSE(after[2].needs_frame);
  EXPECT_FALSE(after[2].rebuild);
}

namespace {

// Objects of the GPU interface made so far, of the kinds a show must not build again.
struct Made {
  std::uint64_t devices = 0, pipelines = 0, modules = 0;
  static Made now() {
    return {gpu::made_objects(gpu::ObjectKind::Device), gpu::made_objects(gpu::ObjectKind::RenderPipeline),
            gpu::made_objects(gpu::ObjectKind::ShaderModule)};
  }
  bool operator==(const Made&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Made& m) {
  return out << m.devices << " devices, " << m.pipelines << " pipelines, " << m.modules << " modules";
}

// Panels as the heads-up display registers them: kept between showings, released after the delay.
std::vector<ov::OverlayHandle<HudNews>> kept_hud_panels(veda::app::App<OverlayMain>& app, int count) {
  std::vector<ov::OverlayHandle<HudNews>> hud;
  for (int i = 0; i < count; ++i) {
    auto config = hud_config("HUD " + std::to_string(i), ov::DEFAULT_RELEASE_DELAY);
    config.park_when_hidden = true;
    hud.push_back(ov::add(app, std::move(config)));
  }
  return hud;
}

}  // namespace

// The heads-up display's panels, shown on every switch: the first show builds the device and
// the pipelines, every later show of any panel builds none; a hidden panel lets its surface go
// at once and its renderer only after the release delay.
TEST_F(OverlayHostFixture, ALaterHudShowBuildsNoDeviceAndNoPipeline) {
  auto app = main_app();
  auto hud = kept_hud_panels(app, 2);
  Made first, again, other, after_release;
  bool parked = false, renderer_held = false, released = false, shown_again = false;
  std::optional<std::uint32_t> number_shown, number_parked, number_released{1};
  const auto later = std::chrono::duration_cast<std::chrono::milliseconds>(ov::DEFAULT_RELEASE_DELAY) + 1000ms;
  auto ran = run(std::move(app), {
      {10ms, [&] { hud[0].core().fade_in(0ms); }},
      {200ms, [&] {
         first = Made::now();
         number_shown = hud[0].core().window_number();
         hud[0].core().hide();
       }},
      {300ms, [&] {
         auto& core = overlays()[0]->core();
         parked = core.surface.parked() != nullptr && !core.surface.live();
         renderer_held = core.renderer != nullptr && core.gpu != nullptr;
         number_parked = hud[0].core().window_number();
         hud[0].core().fade_in(0ms);
       }},
      {500ms, [&] {
         again = Made::now();
         hud[0].core().hide();
         hud[1].core().fade_in(0ms);
       }},
      {700ms, [&] {
         other = Made::now();
         hud[1].core().hide();
       }},
      {later, [&] {
         auto& core = overlays()[0]->core();
         released = !core.surface.parked() && !core.surface.live() && !core.renderer;
         number_released = hud[0].core().window_number();
         hud[0].core().fade_in(0ms);
       }},
      {later + 200ms, [&] {
         after_release = Made::now();
         shown_again = overlays()[0]->core().presence.shown();
       }},
  });
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_GE(first.devices, 1u);
  EXPECT_GE(first.pipelines, 1u);
  EXPECT_TRUE(parked) << "a hidden panel keeps its window without a surface";
  EXPECT_TRUE(renderer_held);
  EXPECT_EQ(number_parked, number_shown) << "the same window comes back";
  EXPECT_EQ(again, first) << "a second show of the panel";
  EXPECT_EQ(other, first) << "the first show of another panel";
  EXPECT_TRUE(released) << "the release delay lets the renderer and the window go";
  EXPECT_FALSE(number_released);
  EXPECT_TRUE(shown_again);
  EXPECT_EQ(after_release, first) << "even a new renderer finds the device and its pipelines";
}

// Panels hidden on every switch, one per display in the same turn: the heap's free memory goes
// back once for both, not again at the next switch a moment later, and again at the release
// once the gap has passed.
TEST_F(OverlayHostFixture, HiddenHudPanelsGiveTheHeapBackOnceInAWhile) {
  auto app = main_app();
  auto hud = kept_hud_panels(app, 2);
  const auto trims = [] {
    std::uint64_t n = 0;
    for (auto* o : overlays()) n += o->core().heap_trims;
    return n;
  };
  const auto both = [&](bool show) {
    for (auto& h : hud) show ? h.core().fade_in(0ms) : h.core().hide();
  };
  std::optional<std::uint64_t> first_hide, second_hide, released, hidden_after_release;
  bool parked = false, gone = false;
  const auto later = std::chrono::duration_cast<std::chrono::milliseconds>(ov::DEFAULT_RELEASE_DELAY) + 1000ms;
  auto ran = run(std::move(app), {
      {10ms, [&] { both(true); }},
      {200ms, [&] { both(false); }},
      {300ms, [&] {
         first_hide = trims();
         parked = overlays()[0]->core().surface.parked() && overlays()[1]->core().surface.parked();
         both(true);
       }},
      {500ms, [&] { both(false); }},
      {600ms, [&] { second_hide = trims(); }},
      {later, [&] {
         released = trims();
         gone = !overlays()[0]->core().renderer && !overlays()[1]->core().renderer;
         both(true);
       }},
      {later + 200ms, [&] { both(false); }},
      {later + 300ms, [&] { hidden_after_release = trims(); }},
  });
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(parked);
  EXPECT_EQ(first_hide, 1u) << "two panels parked in one turn";
  EXPECT_EQ(second_hide, 1u) << "the next switch's hide comes within the gap";
  EXPECT_TRUE(gone);
  EXPECT_EQ(released, 2u) << "the releases let the renderers go past the gap";
  EXPECT_EQ(hidden_after_release, 2u);
}

// Past the gap a hide gives the heap back only once the process grew since the last time: the
// showings in between reuse the pages the one before them left. The bar is measured from the
// smallest the process was at a hide, so a drop for another reason does not raise it.
TEST_F(OverlayHostFixture, HiddenHudPanelsGiveTheHeapBackOnlyOnceTheProcessGrew) {
  constexpr std::uint64_t MB = 1u << 20;
  std::uint64_t resident = 100 * MB;
  ov::services().resident = [&]() -> std::optional<std::uint64_t> { return resident; };
  auto app = main_app();
  auto hud = kept_hud_panels(app, 1).front();
  std::vector<std::uint64_t> trims;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> steps;
  // Each step: the process's size while shown, then a showing 11 s after the one before it.
  const std::vector<std::uint64_t> sizes{100, 100, 103, 106, 90, 93, 95};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto at = std::chrono::milliseconds(10 + 11'000 * static_cast<long>(i));
    steps.push_back({at, [&, i] {
                       resident = sizes[i] * MB;
                       hud.core().fade_in(0ms);
                     }});
    steps.push_back({at + 200ms, [&] { hud.core().hide(); }});
    steps.push_back({at + 300ms, [&] { trims.push_back(overlays()[0]->core().heap_trims); }});
  }
  auto ran = run(std::move(app), std::move(steps));
  ASSERT_TRUE(ran) << ran.error();
  // 100: the first; 100, 103: grew less than 4 MB; 106: grew; 90, 93: less than 106 then 90,
  // and 95 is 5 more than the 90 the bar came down to.
  EXPECT_EQ(trims, (std::vector<std::uint64_t>{1, 1, 1, 2, 2, 2, 3}));
}

// A kept panel's frames over what its window already shows: a second showing draws its first
// frame over the image the renderer kept across the park, not whole; a notice that the shown
// window is visible, as a just-mapped window sends, draws nothing again.
TEST_F(OverlayHostFixture, AKeptPanelDrawsOnlyWhatItsWindowDoesNotShowYet) {
  auto app = main_app();
  auto h = kept_hud_panels(app, 1).front();
  std::optional<bool> first_whole, again_whole;
  std::uint64_t presents_before = 0, presents_after = 0;
  auto ran = run(std::move(app), {
      {10ms, [&] { h.core().fade_in(0ms); }},
      {200ms, [&] {
         first_whole = overlays()[0]->core().renderer->last_repaint().whole;
         h.core().hide();
       }},
      {300ms, [&] { h.core().fade_in(0ms); }},
      {500ms, [&] {
         auto& core = overlays()[0]->core();
         again_whole = core.renderer->last_repaint().whole;
         presents_before = core.presents;
         rig.loop->inject(core.surface.live()->window->id(),
                          {.kind = platform::ui::WindowEvent::Kind::Occluded, .flag = false});
       }},
      {700ms, [&] { presents_after = overlays()[0]->core().presents; }},
  });
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(first_whole, true) << "the first showing has nothing kept";
  EXPECT_EQ(again_whole, false) << "the second showing draws over the kept frame";
  EXPECT_GT(presents_before, 0u);
  EXPECT_EQ(presents_after, presents_before) << "a visible window that was visible draws no frame";
}

// A parked panel's present thread waits for the next showing: shown three times, the panel
// presents in each showing on the one thread it started first; a release lets it go.
TEST_F(OverlayHostFixture, AParkedPanelKeepsItsPresentThreadForTheNextShowing) {
  auto app = main_app();
  auto h = kept_hud_panels(app, 1).front();
  std::vector<std::uint64_t> presents, spawns;
  bool spare_while_parked = false, spare_after_release = true;
  const auto note = [&] {
    auto& core = overlays()[0]->core();
    presents.push_back(core.presents);
    spawns.push_back(core.worker_spawns);
  };
  const auto later = std::chrono::duration_cast<std::chrono::milliseconds>(ov::DEFAULT_RELEASE_DELAY) + 1000ms;
  auto ran = run(std::move(app), {
      {10ms, [&] { h.core().fade_in(0ms); }},
      {200ms, [&] {
         note();
         h.core().hide();
       }},
      {300ms, [&] {
         spare_while_parked = overlays()[0]->core().spare_worker != nullptr;
         h.core().fade_in(0ms);
       }},
      {500ms, [&] {
         note();
         h.core().hide();
       }},
      {600ms, [&] { h.core().fade_in(0ms); }},
      {800ms, [&] {
         note();
         h.core().hide();
       }},
      {later, [&] { spare_after_release = overlays()[0]->core().spare_worker != nullptr; }},
  });
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_EQ(presents.size(), 3u);
  EXPECT_GT(presents[0], 0u);
  EXPECT_GT(presents[1], presents[0]) << "the second showing presented";
  EXPECT_GT(presents[2], presents[1]) << "the third showing presented";
  EXPECT_EQ(spawns, (std::vector<std::uint64_t>{1, 1, 1}));
  EXPECT_TRUE(spare_while_parked);
  EXPECT_FALSE(spare_after_release);
}

// Only a panel kept between showings asks for its pinned pipelines from its first frames; one
// that lets its renderer go at each hide keeps the renderer's usual wait.
TEST_F(OverlayHostFixture, APanelKeptBetweenShowingsPinsItsPipelinesFromItsFirstShowing) {
  struct Case {
    const char* title;
    base::Duration release_delay;
    bool park;
    std::uint32_t pin_after;
  };
  const Case cases[] = {
      {"kept", ov::DEFAULT_RELEASE_DELAY, true, 0},
      {"delayed", ov::DEFAULT_RELEASE_DELAY, false, veda::render::PIN_AFTER_FRAMES},
      {"released", base::Duration{}, false, veda::render::PIN_AFTER_FRAMES},
  };
  auto app = main_app();
  std::vector<ov::OverlayHandle<HudNews>> handles;
  for (const auto& c : cases) {
    auto config = hud_config(c.title, c.release_delay);
    config.park_when_hidden = c.park;
    handles.push_back(ov::add(app, std::move(config)));
  }
  std::vector<std::optional<std::uint32_t>> seen(std::size(cases));
  auto ran = run(std::move(app), {
      {10ms, [&] {
         for (auto& h : handles) h.core().fade_in(0ms);
       }},
      {200ms, [&] {
         for (std::size_t i = 0; i < seen.size(); ++i)
           if (const auto& r = overlays()[i]->core().renderer) seen[i] = r->pin_after();
       }},
  });
  ASSERT_TRUE(ran) << ran.error();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].title);
    EXPECT_EQ(seen[i], cases[i].pin_after);
  }
}
