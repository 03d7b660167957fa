// The HUD's views: the geometry both styles compute, the trees they build, and a live overlay
// laid out on the framework's fixture with its fixed face.
#include "hud_fixture.hpp"

#include <velloran_agent/hud/driver.hpp>
#include <velloran_agent/hud/grow.hpp>
#include <velloran_agent/hud/pill.hpp>

#include <gpu/recording.hpp>
#include <rivi_rodu/atlas/atlas.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/render/renderer.hpp>
#include <veda/testkit/kit.hpp>
#include <veda_theme_sablecot/theme.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

using namespace hud_test;
namespace pill = hud::pill;
namespace grow = hud::grow;
using velloran::app::UiHudWorkspace;

const veda_kit::Kit& dark() { return veda_theme_sablecot::kit(true); }

// Every element of a tree, depth first.
void walk(const veda::el::El& e, const std::function<void(const veda::el::El&)>& visit) {
  visit(e);
  for (const auto& c : e.children) walk(c, visit);
}

TEST(HudIcons, ApplicationsAreDistinctTilesFirstAndAtMostTwelve) {
  UiHudWorkspace w = hud_ws(1, {"a", "b", "a"});
  w.tiles.push_back({});  // a tile without an application
  w.apps = {"c", "b"};
  EXPECT_EQ(hud::icons::apps(w), (std::vector<std::string>{"a", "b", "c"}));
  std::vector<std::string> many;
  for (int i = 0; i < 13; ++i) many.push_back("app" + std::to_string(i));
  EXPECT_EQ(hud::icons::apps(hud_ws(1, many)).size(), 12u);
}

TEST(HudIcons, EntriesAddVisitedAndFocusInDisplayOrder) {
  pill::HudView v;
  v.display = hud_display("main", 3, std::nullopt, {hud_ws(1, {"a"}), hud_ws(5, {"b"})});
  v.display.order = {ws_n(1), ws_n(3), ws_n(5)};
  v.visited = {ws_n(9)};
  v.focus = ws_n(3);
  std::vector<std::string> got;
  for (const auto& e : v.entries()) got.push_back(e.workspace.text());
  EXPECT_EQ(got, (std::vector<std::string>{"1", "3", "5", "9"})) << "3 by the order, 9 absent from it: last";
}

TEST(HudIcons, RowGeometry) {
  // "1" with two applications: 10 + 6 + 32 + 4; "2" empty: 12; "3" with one: 10 + 6 + 16.
  const std::vector<UiHudWorkspace> entries = {hud_ws(1, {"a", "b"}), hud_ws(2), hud_ws(3, {"c"})};
  const auto t = pill::icons_track(entries, ws_n(1), {}, false);
  EXPECT_EQ(t.width, 15 + 52 + 18 + 12 + 18 + 32 + 15);
  ASSERT_TRUE(t.marker);
  EXPECT_EQ(*t.marker, (std::array<float, 4>{6, 6, 70, 30})) << "the hover highlight's box, 70 wide";
  const auto* hover = find_key(t.items[0], "hover");
  ASSERT_TRUE(hover);
  EXPECT_EQ(hover->style.width, 70);
  EXPECT_EQ(pill::icons_track({}, std::nullopt, {}, false).width, 30);
  EXPECT_EQ(t.items[1].visual.opacity, 0.42f);
  EXPECT_EQ(t.items[1].style.width, 12);
}

TEST(HudIcons, TheViewportCentresTheMarkerWithinTheRow) {
  pill::Track t;
  t.width = 1000;
  t.marker = std::array<float, 4>{950, 6, 40, 30};
  auto v = pill::viewport(t, 860);
  EXPECT_EQ(v.visible, 794);
  EXPECT_EQ(v.scroll, 206);
  EXPECT_EQ(v.fade_left, 24);
  EXPECT_EQ(v.fade_right, 6);
  t.marker = std::array<float, 4>{400, 6, 40, 30};
  v = pill::viewport(t, 860);
  EXPECT_EQ(v.scroll, 420 - 397);
  EXPECT_EQ(v.fade_right, 24);
  t.width = 150;
  v = pill::viewport(t, 860);
  EXPECT_EQ(v.visible, 150);
  EXPECT_EQ(v.scroll, 0);
  EXPECT_EQ(v.fade_left, 6);
}

