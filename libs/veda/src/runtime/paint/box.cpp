// A node's box in its fixed order: outer shadows, the fill with its tints (or the layered fill
// and gradients), the border, inset shadows and a border drawn over them.
#include "walk.hpp"

#include <veda/el/focus.hpp>
#include <veda/runtime/paint/bands.hpp>
#include <veda/runtime/paint/blend.hpp>
#include <veda/runtime/paint/border.hpp>
#include <veda/runtime/paint/shadow.hpp>
#include <veda/render/system_material/materials.hpp>
#include <dovu_diradi/store.hpp>
#include <veda_media/native_surface.hpp>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>

namespace veda::runtime::paint::walk {

namespace {

using render::instance::Instance;
using Lanes = std::array<float, 4>;

Lanes box_scaled(const Lanes& c, float k) { return {c[0] * k, c[1] * k, c[2] * k, c[3] * k}; }
Lanes box_over(const Lanes& top, const Lanes& under) {
  const float k = 1 - top[3];
  return {top[0] + under[0] * k, top[1] + under[1] * k, top[2] + under[2] * k, top[3] + under[3] * k};
}

// A border width in device pixels: whole pixels, at least one, sign kept, then scaled.
float box_device_width(float w, float device_scale, float scale) {
  if (w == 0 || !std::isfinite(w)) return w;
  const float px = std::max(std::floor(std::fabs(w * device_scale) + 1.0f / 64), 1.0f);
  return std::copysign(px, w) * scale;
}

// A shadow entry's colour and geometry, the first four animated.
el::visuals::Shadow box_shadow_at(const Tracks& tracks, const el::visuals::Shadow& s, std::size_t k) {
  el::visuals::Shadow out = s;
  if (k >= 4) return out;
  out.color = tracks.color(static_cast<std::uint16_t>(prop::SHADOW_COLOR + k), s.color);
  if (const auto lanes = tracks.lanes(static_cast<std::uint16_t>(prop::SHADOW + k)); lanes.size() >= 4) {
    out.x = lanes[0];
    out.y = lanes[1];
    out.blur = std::max(lanes[2], 0.0f);
    out.spread = lanes[3];
  }
  return out;
}

// Where a system material goes: before the fill. Answers whether it was recorded.
bool record_material(RuntimeCore& core, const Visit& v, const el::visual::VisualCold& vc) {
  const float alpha = v.opacity * vc.opacity_factor;
  if (!(alpha > NOTHING_OPACITY) || core.materials.size() >= system_material::MAX_MATERIALS) return false;
  float r = 0;
  for (const float x : v.radii) r = std::max(r, std::fabs(x));
  r = std::max(std::min(r, 0.5f * std::min(v.placed[2], v.placed[3])), 0.0f);
  system_material::MaterialDraw d;
  d.rect = v.placed;
  d.id = v.node->id;
  d.radius = r;
  d.opacity = alpha;
  d.legacy = vc.material;
  d.continuous = v.continuous;
  core.materials.push_back(d);
  return true;
}

// Where a native surface is composited: above the fill and gradients, below the tint and the
// border. A video asks for the frames it wants and folds the one it shows into the signature.
// The media layer's own pull: stills on the manual clock in headless runs, else frames due
// at the display's next instant, taken here as now. The runtime's wake hears new frames.
state::VideoPull media_pull(RuntimeCore& core, const veda_media::NativeSurface& s) {
  namespace ns = veda_media::native_surface;
  const auto now = std::chrono::steady_clock::now();
  const ns::FrameClock clock = core.started ? ns::FrameClock{now} : ns::FrameClock{core.clock};
  const auto pulled = s.pull_video(clock, core.frame.live.wake);
  state::VideoPull out;
  if (!pulled) return out;
  out.frame = pulled->revision;
  out.wants_frames = pulled->live;
  if (pulled->deadline) {
    out.status = 0;
    out.due = core.clock + std::chrono::duration<double>(*pulled->deadline - now).count();
  } else {
    out.status = -1;
  }
  return out;
}

void record_surface(RuntimeCore& core, const Visit& v, const veda_media::NativeSurface& s, float opacity) {
  auto& p = core.paint;
  const state::VideoPull pull = p.pull_video ? p.pull_video(s, core.clock) : media_pull(core, s);
  if (pull.status != -2) {
    const double d = pull.status == -1 ? 0.0 : std::max(pull.due - core.clock, 0.0);
    if (pull.status != -1 && d > 0.002 && pull.wants_frames) {
      p.wake_set = true;
      const double wall = core.clock + d;
      if (!core.next_wake || core.next_wake->first > wall)
        core.next_wake = std::pair{wall, core.motion_clock + d * core.time_scale};
    } else {
      p.video_wants_frame = p.video_wants_frame || pull.wants_frames;
    }
    const auto identity = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(s.state.get()));
    const std::uint64_t x = pull.frame ^ std::rotr(identity, 32);
    p.frame_video_signature += std::rotr(x * 0x9e3779b97f4a7c15ull, 33);
  }
  veda_media::SurfaceDraw draw;
  draw.rect = v.placed;
  draw.radii = v.radii;
  draw.clip = v.clip;
  draw.fade = fade_words(v.fades, v.fade_edges, v.clip);
  draw.surface = s;
  draw.settings = {s.natural, s.align_x, s.align_y};
  draw.position = static_cast<std::uint32_t>(core.instances.size());
  draw.opacity = opacity;
  core.surfaces.push_back(std::move(draw));
}

}  // namespace

