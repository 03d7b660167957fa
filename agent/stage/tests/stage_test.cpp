// The practice desktop read from the trees it builds: arrangements, keys, colours and order
// over the demo's states, and the failure on an index the demo never makes.
#include "tree.hpp"

#include <velloran_stage/glyphs.hpp>
#include <velloran_stage/hud.hpp>
#include <velloran_stage/menu_bar.hpp>
#include <velloran_stage/stage.hpp>
#include <velloran_stage/window.hpp>
#include <velloran_stage/window/mail.hpp>
#include <velloran_stage/window/notes.hpp>
#include <velloran_stage/window/safari.hpp>
#include <velloran_stage/window/terminal.hpp>

#include <dovu_diradi/transition.hpp>
#include <veda/el/a11y.hpp>
#include <veda/testkit/kit.hpp>
#include <veda_kit/tokens/kit.hpp>
#include <veda_theme_sablecot/theme.hpp>
#include <velloran_apps/apps.hpp>
#include <zevo_zovi/shape.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace stage_test;
namespace stage = velloran_stage;
namespace demo = velloran_stage::demo;
using demo::Mode;

const veda_kit::Kit& dark_kit() { return veda_theme_sablecot::kit(true); }

demo::Demo make_demo(Mode mode0, std::uint64_t front0, std::uint64_t active = 0, Mode mode1 = Mode::Tiled,
                     std::uint64_t front1 = 0) {
  demo::Demo d;
  d.workspaces[0] = {front0, mode0};
  d.workspaces[1] = {front1, mode1};
  d.active = active;
  return d;
}

void expect_rect(const El& e, std::array<float, 4> want) {
  const auto r = rect(e);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r[i], want[i]) << *e.key_text << " component " << i;
}

void expect_color(Color got, Color want, const std::string& what) {
  EXPECT_NEAR(got.r, want.r, 1e-6f) << what;
  EXPECT_NEAR(got.g, want.g, 1e-6f) << what;
  EXPECT_NEAR(got.b, want.b, 1e-6f) << what;
  EXPECT_NEAR(got.a, want.a, 1e-6f) << what;
}

// ---- Windows of a workspace ----

struct WindowCase {
  const char* name;
  Mode mode;
  std::uint64_t front;
  std::uint64_t index;
  bool reduce;
  // Drawn first (the other), then the focused window.
  std::string back_key, front_key;
  std::array<float, 4> back_rect, front_rect;
  Color back_veil, front_veil;
  float front_outline_alpha;  // accent unless lifted
  bool lifted;
  float back_chrome_opacity;
};

const Color NONE{0, 0, 0, 0};

class WorkspaceWindows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WorkspaceWindows, PlaceOrderKeyAndLookByModeAndFocus) {
  const auto& c = GetParam();
  demo::Demo d = make_demo(Mode::Tiled, 0);
  d.workspaces[c.index] = {c.front, c.mode};
  const El ws = stage::workspace(d, c.index, c.reduce, 0.5f);
  EXPECT_EQ(*ws.key_text, "ws" + std::to_string(c.index));
  ASSERT_EQ(keys_of(ws), (std::vector<std::string>{c.back_key, c.front_key}));
  const El& back = ws.children[0];
  const El& front = ws.children[1];
  expect_rect(back, c.back_rect);
  expect_rect(front, c.front_rect);
  expect_color(child(back, "veil")->visual.background, c.back_veil, "back veil");
  expect_color(child(front, "veil")->visual.background, c.front_veil, "front veil");

  const auto& outline = *front.visual.cold->outline;
  if (c.lifted)
    expect_color(outline.color, white(0.2f), "lifted outline");
  else
    expect_color(outline.color, oklcha(0.82f, 0.08f, 250, c.front_outline_alpha), "accent outline");
  EXPECT_EQ(outline.width, 1);
  // The other window never shows the accent.
  EXPECT_EQ(back.visual.cold->outline->color.a, 0);