TEST(HudIcons, SlotStates) {
  struct Case {
    bool shown, reduce;
    std::uint8_t position;
    pill::SlotState want;
  };
  const std::vector<Case> cases = {
      {true, false, 0, {1, 1, 0, 0.1f}},       {false, false, 0, {0, 0.96f, 6, 0.105f}},
      {false, false, 1, {0, 0.96f, -6, 0.105f}}, {false, true, 0, {0, 1, 0, 0.105f}},
  };
  for (const auto& c : cases) {
    const auto s = pill::slot_state(c.shown, c.reduce, c.position);
    EXPECT_EQ(std::tuple(s.opacity, s.scale, s.offset_y, s.duration),
              std::tuple(c.want.opacity, c.want.scale, c.want.offset_y, c.want.duration));
  }
}

TEST(HudIcons, ReducedMotionKeysTheRowAndMarkerByTheFocus) {
  pill::HudView v;
  v.display = hud_display("main", 2, std::nullopt, {hud_ws(1, {"a"}), hud_ws(2, {"b"})});
  v.focus = ws_n(2);
  v.shown = true;
  auto slot = pill::render_slot(v, 0, 1, {}, dark(), false, 860, 1);
  EXPECT_TRUE(find_key(slot, "hud-row"));
  EXPECT_TRUE(find_key(slot, "hud-marker"));
  v.reduce_motion = true;
  slot = pill::render_slot(v, 0, 1, {}, dark(), false, 860, 1);
  EXPECT_TRUE(find_key(slot, "hud-row-2"));
  EXPECT_TRUE(find_key(slot, "hud-marker-2"));
  EXPECT_EQ(slot.spare_factor, 1) << "no scale change with reduced motion";
}

TEST(HudIcons, ToastIndicators) {
  auto paused = pill::toast_slot(velloran::app::bridge::UiHudToast::make_paused("Paused"), true, false, 0, 1, dark());
  const auto* left = find_key(paused, "hud-toast-pause-l");
  ASSERT_TRUE(left);
  EXPECT_EQ(left->style.width, 2.5f);
  EXPECT_EQ(left->style.height, 10);
  EXPECT_TRUE(find_key(paused, "hud-toast-pause-r"));
  EXPECT_FALSE(find_key(paused, "hud-toast-active"));
  auto resumed = pill::toast_slot(velloran::app::bridge::UiHudToast::make_resumed("On"), true, false, 0, 1, dark());
  const auto* dot = find_key(resumed, "hud-toast-active");
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->style.width, 7);
  EXPECT_EQ(dot->visual.background, dark().palette.success.fg);
}

TEST(HudIcons, AMissingIconIsAMonogram) {
  auto icon = pill::app_icon({}, ws_n(1), "com.apple.Safari", false, 16);
  EXPECT_EQ(icon.key_text, "app-com.apple.Safari");
  EXPECT_EQ(icon.visual.radius, 4);
  ASSERT_EQ(icon.children.size(), 1u);
  hud::Icons icons;
  icons.emplace("com.apple.Safari", rizo_zozod::pixels::Pixels::make());
  EXPECT_TRUE(pill::app_icon(icons, ws_n(1), "com.apple.Safari", false, 16).children.empty());
}

TEST(HudPreviews, CarryNoHandlersRolesOrLabels) {
  pill::HudView v;
  v.display = hud_display("main", 2, std::nullopt, {hud_ws(1, {"a"}), hud_ws(2, {"b", "c"})});
  v.focus = ws_n(2);
  v.shown = true;
  for (std::uint8_t style : {0, 1}) {
    SCOPED_TRACE(int(style));
    std::size_t handled = 0, elements = 0;
    walk(pill::render_slot(v, 0, style, {}, dark(), false, 860, 1), [&](const veda::el::El& e) {
      ++elements;
      // Text elements carry their own role; nothing else may carry one.
      const bool role = e.role != 0 && !e.text;
      if (e.handlers.present() || role || (e.cold.present() && e.cold->label)) {
        ADD_FAILURE() << e.key_text.value_or("(no key)") << " role " << int(e.role);
        ++handled;
      }
    });
    EXPECT_GT(elements, 5u);
    EXPECT_EQ(handled, 0u);
    std::size_t live = 0;
    walk(pill::render_slot(v, 0, style, {}, dark(), true, 860, 1), [&](const veda::el::El& e) {
      if (e.handlers.present()) ++live;
    });
    EXPECT_GT(live, 0u) << "the live overlay's do";
  }
}