void paint_box(RuntimeCore& core, Visit& v) {
  const types::Node& n = *v.node;
  const auto* vc = n.visual.cold.present() ? &*n.visual.cold : nullptr;
  const auto& vbox = n.visual.box();
  auto& list = core.instances;
  const bool srgb = v.srgb;
  const float ds = core.scale;
  const float ps = v.pixel_scale;
  const float opacity = v.alpha * (vc ? vc->opacity_factor : 1.0f) * v.hairline;
  // Nearly every text node: no cold record, no tracks, nothing to fill, tint or border.
  if (!vc && !n.focus && v.tracks.present == 0 && !(n.visual.background.a > 0) && !(vbox.hover_color.a > 0) &&
      !(vbox.press_color.a > 0) && vbox.border_width == 0)
    return;
  const auto& placed = v.placed;
  const bool positive = placed[2] > 0 && placed[3] > 0;
  const auto focused = focused_path(core);
  const bool shown = focus_shown(core);
  const bool is_focused = shown && focused && *focused == n.path;

  // A material not recorded (the fifth, or a transparent one) leaves the fill as it is.
  const bool material = vc && vc->material != 2 && record_material(core, v, *vc);
  const bool native = material && core.paint.native_materials;
  const bool live_fill = v.tracks.has(prop::FILL_COLOR);
  zevo_zovi::Color fill = v.tracks.color(prop::FILL_COLOR, n.visual.background);
  if (native) fill = {};
  if (!native && !live_fill && material && !(fill.a > 0))
    fill = core.paint.dark ? zevo_zovi::Color{0.16f, 0.16f, 0.17f, 0.94f} : zevo_zovi::Color{0.96f, 0.96f, 0.97f, 0.94f};
  const bool stops = vc && vc->stop_gradient && vc->stop_gradient->stops.size() >= 2;
  const bool vertical = vc && vc->two_stop_gradient;
  const bool layered_box = vertical || stops || (vc && vc->video);

  // 1. Outer shadows.
  float max_radius = 0;
  for (float r : v.radii) max_radius = std::max(max_radius, std::fabs(r));
  max_radius = std::min(max_radius, 0.5f * std::min(placed[2], placed[3]));
  max_radius = std::max(max_radius, 0.0f);
  shadow::ShadowBox sb;
  if (v.backdrop) {
    sb.hole = true;
    sb.hole_radius = v.backdrop_radius;
  } else if (native) {
    // The material's interior stays clear of the shadow.
    sb.hole = true;
    sb.hole_radius = v.continuous ? -core.materials.back().radius : core.materials.back().radius;
  } else if (!material && ((fill.a > 0 && fill.a < 1) || (fill.a >= 1 && opacity < 1))) {
    sb.hole = true;
    sb.hole_radius = v.continuous ? -max_radius : max_radius;
  }
  sb.bands = !material && fill.a >= 1 && opacity >= 1 && !layered_box;
  sb.box = placed;
  for (int k = 0; k < 4; ++k) sb.radii[k] = std::fabs(v.radii[k]);
  sb.signed_radii = v.radii;
  sb.position_factor = ps;
  sb.blur_factor = ds;
  sb.opacity = opacity;
  sb.clip = v.clip;
  sb.fade = v.fades;
  sb.srgb = srgb;
  bool has_inset = false;
  if (vc)
    for (std::size_t k = 0; k < vc->shadows.size(); ++k) {
      const auto s = box_shadow_at(v.tracks, vc->shadows[k], k);
      if (s.inset) {
        has_inset = has_inset || s.color.a > 0;
        continue;
      }
      if (!(s.color.a > 0)) continue;
      shadow::push_shadow(list, s, s.color, sb);
    }
  // Sticky shadows show only while a header is stuck; without scroll-frame tracking none is.

  // 2. The tint over the fill.
  Lanes tint{};
  if (n.focus && n.focus->highlight && is_focused) tint = blend::premul(*n.focus->highlight, srgb, 1);
  if (n.focus && n.focus->fill && is_focused) {
    const auto c = blend::premul(*n.focus->fill, srgb, 1);
    tint = box_over(c, tint);
  }
  const auto lay_tint = [&](zevo_zovi::Color stored, std::uint16_t color_prop, std::uint16_t amount_prop) {
    if (!(stored.a > 0) && !v.tracks.has(color_prop)) return;
    const float h = std::clamp(v.tracks.number(amount_prop).value_or(0), 0.0f, 1.0f);
    if (!(h > 0)) return;
    tint = box_over(blend::premul(v.tracks.color(color_prop, stored), srgb, h), tint);
  };
  lay_tint(vbox.hover_color, prop::HOVER_COLOR, prop::HOVER);
  lay_tint(vbox.press_color, prop::PRESS_COLOR, prop::PRESS);

  // 3. The fill colour.
  const bool translucent = !layered_box && opacity * fill.a < 1 && vbox.border_width == 0;
  Lanes p{};
  {
    const float a = fill.a;
    const float rgb[3] = {fill.r, fill.g, fill.b};
    for (int c = 0; c < 3; ++c) {
      const float x = rgb[c];
      p[c] = srgb ? (translucent && x == 1 ? a : blend::encode(x) * a) : x * a;
    }
    p[3] = a;
  }
  const Lanes p_plain = p;
  if (!layered_box) p = box_over(tint, p);
  const Lanes f = box_scaled(p, opacity);

  // 4. Border colours.
  const float b = box_device_width(vbox.border_width, ds, v.ip.scale);
  Lanes bc{}, bottom{};
  bool gradient_border = false, border_drawn = false;
  if (b > 0) {
    bc = blend::premul(v.tracks.color(prop::BORDER_COLOR, vbox.border_color), srgb, opacity);
    bottom = bc;
    const bool own_bottom = vc && vc->border_bottom_color;
    if (own_bottom || v.tracks.has(prop::BORDER_BOTTOM_COLOR) || v.tracks.has(prop::BORDER_COLOR)) {
      const zevo_zovi::Color stored = own_bottom ? *vc->border_bottom_color : vbox.border_color;
      bottom = blend::premul(v.tracks.color(prop::BORDER_BOTTOM_COLOR, stored), srgb, opacity);
    }
    gradient_border = own_bottom || bottom != bc;
    border_drawn = std::max(bc[3], bottom[3]) > NOTHING_ALPHA;
  }
  // 5. The border's form.
  const float kind = gradient_border ? 4.0f : 0.0f;
  Instance border_only;
  border_only.rect = placed;
  border_only.radii = v.radii;
  border_only.border = bc;
  border_only.params = {b > 0 ? b : 0.0f, kind, 0, opacity};
  border_only.clip = v.clip;
  border_only.fade = fade_words(v.fades, v.fade_edges, v.clip);
  std::optional<Instance> dashed;
  Lanes sides{};
  bool per_side = false;
  if (b > 0 && vc && vc->border_dash && positive && std::max(bc[3], bottom[3]) > NOTHING_ALPHA) {
    Instance d = border_only;
    d.fill = bc;
    d.border = gradient_border ? bottom : bc;
    d.params = {b, 10, 0, 1};
    d.uv = {vc->border_dash->first * ps, vc->border_dash->second * ps, vc->dash_phase * ps, 0};
    dashed = d;
    border_only.border = {};
    border_only.params[0] = 0;
    border_drawn = false;
  } else if (gradient_border) {
    border_only.uv = bottom;
  } else if (b > 0 && vc && vc->border_sides) {
    for (int k = 0; k < 4; ++k) sides[k] = box_device_width((*vc->border_sides)[k], ds, v.ip.scale);
    per_side = sides != Lanes{};
    border_only.uv = sides;
  }
  if (!border_drawn && !dashed) {
    border_only.border = {};
  }
  const bool inset_border = border_drawn && positive && has_inset;
  const bool solid_uniform = b > 0 && !gradient_border && !per_side && !dashed;
  auto combined = [&](const Lanes& fill_lanes) {
    Instance c = border_only;
    c.fill = fill_lanes;
    return c;
  };

  if (layered_box) {
    // 6. The fill, the gradients, the surface, then the tint and the border.
    const bool under_gradient = vertical && opacity < 1 && p_plain[3] >= 1;
    if (!under_gradient && f[3] > NOTHING_ALPHA && positive) {
      Instance i;
      i.rect = placed;
      i.radii = v.radii;
      i.fill = f;
      i.params = {0, 0, 0, 1};
      i.clip = v.clip;
      list.push_back(i);
    }
    if (vertical && positive) {
      Lanes top = blend::premul(v.tracks.color(prop::GRADIENT_TOP, vc->two_stop_gradient->first), srgb, 1);
      Lanes bot = blend::premul(v.tracks.color(prop::GRADIENT_BOTTOM, vc->two_stop_gradient->second), srgb, 1);
      if (under_gradient) {
        top = box_over(top, p_plain);
        bot = box_over(bot, p_plain);
      }
      top = box_scaled(top, opacity);
      bot = box_scaled(bot, opacity);
      if (top[3] > NOTHING_ALPHA || bot[3] > NOTHING_ALPHA) {
        Instance g;
        g.rect = placed;
        g.radii = v.radii;
        g.fill = top;
        g.params = {0, 4, 0, 1};
        g.uv = bot;
        g.clip = v.clip;
        list.push_back(g);
      }
    }
    if (stops && positive) paint_stop_gradient(core, v);
    if (vc && vc->video) record_surface(core, v, *vc->video, opacity);
    const Lanes t = box_scaled(tint, opacity);
    if (inset_border) {
      if (t[3] > NOTHING_ALPHA) {
        const Instance under = border::fill_under(combined(t), false);
        if (under.rect[2] > 0 && under.rect[3] > 0) list.push_back(under);
      }
    } else if (positive && (t[3] > NOTHING_ALPHA || border_drawn)) {
      list.push_back(combined(t));
    }
  } else if (inset_border) {
    // 7.1 The fill alone; the border follows the inset shadows.
    if (f[3] > NOTHING_ALPHA) {
      const Instance under = border::fill_under(combined(f), true);
      if (under.rect[2] > 0 && under.rect[3] > 0) list.push_back(under);
    }
  } else if (positive && (f[3] > NOTHING_ALPHA || border_drawn)) {
    if (f == Lanes{} && solid_uniform && border_drawn)
      bands::push_ring(list, border_only);
    else {
      record_cycle(core, v, p_plain, opacity, tint, b);
      list.push_back(combined(f));
    }
  }

  // 8. Inset shadows inside the border.
  if (vc && has_inset) {
    const bool bordered = b > 0 && (border_drawn || dashed);
    Lanes w{};  // top, right, bottom, left
    if (bordered) w = per_side ? sides : Lanes{b, b, b, b};
    const Lanes inner{placed[0] + w[3], placed[1] + w[0], placed[2] - w[1] - w[3], placed[3] - w[0] - w[2]};
    if (inner[2] > 0 && inner[3] > 0) {
      const float adjacent[4] = {std::max(w[0], w[3]), std::max(w[0], w[1]), std::max(w[2], w[1]),
                                 std::max(w[2], w[3])};
      for (std::size_t k = 0; k < vc->shadows.size(); ++k) {
        const auto s = box_shadow_at(v.tracks, vc->shadows[k], k);
        if (!s.inset || !(s.color.a > 0)) continue;
        Instance i;
        i.rect = inner;
        for (int c = 0; c < 4; ++c)
          i.radii[c] = std::copysign(std::max(std::fabs(v.radii[c]) - adjacent[c], 0.0f), v.radii[c]);
        i.fill = blend::premul(s.color, srgb, opacity);
        const float sigma = s.blur > 0 ? std::max(ds * s.blur * 0.5f, 0.5f) : 0.0f;
        i.params = {s.spread * ps, 3, sigma, 1};
        i.uv = {s.x * ps, s.y * ps, 0, 0};
        i.clip = v.clip;
        list.push_back(i);
      }
    }
  }
  // 9. The border over the inset shadows, and a dashed border last.
  if (inset_border) {
    if (gradient_border || per_side) list.push_back(border_only);
    else bands::push_ring(list, border_only);
  }
  if (dashed) list.push_back(*dashed);
}

}  // namespace veda::runtime::paint::walk