  for (const El* w : {&back, &front}) {
    EXPECT_EQ(w->visual.cold->shadows.size(), 7u) << *w->key_text;  // alpha-0 layers kept
    EXPECT_EQ(motion(*w).has_value(), !c.reduce) << *w->key_text;
    ASSERT_TRUE(w->cold->transition);
    EXPECT_EQ(w->cold->transition->enter.opacity, 0);
    EXPECT_EQ(w->cold->transition->exit_spring, (dovu_diradi::spring::Spring{0.24f, 0}));
    EXPECT_EQ(keys_of(*w), (std::vector<std::string>{"chrome", "fade", "veil"}));
  }
  EXPECT_EQ(child(back, "chrome")->visual.opacity, c.back_chrome_opacity);
  EXPECT_EQ(child(front, "chrome")->visual.opacity, 1);
  // Lifted: the three deep layers; otherwise the two tiled ones.
  const auto& shadows = front.visual.cold->shadows;
  EXPECT_NEAR(shadows[2].color.a, c.lifted ? 0 : 0.34f, 1e-6f);
  EXPECT_NEAR(shadows[6].color.a, c.lifted ? 0.36f : 0, 1e-6f);
  EXPECT_EQ(shadows[0].spread, 0.5f);
}

const std::array<float, 4> LEFT{8, 22, 214, 248}, RIGHT{230, 22, 214, 248}, WHOLE{8, 22, 436, 248},
    FLOAT{96.8f, 55.28f, 258.4f, 171.2f}, FRONT{8, 27, 436, 243}, BAND{20, 22, 412, 13};