TEST(HudLayouts, SlotsScalesAndTheMarker) {
  const std::vector<UiHudWorkspace> entries = {hud_ws(1), hud_ws(2), hud_ws(3)};
  const auto r = grow::rest(entries, ws_n(2), 50);
  ASSERT_EQ(r.slots.size(), 3u);
  EXPECT_FLOAT_EQ(r.slots[0].first, 12);
  EXPECT_FLOAT_EQ(r.slots[1].first, 51);
  EXPECT_FLOAT_EQ(r.slots[2].first, 109);
  const auto t = grow::track_with_mode(entries, ws_n(2), false, {}, false, 1);
  EXPECT_FLOAT_EQ(t.width, 152);
  ASSERT_TRUE(t.marker);
  EXPECT_FLOAT_EQ((*t.marker)[0], 48);
  EXPECT_EQ((std::array<float, 3>{(*t.marker)[1], (*t.marker)[2], (*t.marker)[3]}), (std::array<float, 3>{2, 56, 38}));
  EXPECT_EQ(t.marker_radius, 9);
  EXPECT_EQ(t.items[0].spare_factor, 0.62f);
  EXPECT_EQ(t.items[0].visual.opacity, 0.5f);
  EXPECT_EQ(grow::track_with_mode({}, std::nullopt, false, {}, false, 1).width, 24);
  EXPECT_FALSE(grow::track_with_mode({}, std::nullopt, false, {}, false, 1).marker);
}

TEST(HudLayouts, TilesOnTheMiniature) {
  // The left half of the canvas with p = 0.5: iw 43, ih 25.
  const auto r = grow::tile_rect({0, 0, 750, 1100}, false, 0.5f);
  EXPECT_FLOAT_EQ(r[0], 3.8f);
  EXPECT_FLOAT_EQ(r[1], 3.8f);
  EXPECT_NEAR(r[2], 19.9f, 1e-4);
  EXPECT_NEAR(r[3], 23.4f, 1e-4);
  UiHudWorkspace w = hud_ws(1, {"a"});
  w.tiles[0].frame = {0, 0, 750, 1100};
  const auto s = grow::screen(w, false, {}, false, 0.5f);
  const auto* icon = find_key(s, "app-a");
  ASSERT_TRUE(icon);
  EXPECT_NEAR(icon->style.width, 16.9f, 1e-4);
  // Portrait: 23.4667 × 32 on a 1100 × 1500 canvas.
  const auto p = grow::screen(w, true, {}, false, 1);
  EXPECT_NEAR(p.style.width, 23.4667f, 1e-3);
  EXPECT_EQ(p.style.height, 32);
  const auto pr = grow::tile_rect({0, 0, 550, 1500}, true, 1);
  EXPECT_NEAR(pr[2], (23.4667f - 8) / 2 - 1.6f, 1e-3);
}

TEST(HudLayouts, FullscreenFloatingAndEmptyScreens) {
  UiHudWorkspace full = hud_ws(1, {"a", "b"});
  full.fullscreen_layout = true;
  full.apps = {"c", "a"};
  const auto f = grow::screen(full, false, {}, false, 1);
  const auto* tile = find_key(f, "full");
  ASSERT_TRUE(tile);
  const auto* row = find_key(*tile, "apps");
  ASSERT_TRUE(row);
  std::vector<std::string> keys;
  for (const auto& c : row->children) keys.push_back(*c.key_text);
  // iw 42 - 1.6, ih 24 - 1.6: lead 18; each other 12.6 + 3 within the budget 38.8 - 18.
  EXPECT_EQ(keys, (std::vector<std::string>{"app-a", "app-b"}));
  EXPECT_EQ(row->children[1].visual.opacity, 0.55f);
  EXPECT_NEAR(row->children[1].style.width, 0.7f * 18, 1e-4);
  UiHudWorkspace floating = hud_ws(2);
  floating.apps = {"x", "y"};
  EXPECT_TRUE(find_key(grow::screen(floating, false, {}, false, 1), "floating"));
  const auto empty = grow::screen(hud_ws(3), false, {}, false, 1);
  const auto* dot = find_key(empty, "empty");
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->style.width, 4);
}

// A live overlay built by its view function and laid out on the fixture's fixed face.
class HudLaidOut : public HudEnv {
 protected:
  veda::testkit::Harness<hud::HudOverlay> kit{make(), hooks(), 860, 140};

  static hud::HudOverlay make() { return hud::HudOverlay(true, 1, 0, std::make_shared<RecordingSink>()); }
  static veda::runtime::driver::RuntimeHooks<hud::HudOverlay> hooks() {
    veda::runtime::driver::RuntimeHooks<hud::HudOverlay> h;
    h.view = [](hud::HudOverlay& o, veda::runtime::cx::CxCore& cx) { return hud::overlay_view(o, cx); };
    return h;
  }
};

