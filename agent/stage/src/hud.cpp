#include <velloran_stage/hud.hpp>

#include <velloran_apps/apps.hpp>

#include "build.hpp"

#include <base/utf8.hpp>
#include <rizo_zozod/pixels.hpp>
#include <veda/el/visuals.hpp>

#include <algorithm>
#include <array>
#include <string>

namespace velloran_stage {

using namespace build;
using demo::Mode;
using demo::Pose;

El app_badge(const velloran_apps::Catalog& catalog, std::string_view bundle_id, float s) {
  const velloran_apps::App* app = catalog.find(bundle_id);
  if (app != nullptr && app->icon && app->icon->width > 0 && app->icon->height > 0 &&
      app->icon->rgba.size() == std::size_t{app->icon->width} * app->icon->height * 4) {
    auto pixels = rizo_zozod::pixels::Pixels::make();
    pixels.set(app->icon->width, app->icon->height, app->icon->rgba);
    return size(El(), s, s).pixels(pixels);
  }
  const std::string name = velloran_apps::fallback_name(bundle_id);
  std::string initial;
  char32_t first = 0;
  if (const std::size_t n = base::utf8::decode(name, 0, first); n > 0) initial = name.substr(0, n);
  El badge = fill(size(main_centred(row_c(El())), s, s), oklch(0.42f, 0.02f, 265)).radius(0.24f * s);
  badge.push_child(veda::el::text(std::move(initial)).font(font(std::max(0.56f * s, 6.0f), 650, 0)).color(white(0.95f)));
  return badge;
}

namespace hud {
namespace {

struct Placed {
  std::string_view app;
  std::array<float, 4> frame;
  Pose pose;
  bool focused;
};

// The window of application g first, then the focused one.
std::array<Placed, 2> arrange(std::uint64_t workspace, const demo::DemoWorkspace& ws) {
  const std::uint64_t f = checked(ws.front, "front window");
  const std::uint64_t g = 1 - f;
  const auto app = [&](std::uint64_t i) { return app_of(workspace, i); };
  const std::array<float, 4> left{0, 0, 0.5f, 1}, right{0.5f, 0, 0.5f, 1}, whole{0, 0, 1, 1},
      floating{0.2f, 0.13f, 0.6f, 0.7f};
  switch (ws.mode) {
    case Mode::Tiled:
      return {Placed{app(g), g == 0 ? left : right, Pose::Tiled, false},
              Placed{app(f), f == 0 ? left : right, Pose::Tiled, true}};
    case Mode::Floated:
      return {Placed{app(g), whole, Pose::Tiled, false}, Placed{app(f), floating, Pose::Lifted, true}};
    default:
      return {Placed{app(g), whole, Pose::Behind, false}, Placed{app(f), whole, Pose::Tiled, true}};
  }
}

std::array<float, 4> tile_rect(const Placed& p, bool fullscreen) {
  std::array<float, 4> r{p.frame[0] * 46 + 2, p.frame[1] * 27 + 2, p.frame[2] * 46, p.frame[3] * 27};
  r = {r[0] + 0.7f, r[1] + 0.7f, r[2] - 1.4f, r[3] - 1.4f};
  if (fullscreen && p.pose == Pose::Tiled) {
    r[1] += 2.2f;
    r[3] -= 2.2f;
  } else if (fullscreen && p.pose == Pose::Behind) {
    // Full height, so its top band shows above the front tile.
    r[0] += 4;
    r[2] -= 8;
  }
  return r;
}

El tile(const Placed& p, const std::array<float, 4>& r, bool reduce_motion, float hairline) {
  El t = size(at(keyed("t-" + std::string(p.app)), r[0], r[1]), r[2], r[3]);
  switch (p.pose) {
    case Pose::Tiled: t = fill(std::move(t), white(0.12f)).radius(2); break;
    case Pose::Behind: t = fill(std::move(t), white(0.07f)).radius(2); break;
    default:
      t = fill(std::move(t), oklch(0.4f, 0.008f, 265)).radius(2.5f).border(white(0.34f), hairline);
      t = std::move(t).box_shadow({0, 1, 3, 0, black(0.6f), false});
      break;
  }
  if (!reduce_motion) t = std::move(t).motion(0.36f, 0.14f);
  return t;
}

float badge_side(const std::array<float, 4>& r) { return std::clamp(std::min(r[2], r[3]) - 3, 4.0f, 14.0f); }

El badge(const velloran_apps::Catalog& catalog, std::string_view app, float side, float x, float y, float opacity,
         bool reduce_motion) {
  El b = at(app_badge(catalog, app, side).key("i-" + std::string(app)), x, y);
  b.visual.opacity = opacity;
  if (!reduce_motion) b = std::move(b).motion(0.36f, 0.14f).opacity_motion(spring(0.36f, 0.14f));
  return b;
}

El thumbnail(const velloran_apps::Catalog& catalog, const demo::Demo& demo, std::uint64_t i, bool reduce_motion,
             float hairline) {
  const std::uint64_t current = demo.active;
  const demo::DemoWorkspace& ws = demo.workspaces[i];
  const bool shown = i == current;
  const float s = shown ? 1 : 0.62f;
  // Scaling is about the centre, so the layout place makes up for it.
  const float p = i == 0 ? 6.0f : (current == 0 ? 62.0f : 43.0f);
  El t = fill(size(at(keyed("hws" + std::to_string(i)), p - 25 + 25 * s, 5.5f), 50, 31), white(0.05f));
  t = std::move(t).border(white(0.22f), hairline).radius(3.5f);
  t.spare_factor = s;
  t.visual.opacity = shown ? 1 : 0.5f;
  if (!reduce_motion)
    t = std::move(t).motion(0.3f, 0).scale_motion(spring(0.3f, 0)).opacity_motion(spring(0.3f, 0));

  const bool fullscreen = ws.mode != Mode::Tiled && ws.mode != Mode::Floated;
  const auto placed = arrange(i, ws);
  const std::array<std::array<float, 4>, 2> rects{tile_rect(placed[0], fullscreen), tile_rect(placed[1], fullscreen)};
  if (!fullscreen) {
    for (std::size_t k = 0; k < 2; ++k) {
      const auto& r = rects[k];
      const float side = badge_side(r);
      t.push_child(tile(placed[k], r, reduce_motion, hairline));
      t.push_child(
          badge(catalog, placed[k].app, side, r[0] + (r[2] - side) / 2, r[1] + (r[3] - side) / 2, 1, reduce_motion));
    }
    return t;
  }
  // Both badges side by side on the front tile, the hidden application's smaller and faded.
  const auto& front = rects[1];
  const float side = badge_side(front);
  const float small = 0.62f * side;
  const float left = front[0] + (front[2] - (side + 2 + small)) / 2;
  t.push_child(tile(placed[0], rects[0], reduce_motion, hairline));
  t.push_child(
      badge(catalog, placed[0].app, small, left + side + 2, front[1] + (front[3] - small) / 2, 0.55f, reduce_motion));
  t.push_child(tile(placed[1], front, reduce_motion, hairline));
  t.push_child(badge(catalog, placed[1].app, side, left, front[1] + (front[3] - side) / 2, 1, reduce_motion));
  return t;
}

}  // namespace

El hud(const velloran_apps::Catalog& catalog, const veda_kit::tokens::kit::Kit&, const demo::Demo& demo,
       bool reduce_motion, float hairline) {
  const std::uint64_t current = checked(demo.active, "active workspace");

  El marker = fill(size(at(keyed(reduce_motion ? "marker" + std::to_string(current) : std::string("marker")),
                           current == 0 ? 3.5f : 40.5f, 3),
                        55, 36),
                   white(0.1f));
  marker = fading(std::move(marker).radius(5.5f).border(white(0.18f), hairline));
  // One marker slides between the thumbnails; under reduce motion a new one fades in.
  if (!reduce_motion) marker = std::move(marker).motion(0.24f, 0).lead(0.2f, 0, 0.3f, 0);

  El capsule = fill(size(at(keyed("hud"), 176.5f, 227), 99, 42), oklcha(0.2f, 0.004f, 285, 0.9f));
  capsule = std::move(capsule).radius(9).backdrop_blur(6).border(white(0.16f), hairline);
  capsule = std::move(capsule)
                .box_shadow({0, 1, 2, 0, black(0.45f), false})
                .box_shadow({0, 6, 16, 0, black(0.45f), false})
                .a11y_hidden();
  capsule.push_child(std::move(marker));
  capsule.push_child(thumbnail(catalog, demo, 0, reduce_motion, hairline));
  capsule.push_child(thumbnail(catalog, demo, 1, reduce_motion, hairline));
  return capsule;
}

}  // namespace hud
}  // namespace velloran_stage