INSTANTIATE_TEST_SUITE_P(
    Table, WorkspaceWindows,
    ::testing::Values(
        WindowCase{"TiledFront0", Mode::Tiled, 0, 0, false, "w-com.apple.Terminal", "w-com.apple.Safari", RIGHT, LEFT,
                   black(0.2f), NONE, 0.32f, false, 1},
        WindowCase{"TiledFront1", Mode::Tiled, 1, 0, false, "w-com.apple.Safari", "w-com.apple.Terminal", LEFT, RIGHT,
                   black(0.2f), NONE, 0.32f, false, 1},
        WindowCase{"FloatedFront0", Mode::Floated, 0, 0, false, "w-com.apple.Terminal", "w-com.apple.Safari", WHOLE,
                   FLOAT, black(0.34f), NONE, 0, true, 1},
        WindowCase{"FloatedFront1", Mode::Floated, 1, 0, false, "w-com.apple.Safari", "w-com.apple.Terminal", WHOLE,
                   FLOAT, black(0.34f), NONE, 0, true, 1},
        WindowCase{"FullscreenFront0", Mode::Fullscreen, 0, 0, false, "w-com.apple.Terminal", "w-com.apple.Safari",
                   BAND, FRONT, white(0.09f), NONE, 0.32f, false, 0},
        WindowCase{"UnknownModeIsFullscreen", static_cast<Mode>(7), 0, 0, false, "w-com.apple.Terminal",
                   "w-com.apple.Safari", BAND, FRONT, white(0.09f), NONE, 0.32f, false, 0},
        WindowCase{"SecondWorkspaceTiled", Mode::Tiled, 1, 1, false, "w-com.apple.Notes", "w-com.apple.mail", LEFT,
                   RIGHT, black(0.2f), NONE, 0.32f, false, 1},
        WindowCase{"ReduceMotionFloated", Mode::Floated, 0, 0, true, "w-com.apple.Terminal-Floated-Tiled",
                   "w-com.apple.Safari-Floated-Lifted", WHOLE, FLOAT, black(0.34f), NONE, 0, true, 1},
        WindowCase{"ReduceMotionFullscreen", Mode::Fullscreen, 1, 0, true, "w-com.apple.Safari-Fullscreen-Behind",
                   "w-com.apple.Terminal-Fullscreen-Tiled", BAND, FRONT, white(0.09f), NONE, 0.32f, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MockWindow, BehindBorderIsBrighterAndHairlineSetsBorderAndInnerRing) {
  stage::MockWindow m{"com.apple.Terminal", {0, 0, 1, 1}, demo::Pose::Behind, Mode::Fullscreen, false, false};
  const El behind = stage::window::window(m, 0.25f);
  expect_color(behind.visual.box().border_color, white(0.3f), "behind top border");
  expect_color(*behind.visual.cold->border_bottom_color, white(0.1f), "bottom border");
  EXPECT_EQ(behind.visual.box().border_width, 0.25f);
  EXPECT_EQ(behind.visual.cold->shadows[0].spread, 0.25f);
  m.pose = demo::Pose::Tiled;
  m.focused = true;
  expect_color(stage::window::window(m, 0.5f).visual.box().border_color, white(0.17f), "front top border");
}

TEST(MockWindow, ContentFollowsTheBundleIdAndAnUnknownOneGetsMail) {
  struct Row {
    const char* app;
    const char* marker;  // a key only that content has
    Color color;
  };
  const Row rows[] = {
      {"com.apple.Safari", "tab-bar", oklcha(0.145f, 0.004f, 60, 1)},
      {"com.apple.Terminal", "lines", oklcha(0.17f, 0.006f, 270, 0.93f)},
      {"com.apple.Notes", "folders", oklcha(0.205f, 0.002f, 80, 1)},
      {"com.apple.mail", "inbox", oklcha(0.205f, 0.003f, 265, 1)},
      {"org.example.Unknown", "inbox", oklcha(0.205f, 0.003f, 265, 1)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.app);
    const El w = stage::window::window({r.app, {0, 0, 0.5f, 1}, demo::Pose::Tiled, Mode::Tiled, true, false}, 0.5f);
    EXPECT_EQ(*w.key_text, std::string("w-") + r.app);
    expect_color(w.visual.background, r.color, "window colour");
    EXPECT_NE(find(*child(w, "chrome"), r.marker), nullptr);
  }
}

// ---- The stage ----

struct StageFixture : ::testing::Test {
  velloran_apps::Catalog catalog;
};

TEST_F(StageFixture, SecondWorkspaceShiftsTheStripAndShrinksTheOtherPanel) {
  const El s = stage::stage(catalog, dark_kit(), make_demo(Mode::Tiled, 0, 1), false, 0.5f);
  EXPECT_EQ(*s.key_text, "demo-stage");
  const El& screen = *child(s, "screen");
  EXPECT_EQ(keys_of(screen), (std::vector<std::string>{"wallpaper", "strip", "menu-bar", "hud"}));
  const El& strip = *child(screen, "strip");
  expect_rect(strip, {-452, 0, 904, 278});
  EXPECT_EQ(motion(strip), (std::pair{0.38f, 0.12f}));
  const El& ws0 = *child(strip, "ws0");
  const El& ws1 = *child(strip, "ws1");
  expect_rect(ws0, {0, 0, 452, 278});
  expect_rect(ws1, {452, 0, 452, 278});
  EXPECT_EQ(ws0.spare_factor, 0.94f);
  EXPECT_EQ(ws0.visual.opacity, 0.35f);
  EXPECT_EQ(ws1.spare_factor, 1);
  EXPECT_EQ(ws1.visual.opacity, 1);
  EXPECT_TRUE(ws0.visual.cold->scale_motion);
  EXPECT_TRUE(ws0.cold->opacity_motion);
  const El& wall = *child(screen, "wallpaper");
  EXPECT_EQ(wall.visual.cold->offset, (std::array<float, 2>{-8, 0}));
  EXPECT_TRUE(wall.visual.cold->offset_motion);
}

TEST_F(StageFixture, ReduceMotionShowsOneWorkspaceThatFadesAndAStillWallpaper) {
  for (std::uint64_t active : {0u, 1u}) {
    const El s = stage::stage(catalog, dark_kit(), make_demo(Mode::Tiled, 0, active), true, 0.5f);
    const El& screen = *child(s, "screen");
    EXPECT_EQ(child(screen, "strip"), nullptr);
    EXPECT_EQ(keys_of(screen),
              (std::vector<std::string>{"wallpaper", "ws" + std::to_string(active), "menu-bar", "hud"}));
    const El& ws = *child(screen, "ws" + std::to_string(active));
    expect_rect(ws, {0, 0, 452, 278});
    ASSERT_TRUE(ws.cold->transition);
    EXPECT_EQ(ws.cold->transition->enter_spring, (dovu_diradi::spring::Spring{0.3f, 0}));
    EXPECT_EQ(ws.cold->transition->exit.opacity, 0);
    EXPECT_EQ(ws.cold->transition->exit.scale, 1);
    EXPECT_EQ(child(screen, "wallpaper")->visual.cold->offset, (std::array<float, 2>{8, 0}));
  }
}

TEST_F(StageFixture, WallpaperGlowsHaveTheirFiveStops) {
  const El wall = stage::wallpaper(0, false);
  EXPECT_EQ(keys_of(wall), (std::vector<std::string>{"band", "violet", "ember", "haze"}));
  expect_rect(wall, {-16, 0, 484, 278});
  const auto& g = *wall.children[0].visual.cold->stop_gradient;
  EXPECT_EQ(g.center_x, 0.36f);
  EXPECT_EQ(g.radius_x, 380);
  ASSERT_EQ(g.stops.size(), 5u);
  const float offsets[] = {0, 0.3f, 0.6f, 0.82f, 1};
  const float alphas[] = {0.6f, 0.6f * 0.7f, 0.6f * 0.26f, 0.6f * 0.07f, 0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(g.stops[i].first, offsets[i]);
    EXPECT_NEAR(g.stops[i].second.a, alphas[i], 1e-6f);
  }
}

TEST_F(StageFixture, BezelTakesTheDarkOverlayLayersAndAtLeastHalfAPointOfBorder) {
  const auto& layers = dark_kit().elevation.overlay;
  ASSERT_FALSE(layers.empty());
  veda_kit::Kit light = veda_theme_sablecot::kit(false);
  ASSERT_FALSE(light.dark);
  struct Row {
    const veda_kit::Kit* kit;
    float hairline, border, factor;
  };
  for (const Row& r : {Row{&dark_kit(), 0.25f, 0.5f, 1}, Row{&dark_kit(), 1, 1, 1}, Row{&light, 0.5f, 0.5f, 0.4f}}) {
    const El s = stage::stage(catalog, *r.kit, make_demo(Mode::Tiled, 0), false, r.hairline);
    EXPECT_EQ(s.visual.box().border_width, r.border);
    expect_color(s.visual.box().border_color, white(0.3f), "bezel top");
    const auto& shadows = s.visual.cold->shadows;
    ASSERT_EQ(shadows.size(), layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
      EXPECT_EQ(shadows[i].y, layers[i].y);
      EXPECT_EQ(shadows[i].spread, layers[i].spread);
      EXPECT_NEAR(shadows[i].color.a, layers[i].color.a * r.factor, 1e-6f);
    }
  }
  const El s = stage::stage(catalog, dark_kit(), make_demo(Mode::Tiled, 0), false, 0.5f);
  expect_rect(s, {0, 0, 464, 290});
  EXPECT_EQ(style(s).padding.left.value, 6);
  EXPECT_EQ(s.role, veda::el::a11y::role_index("group"));
  EXPECT_EQ(s.cold->label->view(), "Practice desktop");
}

TEST(StageFailure, AnIndexOutsideZeroOrOneStops) {
  velloran_apps::Catalog catalog;
  veda::testkit::expect_stops(
      [&] { (void)stage::stage(catalog, dark_kit(), make_demo(Mode::Tiled, 0, 2), false, 0.5f); },
      "active workspace 2 is outside 0..1");
  veda::testkit::expect_stops(
      [&] { (void)stage::stage(catalog, dark_kit(), make_demo(Mode::Tiled, 3, 0), false, 0.5f); },
      "front window 3 is outside 0..1");
  veda::testkit::expect_stops([&] { (void)stage::workspace(make_demo(Mode::Tiled, 0), 2, false, 0.5f); },
                              "workspace 2 is outside 0..1");
  veda::testkit::expect_stops([&] { (void)stage::menu_bar::menu_bar(make_demo(Mode::Tiled, 0, 5)); },
                              "active workspace 5 is outside 0..1");
}

// ---- The HUD ----

TEST_F(StageFixture, HudMarksTheShownThumbnailAndShrinksTheOther) {
  const El hud = stage::hud::hud(catalog, dark_kit(), make_demo(Mode::Tiled, 0, 1), false, 0.5f);
  expect_rect(hud, {176.5f, 227, 99, 42});
  EXPECT_EQ(keys_of(hud), (std::vector<std::string>{"marker", "hws0", "hws1"}));
  const El& marker = *child(hud, "marker");
  expect_rect(marker, {40.5f, 3, 55, 36});
  EXPECT_EQ(motion(marker), (std::pair{0.24f, 0.0f}));
  EXPECT_EQ(marker.cold->lead, (std::array<float, 4>{0.2f, 0, 0.3f, 0}));
  const El& shown = *child(hud, "hws1");
  const El& small = *child(hud, "hws0");
  expect_rect(shown, {43, 5.5f, 50, 31});
  EXPECT_EQ(shown.spare_factor, 1);
  EXPECT_EQ(small.spare_factor, 0.62f);
  EXPECT_EQ(small.visual.opacity, 0.5f);
  // Scaled about its centre: the drawn left edge is 6.
  EXPECT_NEAR(rect(small)[0] + 25 * (1 - small.spare_factor), 6, 1e-5f);

  const El still = stage::hud::hud(catalog, dark_kit(), make_demo(Mode::Tiled, 0, 1), true, 0.5f);
  EXPECT_NE(child(still, "marker1"), nullptr);
  EXPECT_FALSE(motion(*child(still, "marker1")).has_value());
  expect_rect(*child(stage::hud::hud(catalog, dark_kit(), make_demo(Mode::Tiled, 0, 0), false, 0.5f), "hws1"),
              {62 - 9.5f, 5.5f, 50, 31});
}

TEST_F(StageFixture, HudTilesAndBadgesFollowTheArrangement) {
  // Tiled: two half tiles with badges at the clamp.
  const El tiled = stage::hud::hud(catalog, dark_kit(), make_demo(Mode::Tiled, 1), false, 0.5f);
  const El& ws0 = *child(tiled, "hws0");
  EXPECT_EQ(keys_of(ws0), (std::vector<std::string>{"t-com.apple.Safari", "i-com.apple.Safari", "t-com.apple.Terminal",
                                                    "i-com.apple.Terminal"}));
  const auto left = rect(*child(ws0, "t-com.apple.Safari"));
  EXPECT_NEAR(left[0], 2.7f, 1e-5f);
  EXPECT_NEAR(left[2], 21.6f, 1e-5f);
  EXPECT_NEAR(left[3], 25.6f, 1e-5f);
  const auto badge = rect(*child(ws0, "i-com.apple.Safari"));
  EXPECT_EQ(badge[2], 14);
  EXPECT_NEAR(badge[0], 2.7f + (21.6f - 14) / 2, 1e-5f);
  EXPECT_EQ(motion(*child(ws0, "t-com.apple.Safari")), (std::pair{0.36f, 0.14f}));

  // Floated: the lifted tile is darker, bordered and shadowed.
  const El floated = stage::hud::hud(catalog, dark_kit(), make_demo(Mode::Floated, 0), false, 0.5f);
  const El& lifted = *path(floated, {"hws0", "t-com.apple.Safari"});
  expect_color(lifted.visual.background, oklcha(0.4f, 0.008f, 265, 1), "lifted tile");
  EXPECT_EQ(lifted.visual.box().border_width, 0.5f);
  EXPECT_EQ(lifted.visual.cold->shadows.size(), 1u);

  // Fullscreen: both badges on the front tile, the hidden one smaller and faded.
  const El full = stage::hud::hud(catalog, dark_kit(), make_demo(Mode::Fullscreen, 0), false, 0.5f);
  const El& fws = *child(full, "hws0");
  const auto front = rect(*child(fws, "t-com.apple.Safari"));
  const auto behind = rect(*child(fws, "t-com.apple.Terminal"));
  EXPECT_NEAR(front[1], 2.7f + 2.2f, 1e-5f);
  EXPECT_NEAR(behind[0], 2.7f + 4, 1e-5f);
  EXPECT_NEAR(behind[3], 25.6f, 1e-5f);
  const El& big = *child(fws, "i-com.apple.Safari");
  const El& other = *child(fws, "i-com.apple.Terminal");
  const float s = rect(big)[2];
  EXPECT_EQ(s, 14);
  EXPECT_NEAR(rect(other)[2], 0.62f * s, 1e-5f);
  EXPECT_EQ(other.visual.opacity, 0.55f);
  EXPECT_NEAR(rect(other)[0], rect(big)[0] + s + 2, 1e-5f);
  EXPECT_NEAR(rect(big)[0] + (s + 2 + 0.62f * s) / 2, front[0] + front[2] / 2, 1e-4f);  // centred as a group
}

TEST_F(StageFixture, BadgeWithoutACachedIconDrawsTheInitial) {
  const El b = stage::app_badge(catalog, "com.apple.mail", 10);
  expect_color(b.visual.background, oklcha(0.42f, 0.02f, 265, 1), "badge");
  EXPECT_FLOAT_EQ(b.visual.radius, 2.4f);
  ASSERT_EQ(b.children.size(), 1u);
  EXPECT_EQ(text(b.children[0]), "M");
  EXPECT_FLOAT_EQ(b.children[0].text->style.size, 6);  // max(5.6, 6)
  EXPECT_EQ(text(stage::app_badge(catalog, "com.example.", 14).children[0]), "");

  // Drawing reads the catalog without adding to it.
  EXPECT_EQ(catalog.find("com.apple.mail"), nullptr);
}

// ---- The menu bar ----

TEST(MenuBar, NamesTheFocusedApplicationAndItsMenus) {
  const El bar = stage::menu_bar::menu_bar(make_demo(Mode::Tiled, 0, 1));
  EXPECT_EQ(keys_of(bar), (std::vector<std::string>{"apple", "app-slot", "space", "battery", "wifi", "spotlight",
                                                    "control-center", "clock"}));
  const El& group = *path(bar, {"app-slot", "menus-com.apple.Notes"});
  EXPECT_EQ(text(*child(group, "name")), "Notes");
  std::vector<std::string> menus;
  for (std::size_t i = 0; i < 6; ++i) menus.push_back(text(*child(group, "menu" + std::to_string(i))));
  EXPECT_EQ(menus, (std::vector<std::string>{"File", "Edit", "Format", "View", "Window", "Help"}));
  EXPECT_EQ(group.children.size(), 7u);
  EXPECT_EQ(text(*child(bar, "clock")), "Tue 2:11 PM");
  ASSERT_TRUE(group.cold->transition);
  EXPECT_EQ(group.cold->transition->enter_spring.duration, 0.3f);
  EXPECT_EQ(group.cold->transition->exit_spring.duration, 0.24f);
  expect_rect(bar, {0, 0, 452, 14});

  EXPECT_NE(path(stage::menu_bar::menu_bar(make_demo(Mode::Tiled, 1)), {"app-slot", "menus-com.apple.Terminal"}),
            nullptr);
  EXPECT_EQ(path(stage::menu_bar::menu_bar(make_demo(Mode::Tiled, 0, 1, Mode::Tiled, 1)), {"app-slot",
                                                                                         "menus-com.apple.mail"})
                ->children.size(),
            9u);
}

// ---- Glyphs ----

TEST(Glyphs, RoundedRectangleAndArcPoints) {
  namespace g = stage::glyphs;
  const auto toggle = g::rounded(0.5f, 0.4f, 7, 2.7f, 1.35f);
  ASSERT_EQ(toggle.size(), 28u);
  // A capsule: the first arc's end is the top edge, the radius is half the height.
  EXPECT_NEAR(toggle[6].second, 0.4f, 1e-5f);
  EXPECT_NEAR(toggle[0].first, 0.5f, 1e-5f);
  EXPECT_NEAR(toggle[0].second, 0.4f + 1.35f, 1e-5f);
  const auto cut = g::rounded(0, 0, 4, 2, 5);  // radius cut to 1
  EXPECT_NEAR(cut[0].second, 1, 1e-5f);
  EXPECT_NEAR(cut[6].first, 1, 1e-5f);

  const auto up = g::arc(0, 0, 2, 270, 270, 1);
  ASSERT_EQ(up.size(), 2u);
  EXPECT_NEAR(up[0].first, 0, 1e-5f);
  EXPECT_NEAR(up[0].second, -2, 1e-5f);  // 270 degrees is straight up
  EXPECT_EQ(g::arc(0, 0, 1, 0, 360, 24).size(), 25u);
  EXPECT_EQ(g::arc(0, 0, 1, 0, 90, 0).size(), 1u);
}

TEST(Glyphs, BatteryCaseAtReducedAlphaAndBadOperationsDroppedAlone) {
  const El battery = stage::glyphs::battery("battery", white(0.9f));
  expect_rect(battery, {0, 0, 12.5f, 6});
  const auto& ops = battery.visual.cold->shape->ops;
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_NEAR(std::get<zevo_zovi::shape::Stroke>(ops[0].v).color.a, 0.9f * 0.55f, 1e-6f);
  EXPECT_NEAR(std::get<zevo_zovi::shape::Fill>(ops[1].v).color.a, 0.9f, 1e-6f);
  EXPECT_NEAR(std::get<zevo_zovi::shape::Fill>(ops[2].v).color.a, 0.9f * 0.55f, 1e-6f);

  zevo_zovi::shape::Shape s = zevo_zovi::shape::Shape{}
                                  .line({0, 0}, {1, 1}, true, white(1), 0)
                                  .stroke_with({{0, 0}}, false, true, white(1), 1)
                                  .fill({{0, 0}, {1, 0}}, white(1))
                                  .line({0, 0}, {1, 1}, true, white(1), 1);
  const El e = stage::glyphs::glyph("g", std::move(s), 2, 2);
  EXPECT_EQ(e.visual.cold->shape->ops.size(), 1u);
  // Every builder draws something in its own box.
  for (const El& glyph : {stage::glyphs::apple("a", white(1), 7), stage::glyphs::wifi("w", white(1)),
                          stage::glyphs::mosswick_mark("m", white(1), white(1), 5),
                          stage::glyphs::refresh("r", white(1)), stage::glyphs::reply("p", white(1))})
    EXPECT_FALSE(glyph.visual.cold->shape->ops.empty()) << *glyph.key_text;
  expect_rect(stage::glyphs::apple("a", white(1), 24), {0, 0, 22, 24});
}

// ---- Contents ----

TEST(Contents, TerminalLinesTitleAndCursorByFocus) {
  for (bool active : {true, false}) {
    SCOPED_TRACE(active);
    const El t = stage::window::terminal::terminal(active);
    const El& lines = *child(t, "lines");
    ASSERT_EQ(lines.children.size(), 17u);
    for (int i : {4, 13, 16}) {
      const El& empty = *child(lines, "line" + std::to_string(i));
      EXPECT_TRUE(empty.children.empty());
      EXPECT_EQ(rect(empty)[3], 7.2f);
    }
    const El& bar = *child(t, "title-bar");
    EXPECT_EQ(rect(*child(bar, "balance"))[2], 21.4f);
    EXPECT_EQ(child(bar, "title")->text->color.a, active ? 0.62f : 0.38f);
    const El& cursor = *path(lines, {"line15", "cursor"});
    EXPECT_EQ(cursor.visual.background.a, active ? 0.82f : 0);
    EXPECT_EQ(cursor.visual.box().border_width, 0.5f);
    const auto& light = child(*child(bar, "lights"), "light0")->visual.background;
    expect_color(light, active ? oklcha(0.68f, 0.2f, 27, 1) : oklcha(0.36f, 0.003f, 265, 1), "light0");
  }
  const El t = stage::window::terminal::terminal(true);
  EXPECT_TRUE(path(t, {"lines", "line3", "part1"})->text->text.find("41.27") != std::string::npos);
  EXPECT_TRUE(path(t, {"lines", "line0", "part0"})->text->fade_truncate);
  EXPECT_EQ(path(t, {"lines", "line9", "part1"})->text->text, "cron  text-mom          ");
  EXPECT_EQ(path(t, {"lines", "line0", "part0"})->text->style.family.tag(), 1);  // monospace
  EXPECT_EQ(path(t, {"lines", "line8", "part0"})->text->style.family.tag(), 0);  // the check mark
}

TEST(Contents, BrowserDimsWhenInactiveAndLiftingFadesOnlyTheFeatures) {
  const El on = stage::window::safari::safari(true, false);
  const El off = stage::window::safari::safari(false, false);
  const El up = stage::window::safari::safari(true, true);
  const auto icon = [](const El& root, std::string_view key) {
    return std::get<zevo_zovi::shape::Stroke>(find(root, key)->visual.cold->shape->ops[0].v).color;
  };
  expect_color(icon(on, "sidebar"), oklcha(0.78f, 0.004f, 265, 1), "active icon");
  expect_color(icon(off, "sidebar"), oklcha(0.5f, 0.004f, 265, 1), "inactive icon");
  expect_color(icon(on, "forward"), oklcha(0.5f, 0.004f, 265, 1), "forward");
  EXPECT_EQ(find(on, "host")->text->color.a, 0.88f);
  EXPECT_EQ(find(off, "host")->text->color.a, 0.55f);
  EXPECT_EQ(path(on, {"tab-bar", "tab0", "title"})->text->color.a, 0.86f);
  EXPECT_EQ(path(off, {"tab-bar", "tab0", "title"})->text->color.a, 0.6f);
  EXPECT_EQ(path(off, {"tab-bar", "tab1", "title"})->text->color.a, 0.42f);

  EXPECT_EQ(path(on, {"page", "features"})->visual.opacity, 1);
  EXPECT_EQ(path(up, {"page", "features"})->visual.opacity, 0);
  EXPECT_TRUE(path(up, {"page", "features"})->cold->opacity_motion);
  // Nothing else differs: with the row's opacity equal the looks match.
  El up_again = stage::window::safari::safari(true, true);
  El* row = const_cast<El*>(path(up_again, {"page", "features"}));
  row->visual.opacity = 1;
  EXPECT_TRUE(veda::el::visual_memo_equal(row->visual, path(on, {"page", "features"})->visual));
  EXPECT_EQ(find(on, "wave")->visual.cold->shape->ops.size(), 15u);
}

TEST(Contents, MailSelectionAndUnreadDots) {
  for (bool active : {true, false}) {
    const El m = stage::window::mail::mail(active);
    const El& inbox = *path(m, {"panes", "inbox"});
    EXPECT_EQ(keys_of(inbox), (std::vector<std::string>{"mail0", "mail1", "rule1", "mail2", "rule2", "mail3"}));
    EXPECT_EQ(child(inbox, "mail0")->visual.background.a, active ? 1 : 0.55f);
    EXPECT_EQ(child(inbox, "mail1")->visual.background.a, 0);
    for (const char* row : {"mail0", "mail1", "mail2", "mail3"}) {
      const bool unread = std::string(row) == "mail1" || std::string(row) == "mail2";
      EXPECT_EQ(path(inbox, {row, "unread-slot", "unread"})->visual.background.a, unread ? 1 : 0) << row;
    }
    EXPECT_EQ(path(inbox, {"mail0", "text", "subject"})->text->color.a, 0.9f);
  }
}

TEST(Contents, NotesHighlightOneFolderAndFillDoneBoxes) {
  for (bool active : {true, false}) {
    const El n = stage::window::notes::notes(active);
    EXPECT_EQ(*n.key_text, "panes");
    const El& folders = *path(n, {"sidebar", "folders"});
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(child(folders, "folder" + std::to_string(i))->visual.background.a, i == 3 ? 0.1f : 0) << i;
    const El& page = *path(n, {"note", "page"});
    for (int i = 0; i < 4; ++i) {
      const El& box = *path(page, {"todo" + std::to_string(i), "box"});
      const bool done = i < 2;
      EXPECT_EQ(box.visual.background.a, done ? 1 : 0) << i;
      const auto& shape = box.visual.cold->shape;
      EXPECT_EQ(shape ? shape->ops.size() : 0u, done ? 1u : 0u) << i;
      EXPECT_EQ(path(page, {"todo" + std::to_string(i), "task", "text"})->text->color.a, done ? 0.5f : 0.88f);
    }
    expect_color(child(*path(n, {"note", "toolbar"}), "format")->text->color,
                 active ? oklcha(0.78f, 0.004f, 265, 1) : oklcha(0.5f, 0.004f, 265, 1), "Aa");
  }
}

TEST(Contents, InactiveLightsAreGreyAndWordsNeverWrap) {
  const El off = stage::window::lights(false);
  EXPECT_EQ(keys_of(off), (std::vector<std::string>{"light0", "light1", "light2"}));
  for (const El& dot : off.children) {
    expect_color(dot.visual.background, oklcha(0.36f, 0.003f, 265, 1), "grey");
    EXPECT_EQ(dot.visual.box().border_width, 0.4f);
    expect_rect(dot, {0, 0, 5, 5});
  }
  const El w = stage::window::words("k", "a long line", {}, white(1));
  EXPECT_TRUE(w.text->fade_truncate);
  EXPECT_FALSE(w.text->wrap);
}

}  // namespace