TEST_F(HudLaidOut, TheCapsuleSitsCentredWithItsEntries) {
  kit.instant_motion();
  veda::el::Tx tx;
  kit.app().show_event(hud_display("main", 2, std::nullopt, {hud_ws(1, {"a", "b"}), hud_ws(2), hud_ws(3, {"c"})}),
                       {}, std::nullopt, {}, {}, false, tx);
  kit.app().flow.entering = false;
  kit.step_until_idle(20);
  EXPECT_TRUE(kit.app().flow.drawn);
  const auto pill_rect = kit.rect("hud-pill");
  ASSERT_TRUE(pill_rect);
  const float w = 15 + 52 + 18 + 12 + 18 + 32 + 15;
  EXPECT_FLOAT_EQ((*pill_rect)[2], w + 2);
  EXPECT_FLOAT_EQ((*pill_rect)[3], 44);
  EXPECT_FLOAT_EQ((*pill_rect)[0], (860 - (w + 2)) / 2);
  EXPECT_FLOAT_EQ((*pill_rect)[1], (140 - 44) / 2.0f);
  const auto ws2 = kit.rect("ws2");
  ASSERT_TRUE(ws2);
  EXPECT_FLOAT_EQ((*ws2)[0], (*pill_rect)[0] + 1 + 15 + 52 + 18);
  EXPECT_FLOAT_EQ((*ws2)[2], 12);
  const auto marker = kit.rect("hud-marker");
  ASSERT_TRUE(marker);
  EXPECT_FLOAT_EQ((*marker)[0], (*ws2)[0] - 9);
  EXPECT_FLOAT_EQ((*marker)[2], 30);
  // Pressing an entry asks the sink to switch.
  kit.click("ws3");
  kit.step_until_idle(20);
  auto* sink = static_cast<RecordingSink*>(kit.app().sink.get());
  EXPECT_EQ(sink->switches, std::vector{ws_n(3)});
}

// Every frame of a showing (its entrance, a switch's marker moving on, its fade) draws its
// records only with pinned programs the warm-up at start builds for the panels, so the first
// switch compiles none of them on the key's way to the screen.
TEST_F(HudLaidOut, AShowingDrawsOnlyWithWhatTheWarmUpBuilds) {
  auto recording = gpu::recording::create();
  auto device = *recording.instance->enumerate_adapters().front()->request_device({});
  auto renderer = veda::render::Renderer::new_classic(device, gpu::TextureFormat::Bgra8UnormSrgb);
  auto atlas = rivi_rodu::atlas::Atlas::empty();
  std::set<int> pins, layer_pins;  // drawn into the panel's surface, into layer textures
  bool layered = false;
  const auto frames = [&](int count) {
    for (int i = 0; i < count; ++i) {
      kit.step();
      now += 16;
      veda::el::Tx poll;
      hud::overlay_poll(kit.app(), poll);
      renderer->prepare_with_precision(*device, *device->queue(), atlas, kit.core.instances, 860, 140, false);
      // How many layer scopes each record lies in.
      std::vector<int> depth(kit.core.instances.size(), 0);
      for (std::size_t k = 0, open = 0; k < kit.core.instances.size(); ++k) {
        const auto kind = kit.core.instances[k].kind();
        if (kind == veda::render::instance::Kind::LayerEnd && open > 0) --open;
        depth[k] = static_cast<int>(open);
        if (kind == veda::render::instance::Kind::Layer) ++open;
      }
      for (const auto& run : renderer->pin_runs())
        for (std::uint32_t k = run.first; k < run.end && run.pin >= 0; ++k) (depth[k] > 0 ? layer_pins : pins).insert(run.pin);
      layered = layered || std::any_of(kit.core.instances.begin(), kit.core.instances.end(), [](const auto& r) {
                  return r.kind() == veda::render::instance::Kind::Layer;
                });
    }
  };
  const std::vector<velloran::app::UiHudWorkspace> spaces = {hud_ws(1, {"a", "b"}), hud_ws(2), hud_ws(3, {"c"})};
  veda::el::Tx tx;
  kit.app().show_event(hud_display("main", 2, 1, spaces), {}, std::nullopt, {}, {}, false, tx);
  frames(30);
  kit.app().show_event(hud_display("main", 3, 2, spaces), {}, std::nullopt, {}, {}, false, tx);
  frames(30);
  now += hud::flow::SHOWN_MS;
  frames(30);
  ASSERT_FALSE(pins.empty());
  const auto warm = hud::panel_warm();
  for (const int pin : pins)
    EXPECT_NE(std::find(warm.pins.begin(), warm.pins.end(), static_cast<std::size_t>(pin)), warm.pins.end())
        << "pinned program " << pin << " is not warmed";
  const auto& in_layers = warm.layer_pins.empty() ? warm.pins : warm.layer_pins;
  for (const int pin : layer_pins)
    EXPECT_NE(std::find(in_layers.begin(), in_layers.end(), static_cast<std::size_t>(pin)), in_layers.end())
        << "pinned program " << pin << " is not warmed for layer textures";
  EXPECT_TRUE(!layered || warm.layers) << "the showing draws through layers";
  device->poll({true, std::nullopt, std::nullopt});
}

