#include <velloran_stage/stage.hpp>

#include <velloran_stage/hud.hpp>
#include <velloran_stage/menu_bar.hpp>
#include <velloran_stage/window.hpp>

#include "build.hpp"

#include <veda/el/visuals.hpp>
#include <veda_kit/tokens/kit.hpp>
#include <veda_theme_sablecot/theme.hpp>

#include <algorithm>
#include <array>
#include <string>

namespace velloran_stage {

using namespace build;
using demo::Mode;
using demo::Pose;

El glow(std::string_view key, float cx, float cy, float rx, float ry, Color c, float strength) {
  return cover(keyed(key)).radial_gradient(cx, cy, rx, ry,
                                           {{0, with_alpha(c, strength)},
                                            {0.3f, with_alpha(c, strength * 0.7f)},
                                            {0.6f, with_alpha(c, strength * 0.26f)},
                                            {0.82f, with_alpha(c, strength * 0.07f)},
                                            {1, with_alpha(c, 0)}});
}

El wallpaper(std::uint64_t current, bool reduce_motion) {
  // A slow parallax: 16 points per workspace behind the strip's 452.
  const float shift = reduce_motion ? 8 : 8 - 16 * static_cast<float>(current);
  El e = size(at(keyed("wallpaper"), -16, 0), 484, 278).a11y_hidden().offset(shift, 0);
  e = std::move(e).offset_motion(spring(0.6f, 0));
  e.push_child(glow("band", 0.36f, 0.58f, 380, 110, oklch(0.5f, 0.17f, 262), 0.6f));
  e.push_child(glow("violet", 0.06f, 0.95f, 240, 140, oklch(0.5f, 0.2f, 305), 0.5f));
  e.push_child(glow("ember", 0.95f, 1.02f, 230, 110, oklch(0.66f, 0.16f, 42), 0.36f));
  e.push_child(glow("haze", 0.82f, 0.1f, 210, 120, oklch(0.6f, 0.1f, 232), 0.22f));
  return e;
}

El workspace(const demo::Demo& demo, std::uint64_t index, bool reduce_motion, float hairline) {
  const demo::DemoWorkspace& ws = demo.workspaces[checked(index, "workspace")];
  const std::uint64_t f = checked(ws.front, "front window");
  const std::uint64_t g = 1 - f;
  const std::array<float, 4> left{0, 0, 0.5f, 1}, right{0.5f, 0, 0.5f, 1}, whole{0, 0, 1, 1},
      floating{0.2f, 0.13f, 0.6f, 0.7f};
  MockWindow other{app_of(index, g), whole, Pose::Tiled, ws.mode, false, reduce_motion};
  MockWindow front{app_of(index, f), whole, Pose::Tiled, ws.mode, true, reduce_motion};
  switch (ws.mode) {
    case Mode::Tiled:
      // Application 0 keeps the left half whichever has focus.
      other.frame = g == 0 ? left : right;
      front.frame = f == 0 ? left : right;
      break;
    case Mode::Floated:
      front.frame = floating;
      front.pose = Pose::Lifted;
      break;
    default:
      other.pose = Pose::Behind;
      break;
  }
  El e = size(keyed("ws" + std::to_string(index)), 452, 278);
  e.push_child(window::window(other, hairline));
  e.push_child(window::window(front, hairline));
  return e;
}

El stage(const velloran_apps::Catalog& catalog, const veda_kit::tokens::kit::Kit& kit, demo::Demo demo,
         bool reduce_motion, float hairline) {
  const std::uint64_t current = checked(demo.active, "active workspace");

  El screen = size(keyed("screen"), 452, 278).clip_rounded(10);
  screen.visual.background = oklch(0.13f, 0.04f, 272);
  screen = std::move(screen).gradient(oklch(0.17f, 0.05f, 266), oklch(0.09f, 0.03f, 290));
  screen.push_child(wallpaper(current, reduce_motion));
  if (!reduce_motion) {
    El strip = size(at(keyed("strip"), -452 * static_cast<float>(current), 0), 904, 278).motion(0.38f, 0.12f);
    for (std::uint64_t i = 0; i < 2; ++i) {
      const bool shown = i == current;
      El panel = at(workspace(demo, i, false, hairline), 452 * static_cast<float>(i), 0);
      panel.spare_factor = shown ? 1 : 0.94f;
      panel.visual.opacity = shown ? 1 : 0.35f;
      strip.push_child(std::move(panel).scale_motion(spring(0.38f, 0.12f)).opacity_motion(spring(0.38f, 0.12f)));
    }
    screen.push_child(std::move(strip));
  } else {
    // The key names the workspace, so a switch cross-fades instead of sliding.
    screen.push_child(fading(at(workspace(demo, current, true, hairline), 0, 0)));
  }
  screen.push_child(menu_bar::menu_bar(demo));
  screen.push_child(hud::hud(catalog, kit, demo, reduce_motion, hairline));

  El bezel = pad(size(keyed("demo-stage"), 464, 290), 6, 6, 6, 6).radius(16);
  bezel = std::move(bezel).a11y_role("group").label("Practice desktop");
  bezel.visual.background = oklch(0.1f, 0.004f, 270);
  bezel = std::move(bezel).border_gradient(white(0.3f), white(0.07f), std::max(hairline, 0.5f));
  // Always the dark theme's layers; a light window only lightens them.
  const float factor = kit.dark ? 1 : 0.4f;
  for (veda::el::visuals::Shadow s : veda_theme_sablecot::kit(true).elevation.overlay) {
    s.color.a *= factor;
    bezel = std::move(bezel).box_shadow(s);
  }
  bezel.push_child(std::move(screen));
  return bezel;
}

}  // namespace velloran_stage