// A busy machine draws the first frame 1.3 s after the switch: the poll before it cannot start
// the fade, the entrance and the linger count from it, and the marker leaves the workspace
// switched from once the entrance is over.
TEST_F(HudLaidOut, ALateFirstFrameStartsTheEntranceAndTheLinger) {
  kit.instant_motion();
  veda::el::Tx tx;
  kit.app().show_event(hud_display("main", 2, 1, {hud_ws(1, {"a"}), hud_ws(2, {"b"})}), {}, std::nullopt, {}, {},
                       false, tx);
  now += 1300;
  tx = veda::el::Tx();
  hud::overlay_poll(kit.app(), tx);  // the turn's poll runs before the view
  kit.step();
  EXPECT_TRUE(kit.app().flow.drawn);
  EXPECT_EQ(kit.app().flow.phase, hud::HudPhase::Shown);
  EXPECT_TRUE(kit.app().flow.entering) << "the entrance runs from the first frame";
  const std::uint64_t first_frame = now;
  now += hud::flow::ENTRANCE_MS;
  tx = veda::el::Tx();
  hud::overlay_poll(kit.app(), tx);
  kit.core.commit.rebuild = true;  // the redraw the poll asks for
  kit.step();
  EXPECT_FALSE(kit.app().flow.entering);
  const auto ws2 = kit.rect("ws2");
  const auto marker = kit.rect("hud-marker");
  ASSERT_TRUE(ws2 && marker);
  EXPECT_FLOAT_EQ((*marker)[0], (*ws2)[0] - 9) << "after the entrance the marker is on workspace 2";
  struct Case {
    std::uint64_t after_first_frame;
    hud::HudPhase phase;
  };
  const Case cases[] = {{1149, hud::HudPhase::Shown}, {1150, hud::HudPhase::Fading}, {1320, hud::HudPhase::Hidden}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after_first_frame);
    now = first_frame + c.after_first_frame;
    tx = veda::el::Tx();
    hud::overlay_poll(kit.app(), tx);
    EXPECT_EQ(kit.app().flow.phase, c.phase);
  }
}

// Switching ten times a second on a window that draws ten frames a second: the capsule stays
// drawn throughout, its motion keeping to the clock rather than to the count of frames.
TEST_F(HudLaidOut, EventsEveryHundredMillisecondsKeepTheCapsuleDrawn) {
  const std::vector<velloran::app::UiHudWorkspace> spaces{hud_ws(1, {"a"}), hud_ws(2, {"b"}), hud_ws(3, {"c"})};
  veda::el::Tx tx;
  kit.app().show_event(hud_display("main", 1, std::nullopt, spaces), {}, std::nullopt, {}, {}, false, tx);
  kit.host_frame(0.1);
  for (int i = 1; i <= 30; ++i) {
    SCOPED_TRACE(i);
    now += 100;
    tx = veda::el::Tx();
    kit.app().show_event(hud_display("main", 1 + i % 3, 1 + (i + 2) % 3, spaces), {}, std::nullopt, {}, {}, false, tx);
    tx = veda::el::Tx();
    hud::overlay_poll(kit.app(), tx);
    kit.core.commit.rebuild = true;
    kit.host_frame(0.1);
    ASSERT_EQ(kit.app().flow.phase, hud::HudPhase::Shown);
    if (i < 3) continue;  // the entrance
    const auto* slot = kit.node("hud-slot");
    ASSERT_TRUE(slot);
    const auto shown = kit.core.scene.presented(slot->id);
    ASSERT_TRUE(shown);
    EXPECT_GT(shown->opacity, 0.95f) << "the capsule went blank";
    // Every entry shows, at least as the dimmed entry it is when not current.
    for (int n = 1; n <= 3; ++n) {
      const auto* entry = kit.node(fmt::format("ws{}", n));
      ASSERT_TRUE(entry);
      const auto drawn = kit.core.scene.presented(entry->id);
      ASSERT_TRUE(drawn);
      EXPECT_GT(drawn->opacity, 0.4f) << "workspace " << n << " is not drawn";
    }
  }
}

}  // namespace
