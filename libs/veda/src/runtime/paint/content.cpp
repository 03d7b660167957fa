// Content painting: what a node shows besides its box. The shared colour and zoom rules,
// the text steps (placement, band, glyphs, band glyph cache, placeholder), decorations, the
// editing overlays and the caret, and the truncation clip of a text.
#include <veda/runtime/paint/content.hpp>

#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/visual.hpp>
#include <veda/runtime/commit/text_layout.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/motion/reveal_phase.hpp>
#include <veda/runtime/selection/rects.hpp>
#include <veda/runtime/selection/text_marks.hpp>
#include <veda/runtime/paint/blend.hpp>
#include <veda/runtime/paint/helpers.hpp>
#include <veda/runtime/paint/shape.hpp>
#include <veda/runtime/paint/text_flights.hpp>
#include "slide_walk.hpp"
#include "word_hash.hpp"
#include <veda/runtime/flight.hpp>
#include <veda/runtime/text_fill.hpp>
#include <dudo_veru/text_edit.hpp>
#include <rivi_rodu/atlas/records.hpp>
#include <rivi_rodu/layout/decorations.hpp>
#include <rivi_rodu/layout/pill_chips.hpp>
#include <dudo_veru/model/rich_style.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <rivi_rodu/icon.hpp>
#include <rivi_rodu/icon/swap.hpp>
#include <rivi_rodu/text_system.hpp>
#include <typeset/layout.hpp>
#include <rizo_zozod/image_atlas.hpp>
#include <rizo_zozod/place.hpp>
#include <zevo_zovi/shape.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace veda::runtime::paint::content {

float raster_zoom(const ContentFrame& frame, bool& zooming) {
  float zr = frame.zoom;
  if (frame.zoom_mode == 1) {
    // A quarter octave: halves round away from zero, as std::round does.
    zr = std::exp2(std::round(4 * std::log2(std::max(frame.zoom, 0.0001f))) / 4);
    zooming = true;
  } else if (frame.zoom_mode >= 2) {
    zr = frame.alt_zoom;
  }
  if (!(zr >= 1.0f / 16 && zr <= 4)) zr = 1;
  return zr;
}

float crispness(float zoom, bool fitted) {
  if (fitted) return 0;
  return std::clamp(1 - 32 * std::fabs(zoom - 1), 0.0f, 1.0f);
}

float align_width(float layout_width, float zoom) {
  const double w = std::ceil((double{layout_width} * zoom - 0.001) * 64);
  return static_cast<float>(std::max(w, 0.0) / 64);
}

float aligned_x(std::uint8_t align, bool rtl, bool wraps, float left, float right, float width) {
  switch (align) {
    case 1: return wraps ? left : left + (right - left - width) / 2;
    case 2: return rtl || wraps ? left : right - width;
    default: return rtl && !wraps ? right - width : left;
  }
}

zevo_zovi::Color mix_color(zevo_zovi::Color c, const std::optional<zevo_zovi::Color>& group,
                           const ContentFrame& frame) {
  const auto toward = [](zevo_zovi::Color a, zevo_zovi::Color b, float t) {
    return zevo_zovi::Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
  };
  if (frame.group_mix > 0 && group) c = toward(c, *group, frame.group_mix);
  if ((frame.tint_on & 1) != 0 && frame.tint_mix > 0) c = toward(c, frame.tint, frame.tint_mix);
  return c;
}

SelectionPaint selection_paint(zevo_zovi::Color single, const std::optional<el::SelectionSets>& sets, bool active) {
  if (!sets) return {single, std::nullopt};
  const el::SelectionSet& set = active ? sets->active : sets->inactive;
  return {set.highlight, set.recolor ? std::optional(set.text) : std::nullopt};
}

Underline clause_underline(float text_x, float text_y, float zoom, float scale, float x0, float x1, float y1,
                           bool selected) {
  const float w = zoom * (x1 - x0);
  const float inset = w > 4 * scale ? scale : 0;
  const float thick = selected ? 2.0f : 1.0f;
  return {{text_x + zoom * x0 + inset, text_y + zoom * y1 - thick * scale, w - 2 * inset, thick * scale}};
}

Dots spelling_dots(float x, float w, float scale, float zoom) {
  Dots d;
  d.diameter = 3 * scale * zoom;
  d.pitch = 4 * scale * zoom;
  d.count = static_cast<std::size_t>(std::max(std::floor((w - d.diameter) / d.pitch), 0.0f)) + 1;
  d.first = x + (w - static_cast<float>(d.count - 1) * d.pitch - d.diameter) / 2;
  return d;
}

void image_frame_wake(std::optional<std::pair<double, double>>& wake, double next, double motion_clock,
                      double clock, double time_scale) {
  const double wall = clock + std::max(next - motion_clock, 0.0) / time_scale;
  if (!wake || wall < wake->first) wake = std::pair{wall, next};
}

float flight_out_alpha(double now, double start, float progress, bool reduced, bool same_height) {
  if (reduced) return 1 - static_cast<float>(std::clamp((now - start) / 0.15, 0.0, 1.0));
  const float p = std::clamp(progress, 0.0f, 1.0f);
  return same_height ? std::clamp(1 - p / 0.4f, 0.0f, 1.0f) : std::clamp(1 - 4 * p, 0.0f, 1.0f);
}

bool caret_hidden_by_flight(double now, double start, float progress, bool reduced, bool far) {
  return flight_out_alpha(now, start, progress, reduced, !far) > 0;
}

Blink caret_blink(double since, double now) {
  const double t = std::max(now - since, 0.0);
  const double phase = std::floor(t / CARET_BLINK);
  return {std::fmod(phase, 2.0) == 0, since + (phase + 1) * CARET_BLINK};
}

IconPlan plan_icon(const ContentFrame& f, float scale, float zr, float rotation) {
  const bool fitted = f.placement == 1;
  const float lw = f.layout_box[2] - f.layout_box[0], lh = f.layout_box[3] - f.layout_box[1];
  IconPlan p;
  p.layout_side = std::min(lw, lh);
  p.base = std::max(std::min(f.icon_size[0], f.icon_size[1]), 0.0f) * scale;
  const bool whole = std::fabs(p.base - std::round(p.base)) <= 1.0f / 512;
  p.crisp = whole ? crispness(f.zoom, fitted) : 0;
  const float drawn = std::min(f.box[2] - f.box[0], f.box[3] - f.box[1]);
  p.side = p.layout_side + (drawn - p.layout_side) * p.crisp;
  const float k = f.zoom / zr;
  const float raster =
      f.zoom_mode == 0 || fitted ? std::round(p.side / std::max(k, 0.0001f)) : std::round(zr * p.base);
  p.raster = static_cast<std::uint32_t>(std::max(raster, 1.0f));
  p.free_raster = p.raster;
  p.free_side = p.side;
  p.free_at = {(f.box[0] + f.box[2] - p.side) / 2, (f.box[1] + f.box[3] - p.side) / 2};
  p.snapped = std::fabs(f.zoom - 1) <= 1e-5f && f.gliding == 0 && rotation == 0 && f.zoom_mode == 0 && !fitted;
  if (p.snapped) {
    const float side = std::max(std::ceil(p.layout_side - 1.0f / 64), 1.0f);
    p.raster = static_cast<std::uint32_t>(side);
    p.side = side;
    const float size[2] = {lw, lh};
    for (int a = 0; a < 2; ++a) {
      // The layout box is before the inherited shift (scrolling, anchors): each snaps on its own.
      const float po = f.parent_origin[a], o = f.layout_box[a];
      p.at[a] = std::floor(po + 0.5f) + std::floor(o + (size[a] - p.layout_side) / 2 + 0.5f);
    }
  } else {
    const float s = p.side;
    p.at = {(f.box[0] + f.box[2] - s) / 2, (f.box[1] + f.box[3] - s) / 2};
  }
  return p;
}

render::instance::Instance icon_instance(float u, float row, std::uint32_t slot, float side, std::array<float, 2> at,
                                         float rotation, const std::array<float, 4>& color, const Rect4& clip,
                                         const Rect4& fade) {
  const float t = static_cast<float>(std::max(slot, 1u));
  const auto whole = [](float v) { return std::fabs(v - std::round(v)) <= 1.0f / 512; };
  const float page = std::floor(row / 2048);
  const float in_page = row - page * 2048;
  render::instance::Instance inst;
  if (rotation == 0 && whole(at[0]) && whole(at[1]) && std::fabs(side - t) < 1.0f / 512) {
    inst.rect = {std::round(at[0]), std::round(at[1]), t, t};
    inst.uv = {u, in_page, 0, 0};
  } else {
    const float r = side / t;
    inst.rect = {at[0] - r, at[1] - r, side + 2 * r, side + 2 * r};
    inst.uv = {u - 1, in_page - 1, t + 2, t + 2};
  }
  inst.fill = color;
  inst.params = {rotation, 2, page, 1};
  inst.clip = clip;
  inst.fade = render::instance::pack_fade(fade, clip, clip);
  return inst;
}

bool paint_inline_icon(std::vector<render::instance::Instance>& list, rivi_rodu::TextSystem* text, ContentState& state,
                       const rivi_rodu::icon::Icon& icon, const IconDraw& d) {
  if (!text || !(d.color[3] > 0.0005f)) return false;
  IconDraw at = d;
  at.raster = std::max(d.raster, 1u);
  at.rotation = 0;
  if (!d.reduced && text->icon_kind(icon) == rivi_rodu::icon::IconKind::Animated &&
      paint_animated_icon(list, text, state, icon, at))
    return true;
  const auto quad = text->icon_quad(icon, at.raster, d.at);
  if (!quad) return false;  // blank, or it could not be rasterized
  list.push_back(icon_instance(quad->uv[0], quad->uv[1], at.raster, d.side, d.at, 0, d.color, d.clip, d.fade));
  return true;
}

bool paint_animated_icon(std::vector<render::instance::Instance>& list, rivi_rodu::TextSystem* text,
                         ContentState& state, const rivi_rodu::icon::Icon& icon, const IconDraw& d) {
  if (!text || d.opacity <= 1.0f / 255 || d.alpha <= 1.0f / 255) return false;
  // The swapped-in icon, if any, is the one whose frames run.
  const auto handle = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&rivi_rodu::icon::resolve_swap(icon)));
  const double start = state.icon_clocks.try_emplace({d.node, handle}, d.now).first->second;
  if (!d.animating) {
    // The still frame draws now; frames to come bring the icon to life.
    if (text->icon_anim_live(icon, d.now, start)) state.icon_live = state.icon_frames = true;
    return false;
  }
  const auto frame = text->animated_icon_quad(icon, d.raster, d.at, d.mirrored, d.node, d.side, d.now, start);
  if (!frame) return false;
  using State = rivi_rodu::icon::anim::parse::SampleState;
  const bool running = frame->state.state != State::Settled;
  if (running) {
    state.icon_live = state.icon_frames = true;
    if (frame->state.state == State::Changing) {
      if (d.time_scale > 0) state.icon_owed = true;
    } else if (d.time_scale > 0 && (!state.icon_deadline || frame->state.wake < *state.icon_deadline)) {
      state.icon_deadline = frame->state.wake;
    }
  }
  const auto inst = icon_instance(frame->quad.uv[0], frame->quad.uv[1], d.raster, d.side, d.at, d.rotation, d.color,
                                  d.clip, d.fade);
  list.push_back(inst);
  if (running)
    state.icon_slots.push_back({handle, list.size() - 1, d.node, d.raster, d.reference, d.at, inst.rect, d.side,
                                d.rotation, static_cast<std::uint8_t>(d.mirrored)});
  return true;
}

}  // namespace veda::runtime::paint::content

namespace veda::runtime {

namespace {

using paint::content::ContentFrame;
using paint::content::Rect4;
using render::instance::Instance;

constexpr dovu_diradi::scene::PropId TEXT_COLOR = 66;
constexpr dovu_diradi::scene::PropId ICON_TURN = 88;
constexpr dovu_diradi::scene::PropId SHAPE_TRIM = 95;
constexpr zevo_zovi::Color SPELLING_RED{1.0f, 0.0437f, 0.0296f, 1.0f};

using paint::WordHash;

const el::visual::VisualCold* content_cold(const Node& n) {
  return n.visual.cold.present() ? &*n.visual.cold : nullptr;
}

// The largest line height of a text: its own, or 1.25 × the size, raised by larger spans.
float text_line_height(const el::text_spec::TextSpec& spec) {
  float h = spec.style.line_height > 0 ? spec.style.line_height : 1.25f * spec.style.size;
  for (const auto& sp : spec.spans)
    if (sp.size) h = std::max(h, 1.25f * *sp.size);
  return h;
}

float layout_width_of(const rivi_rodu::paragraphs::TextLayout& layout) {
  if (const auto* whole = layout.whole()) return *whole ? (*whole)->width() : 0.0f;
  const auto* flow = layout.paragraphs();
  return flow ? flow->width : 0.0f;
}

zevo_zovi::Color from_rgba(const std::array<float, 4>& c) { return {c[0], c[1], c[2], c[3]}; }

// A pill's background: the text's pill colour, else the rich style's accent at alpha 0.2.
rivi_rodu::layout::span::Rgba pill_fill_of(const el::text_spec::TextCold* tc) {
  if (tc && tc->pill_color) return {tc->pill_color->r, tc->pill_color->g, tc->pill_color->b, tc->pill_color->a};
  const dudo_veru::model::RichStyle fallback;
  const auto& rich = tc && tc->rich_style ? *tc->rich_style : fallback;
  return {rich.link_color.r, rich.link_color.g, rich.link_color.b, 0.2f};
}

bool visible_in(const std::array<float, 4>& r, const Rect4& clip) {
  return r[0] <= clip[2] && r[1] <= clip[3] && r[1] + r[3] >= clip[1] && r[0] + r[2] >= clip[0];
}

// How far a byte of a revealing text shows: none when the reveal gives the byte no time,
// else 0 before its time and an ease-out to 1 over the reveal's duration.
std::optional<float> reveal_factor(const motion::reveal_phase::Active* phase, std::uint32_t byte, double now) {
  if (!phase || phase->words.empty()) return std::nullopt;
  const auto& words = phase->words;
  const auto it =
      std::upper_bound(words.begin(), words.end(), byte, [](std::uint32_t b, const auto& wd) { return b < wd.offset; });
  if (it == words.begin()) return std::nullopt;
  const double t0 = std::prev(it)->start;
  if (phase->duration <= 0) return now < t0 ? 0.0f : 1.0f;
  const float p = std::clamp(static_cast<float>((now - t0) / phase->duration), 0.0f, 1.0f);
  return 1 - (1 - p) * (1 - p) * (1 - p);
}

// One text of one node, placed for this frame.
struct TextPlace {
  float s = 1, z = 1, zr = 1, k = 1;
  std::array<float, 2> origin{};  // the text origin (after alignment, scroll and glide removal)
  std::array<float, 2> shift{};   // the glyph offset of a gliding text
  float left = 0, right = 0, top = 0;  // content box
  Rect4 clip{};
  bool outlines = false;
  float lo = -std::numeric_limits<float>::infinity();
  float hi = std::numeric_limits<float>::infinity();
};

}  // namespace

void RuntimeCore::paint_content(std::size_t index, const ContentFrame& f,
                                const std::vector<paint::content::NodeRange>& selections,
                                const std::vector<paint::content::NodeRange>& marks, std::uint64_t& glyph_count) {
  namespace pc = paint::content;
  Node& n = tree.nodes.at(index);
  auto& cs = paint.content;
  const bool srgb = paint.encode != 0;
  const auto* vc = content_cold(n);
  // 1. Link states: the looks of links hovered, pressed or focused.
  const selection::links::LinkFx lfx = n.text && n.text->cold.present() && !n.text->cold->links.empty()
                                            ? link_fx(index, focus_ring_visible(index))
                                            : selection::links::LinkFx{};
  // 2. Content colour.
  std::optional<zevo_zovi::Color> base;
  if (vc && vc->icon) base = vc->icon_color;
  else if (n.text) base = n.text->color;
  if (base) *base = color(n.id, TEXT_COLOR, *base);
  // An animated value only while its track lives; else the element's own.
  const auto live = [&]<class T>(dovu_diradi::scene::PropId prop) -> std::optional<T> {
    const auto& store = scene.store();
    const auto track = store.find(n.id, prop);
    if (!track || !scene.slot(n.id) || !store.live(store.id_of(*track))) return std::nullopt;
    return store.get<T>(n.id, prop);
  };
  // 3. Grid.
  if (vc && vc->grid && text) {
    paint::grid::GridPaint g;
    g.grid = vc->grid.get();
    g.node = n.id;
    g.rtl = n.rtl != 0;
    g.box = f.box;
    g.layout_box = f.layout_box;
    g.clip = f.clip;
    g.fade = f.fade;
    g.scale = scale;
    g.alpha = f.opacity;
    g.srgb = srgb;
    paint.paint_grid(g, *text, images.get(), instances, glyph_count);
  }
  const bool resting = f.placement == 0 && f.zoom_mode == 0 && f.gliding == 0 && std::fabs(f.zoom - 1) <= 1e-5f;
  // 5. Shape.
  if (vc && vc->shape) {
    const zevo_zovi::shape::Shape& sh = *vc->shape;
    const float z = f.zoom;
    const float dw = f.box[2] - f.box[0], dh = f.box[3] - f.box[1];
    std::array<float, 2> at{f.box[0], f.box[1]};
    std::array<float, 2> per{scale * z, scale * z};
    if (sh.view && sh.view->first > 0 && sh.view->second > 0) {
      per = {dw / sh.view->first, dh / sh.view->second};
    } else if (resting) {
      for (int a = 0; a < 2; ++a) {
        const float p = f.parent_origin[a];
        at[a] = std::floor(p + 0.5f) + std::floor(f.layout_box[a] + 0.5f);
      }
    } else {
      at = {f.box[0] + (dw - (f.layout_box[2] - f.layout_box[0])) / 2,
            f.box[1] + (dh - (f.layout_box[3] - f.layout_box[1])) / 2};
    }
    std::optional<zevo_zovi::shape::Shape> part;
    if (const auto trim = live.operator()<dovu_diradi::value::Vec2>(SHAPE_TRIM))
      part = sh.trimmed(trim->x, trim->x + f.progress * (trim->y - trim->x));
    else if (!(f.progress >= 1))
      part = sh.drawn(f.progress);
    paint::shape::push_shape(instances, part ? *part : sh, at, per, scale * z, f.opacity, srgb, f.clip, f.fade);
  }
  // 6. Pixel image; one the atlas cannot place draws nothing.
  if (vc && vc->pixels && images) {
    const rizo_zozod::pixels::Pixels& px = *vc->pixels;
    const auto size = px.size();
    const auto mode = static_cast<rizo_zozod::place::FitMode>(std::min<std::uint8_t>(vc->image_fit, 2));
    const rizo_zozod::place::Box into{f.box[0], f.box[1], f.box[2] - f.box[0], f.box[3] - f.box[1]};
    const auto fit = rizo_zozod::fit_in(mode, vc->image_align, into, size.width, size.height,
                                        pc::crispness(f.zoom, f.placement == 1));
    if (const auto slot = images->place_at(px, {fit.rect.width, fit.rect.height}, animating, motion_clock)) {
      // A playing image sleeps until its next frame rather than asking for every frame.
      if (slot->next_frame && animating && time_scale > 0) {
        cs.image_frames = true;
        pc::image_frame_wake(next_wake, *slot->next_frame, motion_clock, clock, time_scale);
      }
      Rect4 radii = f.radii;
      if (mode != rizo_zozod::place::FitMode::Fill)
        for (float& r : radii) r = std::min(r, std::min(fit.rect.width, fit.rect.height) / 2);
      const float sw = static_cast<float>(slot->width), sh = static_cast<float>(slot->height);
      Instance i;
      i.rect = {fit.rect.x, fit.rect.y, fit.rect.width, fit.rect.height};
      i.radii = radii;
      i.fill = {0, 0, 0, f.opacity};
      i.params = {static_cast<float>(slot->page), 7, static_cast<float>(slot->format), 1};
      i.uv = {static_cast<float>(slot->x) + std::round(fit.uv[0] * sw), static_cast<float>(slot->y) + std::round(fit.uv[1] * sh),
              (fit.uv[2] - fit.uv[0]) * sw, (fit.uv[3] - fit.uv[1]) * sh};
      i.clip = f.clip;
      i.fade = render::instance::pack_fade(f.fade, f.clip, f.clip);
      if (f.opacity > 0.0005f) instances.push_back(i);
    }
  }
  // 7. Icon or text.
  if (vc && vc->icon) {
    if (!text || !base) return;
    const rivi_rodu::icon::Icon& icon = *vc->icon;
    bool zooming = false;
    const float zr = f.placement == 1 ? 1.0f : pc::raster_zoom(f, zooming);
    if (zooming) cs.zooming = true;
    float rotation = live.operator()<float>(ICON_TURN).value_or(0.0f);
    if ((f.spin_on & 1) != 0) rotation += f.spin;
    const auto plan = pc::plan_icon(f, scale, zr, rotation);
    const bool mirrored = vc->mirror_in_rtl && n.rtl != 0;
    const zevo_zovi::Color colour = pc::mix_color(*base, vc->group_color, f);
    const auto fill = paint::blend::premul(colour, srgb, f.opacity);
    if (!(fill[3] > 0.0005f)) return;
    const auto kind = text->icon_kind(icon);
    const auto emit = [&](const std::optional<rivi_rodu::atlas::GlyphQuad>& quad, std::uint32_t raster, float side,
                          std::array<float, 2> at) {
      if (!quad) return;  // an icon that cannot be rasterized draws nothing
      instances.push_back(pc::icon_instance(quad->uv[0], quad->uv[1], raster, side, at, rotation, fill, f.clip, f.fade));
    };
    const std::uint32_t raster = plan.snapped ? plan.raster : plan.free_raster;
    const float side = plan.snapped ? plan.side : plan.free_side;
    const auto at = plan.snapped ? plan.at : plan.free_at;
    if (kind == rivi_rodu::icon::IconKind::Animated && !reduced_motion && plan.free_side > 0.0001f) {
      pc::IconDraw d;
      d.node = n.id;
      d.raster = raster;
      d.at = at;
      d.side = side;
      d.reference = plan.snapped ? plan.layout_side : static_cast<float>(raster);
      d.rotation = rotation;
      d.mirrored = mirrored;
      d.animating = animating;
      d.now = motion_clock;
      d.time_scale = time_scale;
      d.opacity = f.opacity;
      d.alpha = colour.a;
      d.color = fill;
      d.clip = f.clip;
      d.fade = f.fade;
      if (pc::paint_animated_icon(instances, text.get(), cs, icon, d)) return;
      emit(text->icon_quad_sized(icon, raster, at, mirrored, side), raster, side, at);
      return;
    }
    if (kind != rivi_rodu::icon::IconKind::Color && plan.snapped && plan.layout_side > 0.0001f) {
      emit(text->icon_quad_sized(icon, plan.raster, plan.at, mirrored, plan.layout_side), plan.raster, plan.side,
           plan.at);
      return;
    }
    if (kind == rivi_rodu::icon::IconKind::Color && plan.free_side > 0.0001f && images) {
      // Its own colours as an image; one that fails to render falls back to a mask quad.
      if (const auto* px = text->color_icon(icon, plan.free_raster, colour, false)) {
        const float s2 = plan.free_side;
        if (const auto slot = images->place(*px, {s2, s2}, motion_clock)) {
          Instance i;
          i.rect = {plan.free_at[0], plan.free_at[1], s2, s2};
          i.fill = {0, 0, 0, f.opacity * colour.a};
          i.params = {static_cast<float>(slot->page), 7, static_cast<float>(slot->format), 1};
          i.uv = {static_cast<float>(slot->x), static_cast<float>(slot->y), static_cast<float>(slot->width),
                  static_cast<float>(slot->height)};
          i.clip = f.clip;
          i.fade = render::instance::pack_fade(f.fade, f.clip, f.clip);
          instances.push_back(i);
        }
        return;
      }
    }
    if (plan.free_side > 0.0001f)
      emit(text->icon_quad_facing(icon, plan.free_raster, plan.free_at, mirrored), plan.free_raster, plan.free_side,
           plan.free_at);
    return;
  }
  if (!n.text || !n.text_layout || !text || !base) return;
  const el::text_spec::TextSpec& spec = *n.text;
  const el::input::InputSpec* input = n.input ? &*n.input : nullptr;
  const dudo_veru::TextEdit* edit = input && input->edit ? &*input->edit : nullptr;
  const bool fitted = f.placement == 1;
  TextPlace t;
  t.s = scale;
  t.z = fitted ? 1.0f : f.zoom;
  t.zr = fitted ? 1.0f : pc::raster_zoom(f, cs.zooming);
  t.k = t.z / t.zr;
  t.clip = f.clip;
  const float s = t.s, z = t.z;
  // 4. Lazily shaped text: the band painting shows is shaped now.
  const float h = text_line_height(spec);
  const float margin = 2 / t.zr + s * 2 * h;
  // A. Placement.
  const float w = fitted ? f.width_scale : z;
  std::array<float, 2> origin{f.box[0], f.box[1]};
  float right_edge = f.box[2];
  if (fitted) {
    origin = {f.box[0] + f.offset[0] * s, f.box[1] + f.offset[1] * s};
    right_edge = f.box[0] + s * (w * (n.rect[2] - n.rect[0]) + f.offset[0]);
  }
  text->begin_text(n.id, f.zoom_mode != 0);
  t.outlines = text->outline_text != 0;
  if (t.outlines) cs.zooming = true;
  if (f.zoom_mode == 0 && std::fabs(z - 1) <= 1e-5f && !input) {
    origin[0] += f.glide[0];
    origin[1] += f.glide[1];
    right_edge += f.glide[0];
  }
  t.left = origin[0] + w * n.padding[0] * s;
  t.right = right_edge - w * n.padding[2] * s;
  t.top = origin[1] + w * n.padding[1] * s;
  if (const auto* flow = n.text_layout->paragraphs(); flow && !input) {
    if (text_fill::has_unshaped(*flow)) {
      float lo = -std::numeric_limits<float>::infinity(), hi = std::numeric_limits<float>::infinity();
      if (z > 0.0001f) {
        lo = (f.band_top - t.top) / z - margin;
        hi = (f.band_bottom - t.top) / z + margin;
      }
      if (text_fill::unshaped_near(*flow, {lo, hi}, 0)) {
        if (auto filled = text->fill_paragraphs(*flow, std::numeric_limits<std::uint64_t>::max(), 999'999'999, lo, hi,
                                                0)) {
          n.text_layout->v = rivi_rodu::paragraphs::TextLayout::Paragraphs{filled->first};
          if (text_fill::has_unshaped(*filled->first)) cs.pending_fill = true;
        }
      }
    }
  }
  const rivi_rodu::paragraphs::TextLayout& laid = *n.text_layout;
  const rivi_rodu::paragraphs::TextFlow flow = laid.flow();
  const float lw = layout_width_of(laid);
  const bool rtl = flow.flow().is_rtl();
  const float W = pc::align_width(lw, z);
  float tx = pc::aligned_x(spec.align, rtl, spec.wrap, t.left, t.right, W);
  float ty = t.top;
  if (f.gliding != 0 && !fitted && f.zoom_mode == 0) {
    const float fx = f.box[0] - std::round(f.box[0]), fy = f.box[1] - std::round(f.box[1]);
    tx -= fx;
    ty -= fy;
    t.shift = {std::fabs(fx) >= 1.0f / 64 ? fx : 0.0f, std::fabs(fy) >= 1.0f / 64 ? fy : 0.0f};
  }
  if (input && input->single_line && edit && laid.whole() && *laid.whole()) {
    const bool active = input->active || (keyboard.focus.focus.focused && keyboard.focus.focus.path &&
                                          *keyboard.focus.focus.path == n.path);
    const float scroll = commit::text_layout::single_line_scroll(cs.input_scroll, n.path, *edit, active,
                                                                 **laid.whole(), s, (t.right - t.left) / std::max(z, 0.0001f));
    tx -= scroll * z;
    if (z * lw > t.right - t.left) {
      t.clip[0] = std::max(t.clip[0], t.left);
      t.clip[2] = std::min(t.clip[2], t.right);
    }
  }
  t.origin = {tx, ty};
  const zevo_zovi::Color straight = pc::mix_color(*base, vc ? vc->group_color : std::nullopt, f);
  const auto text_color = paint::blend::premul(straight, srgb, f.opacity);
  // C. Visible band.
  if (z > 0.0001f) {
    t.lo = (f.band_top - ty) / z - margin;
    t.hi = (f.band_bottom - ty) / z + margin;
  }
  if (const auto* p = laid.paragraphs(); p && text_fill::has_unshaped(*p)) cs.lazy_bands[n.id] = {t.lo, t.hi};
  // B. Block decorations.
  const auto* tc = spec.cold.present() ? &*spec.cold : nullptr;
  if (tc && std::any_of(tc->blocks.begin(), tc->blocks.end(), [](const auto& b) { return b.kind != 0; })) {
    const auto style = commit::text_layout::layout_style(spec);
    paint::helpers::BlockText bt;
    bt.flow = &flow;
    bt.blocks = tc->blocks;
    bt.rich = tc->rich_style ? &*tc->rich_style : nullptr;
    bt.style = &style;
    bt.font_size = spec.style.size;
    bt.line_height = spec.style.line_height;
    bt.layout_width = lw;
    bt.origin = {tx, ty};
    bt.shift = t.shift;
    bt.left = t.left - t.shift[0];
    bt.right = t.right - t.shift[0];
    bt.scale = s;
    bt.zoom = z;
    bt.raster_zoom = t.zr;
    bt.opacity = f.opacity;
    bt.text_color = {straight.r, straight.g, straight.b, straight.a};
    bt.srgb = srgb;
    bt.clip = t.clip;
    bt.fade = f.fade;
    paint::helpers::emit_block_decorations(instances, text.get(), images.get(), cs.glyph_scratch, bt);
  }
  // Pieces of the band, with their visible byte range.
  // The pieces of the band, walked afresh each time rather than kept in a list.
  const auto each_piece = [&](auto&& fn) {
    auto it = flow.pieces_in(t.lo, t.hi);
    while (auto p = it.next()) fn(*p);
  };
  std::size_t band_a = std::numeric_limits<std::size_t>::max(), band_b = 0;
  each_piece([&](const rivi_rodu::paragraphs::Piece& p) {
    band_a = std::min(band_a, p.start);
    band_b = std::max(band_b, p.whole ? spec.text.size() : p.end);
  });
  if (band_a > band_b) band_a = band_b = 0;
  band_b = std::min(band_b, spec.text.size());
  // Flights: a text in flight to this node is drawn by the flight; one leaving it hides the
  // input's overlays while its old text still shows.
  bool landing = false, in_flight = false;
  for (const auto& fl : motion.text_flights) {
    if (!n.named(fl.name)) continue;
    landing = true;
    const float p = fl.progress.sample(motion_clock);
    const bool same = std::fabs((fl.source[3] - fl.source[1]) - (fl.current[3] - fl.current[1])) <= 2;
    if (!in_flight && pc::flight_out_alpha(motion_clock, fl.start, p, reduced_motion, same) > 0) in_flight = true;
  }
  const auto fade = f.fade;
  const auto kind0 = [&](const Rect4& rect, float radius, const std::array<float, 4>& fill) {
    if (!(fill[3] > 0.0005f)) return;
    Instance i;
    i.rect = rect;
    i.radii = {radius, radius, radius, radius};
    i.fill = fill;
    i.params = {0, 0, 0, 1};
    i.clip = t.clip;
    i.fade = render::instance::pack_fade(fade, t.clip, t.clip);
    instances.push_back(i);
  };
  // Selected glyphs a selection recolours: the shown bytes and their colour.
  struct Recolor {
    std::uint64_t a = 0, b = 0;
    zevo_zovi::Color color;
  };
  std::optional<Recolor> recolor;
  // Input overlays, before the decorations.
  bool caret_stays = false;
  const bool editable = edit != nullptr;
  if (editable && !in_flight) {
    const auto [sel_a, sel_b] = edit->range();
    const bool composing = edit->is_composing();
    // The field's own selection; a non-empty one hides the caret either way.
    const auto look = pc::selection_paint(input->selection_color, input->selection_sets, active_appearance);
    if (!composing && sel_a != sel_b) {
      const auto [da, db] = edit->display_selection_range(std::min(sel_a, sel_b), std::max(sel_a, sel_b));
      if (look.glyphs) recolor = Recolor{da, db, *look.glyphs};
    }
    if (!composing && sel_a != sel_b && look.highlight.a > 0) {
      selection::selectable::HighlightFrame hf;
      hf.origin = {tx, ty};
      hf.clip = t.clip;
      hf.fade = fade;
      hf.zoom = z;
      hf.scale = s;
      hf.fill = paint::blend::premul(look.highlight, srgb, f.opacity);
      const auto [da, db] = edit->display_selection_range(std::min(sel_a, sel_b), std::max(sel_a, sel_b));
      selection::selectable::push_field_selection(instances, flow, da, db, hf);
    }
    if (composing) {
      for (const auto& clause : edit->preedit_clauses()) {
        const std::size_t a = sel_a + clause.range.first, b = sel_a + clause.range.second;
        for (const auto& [r, baseline] : flow.range_boxes(a, b, false)) {
          (void)baseline;
          const auto u = pc::clause_underline(tx, ty, z, s, static_cast<float>(r.x0), static_cast<float>(r.x1),
                                              static_cast<float>(r.y1), clause.target);
          kind0(u.rect, 0, text_color);
        }
      }
    }
    caret_stays = sel_a == sel_b || composing;
  }
  if (input && !in_flight && !(input->secure || spec.secure) && !(edit && edit->is_composing())) {
    if (const auto it = cs.misspelled.find(n.path); it != cs.misspelled.end()) {
      const auto red = paint::blend::premul(SPELLING_RED, srgb, f.opacity);
      for (const auto& [ra, rb] : it->second) {
        const std::size_t a = std::min<std::size_t>(ra, spec.text.size()), b = std::min<std::size_t>(rb, spec.text.size());
        if (a >= b || b < band_a || a > band_b) continue;
        for (const auto& [r, baseline] : flow.range_boxes(a, b, false)) {
          const float x = tx + z * static_cast<float>(r.x0), wd = z * static_cast<float>(r.x1 - r.x0);
          const auto dots = pc::spelling_dots(x, wd, s, z);
          paint::helpers::push_spelling_marker(instances, dots.first, ty + (baseline + s) * z, dots.diameter,
                                               dots.pitch, 0, dots.count - 1, red, t.clip, fade);
        }
      }
    }
  }
  // F. Placeholder of an empty input.
  const bool placeholder = input && spec.text.empty() && !(edit && edit->is_composing()) && !in_flight &&
                           !input->placeholder.empty();
  const auto* reveal_phase = [&]() -> const motion::reveal_phase::Active* {
    const auto it = motion.reveals.find(n.id);
    return it == motion.reveals.end() ? nullptr : std::get_if<motion::reveal_phase::Active>(&it->second);
  }();
  // Decorations: pill backgrounds, underlines, span boxes, highlights, strikes.
  auto& decos = cs.decos;
  decos.clear();
  // An elided text was laid out with its ranges moved past the ellipsis; paint reads them so.
  namespace tl = commit::text_layout;
  std::vector<rivi_rodu::layout::span::Span> elided_spans;
  std::span<const rivi_rodu::layout::span::Span> all_spans = spec.spans;
  if (n.elision) {
    elided_spans = tl::Elision::spans(*n.elision, spec.spans);
    all_spans = elided_spans;
  }
  if (!placeholder) {
    // Decorations of a paragraph of a flow carry paragraph bytes; the reveal reads source bytes.
    const auto to_source = [&](const rivi_rodu::paragraphs::Piece& p, std::size_t from) {
      if (p.whole) return;
      for (std::size_t i = from; i < decos.size(); ++i)
        if (decos[i].last != 0) decos[i].last = static_cast<std::uint32_t>(p.content(decos[i].last));
    };
    const rivi_rodu::layout::span::Rgba pill_fill = pill_fill_of(tc);
    auto& chips = cs.chip_scratch;
    chips.clear();
    auto& parts = cs.pill_parts;
    parts.clear();
    std::vector<rivi_rodu::layout::decorations::RingRequest> rings;
    if (tc && !tc->rings.empty()) {
      const auto mapped = n.elision ? tl::Elision::rings(*n.elision, tc->rings) : tc->rings;
      for (const auto& r : mapped) rings.push_back({r.color, r.start, r.end, r.width});
    }
    each_piece([&](const rivi_rodu::paragraphs::Piece& p) {
      if (!p.layout) return;
      const auto spans = p.spans(all_spans);
      const std::size_t first = decos.size();
      if (tc && !tc->pills.empty()) {
        const auto pills = p.pills(tc->pills);
        if (!pills.view().empty()) {
          rivi_rodu::layout::pill_chips::pill_chips(*p.layout, pills.view(), {tx, ty + p.top}, pill_fill,
                                                    spec.style.size, s, decos, chips);
          // Chips with content of their own: where that content goes, with the chip's icon.
          const std::size_t before = cs.bare_scratch.size();
          rivi_rodu::layout::pill_chips::bare_icons(*p.layout, pills.view(), {tx, ty + p.top}, s, cs.bare_scratch);
          for (std::size_t b = before; b < cs.bare_scratch.size(); ++b) {
            const auto& bare = cs.bare_scratch[b];
            const auto& chip = pills.view()[bare.chip];
            if (chip.lead != 0 || chip.image)
              parts.push_back({chip.lead, chip.lead_style, bare.x, bare.y, bare.width, bare.height, chip.image});
          }
          cs.bare_scratch.resize(before);
        }
      }
      text->decorations_with_rings(*p.layout, spans.view(), rings, {tx, ty + p.top}, 0, s, decos);
      to_source(p, first);
    });
    if (tc && !tc->highlights.empty()) {
      if (n.elision) {
        const auto hl = tl::Elision::highlights(*n.elision, tc->highlights);
        const auto len = tl::Elision::map(*n.elision, {static_cast<std::uint32_t>(spec.text.size()),
                                                       static_cast<std::uint32_t>(spec.text.size())}).end;
        text->highlight_decorations_flow(flow, hl, len, {tx, ty}, s, t.lo, t.hi, decos);
      } else {
        text->highlight_decorations_flow(flow, tc->highlights, spec.text.size(), {tx, ty}, s, t.lo, t.hi, decos);
      }
    }
    if (tc && !tc->strikes.empty()) {
      std::vector<rivi_rodu::paragraphs::Piece::Strike> all;
      all.reserve(tc->strikes.size());
      const auto struck = n.elision ? tl::Elision::strikes(*n.elision, tc->strikes) : tc->strikes;
      for (const auto& [a, b] : struck) all.push_back({a, b, std::nullopt});
      each_piece([&](const rivi_rodu::paragraphs::Piece& p) {
        if (!p.layout) return;
        const auto strikes = p.strikes(all);
        if (strikes.empty()) return;
        const auto spans = p.spans(all_spans);
        const std::size_t first = decos.size();
        text->strike_decorations(*p.layout, spans.view(), strikes, {straight.r, straight.g, straight.b, straight.a},
                                 {tx, ty + p.top}, s, decos);
        to_source(p, first);
      });
    }
    if (!lfx.empty())
      each_piece([&](const rivi_rodu::paragraphs::Piece& p) {
        if (!p.layout) return;
        const std::size_t first = decos.size();
        lfx.decos_piece(p, static_cast<std::uint32_t>(spec.text.size()), {tx, ty + p.top}, decos, s);
        to_source(p, first);
      });
  }
  if (!decos.empty()) {
    const bool sort = tc && (!tc->rings.empty() || std::any_of(tc->highlights.begin(), tc->highlights.end(),
                                                                [](const auto& hl) { return hl.fill[3] > 0; }));
    if (sort)
      std::stable_sort(decos.begin(), decos.end(), [](const auto& a, const auto& b) {
        const auto key = [](const rivi_rodu::layout::decorations::PaintedDeco& d) {
          return d.radius == 0 ? 2 : (d.ring ? 1 : 0);
        };
        return key(a) < key(b);
      });
    for (auto d : decos) {
      // Emitted at zoom 1 from the text origin: scaled about it, then the glide offset.
      if (z != 1) {
        d.x = tx + (d.x - tx) * z;
        d.y = ty + (d.y - ty) * z;
        d.width *= z;
        d.height *= z;
        d.radius *= z;
        if (d.ring) d.ring->width *= z;
      }
      d.x += t.shift[0];
      d.y += t.shift[1];
      // A bordered decoration appears with the text it rings.
      const float reveal = d.ring ? reveal_factor(reveal_phase, d.last, motion_clock).value_or(1.0f) : 1.0f;
      const float a = f.opacity * reveal;
      Instance i;
      i.rect = {d.x, d.y, d.width, d.height};
      i.radii = {d.radius, d.radius, d.radius, d.radius};
      i.fill = paint::blend::premul(from_rgba(d.color), srgb, a);
      if (d.ring) {
        i.border = paint::blend::premul(from_rgba(d.ring->color), srgb, a);
        i.params = {d.ring->width, 0, 0, a};
      } else {
        i.params = {0, 0, 0, 1};
      }
      i.clip = t.clip;
      i.fade = render::instance::pack_fade(fade, t.clip, t.clip);
      if (i.fill[3] > 0.0005f || i.border[3] > 0.0005f) instances.push_back(i);
    }
  }
  // Pill chip icons, then the icons of chips with content of their own, in the text's zoom.
  if (!placeholder && (!cs.chip_scratch.empty() || !cs.pill_parts.empty())) {
    // Emit space (zoom 1 from the text origin) onto the frame: scaled about it, then the glide.
    const auto mapped = [&](float x, float y) -> std::array<float, 2> {
      return {tx + (x - tx) * z + t.shift[0], ty + (y - ty) * z + t.shift[1]};
    };
    const auto chip_icon = [&](std::uint64_t lead, const rivi_rodu::layout::span::LeadStyle& style,
                               std::array<float, 2> at, float size) {
      // A chip's lead handle is the address of its icon record.
      const auto* icon = reinterpret_cast<const rivi_rodu::icon::Icon*>(static_cast<std::uintptr_t>(lead));
      const zevo_zovi::Color c = (style.value & 1) != 0 ? style.color : straight;
      const auto raster = static_cast<std::uint32_t>(std::max(std::round(t.zr * size), 1.0f));
      pc::IconDraw d;
      d.node = n.id;
      d.raster = raster;
      d.at = at;
      d.side = z * size;
      d.reference = static_cast<float>(raster);
      d.animating = animating;
      d.reduced = reduced_motion;
      d.now = motion_clock;
      d.time_scale = time_scale;
      d.opacity = f.opacity;
      d.alpha = c.a;
      d.color = paint::blend::premul(c, srgb, f.opacity);
      d.clip = t.clip;
      d.fade = fade;
      pc::paint_inline_icon(instances, text.get(), cs, *icon, d);
    };
    for (const auto& ch : cs.chip_scratch)
      if (ch.lead != 0) chip_icon(ch.lead, ch.style, mapped(ch.x, ch.y), static_cast<float>(ch.size));
    for (const auto& part : cs.pill_parts) {
      // A chip's picture, fitted and centred in its place; one without pixels shows the icon.
      const auto at = mapped(part.x, part.y);
      Rect4 r{at[0], at[1], part.width * z, part.height * z};
      const auto* pic = part.image ? &*part.image : nullptr;
      if (pic && pic->padded && pic->padding > 0) {
        const float p = pic->padding * z * s;
        r = {r[0] - p, r[1] - p, r[2] + 2 * p, r[3] + 2 * p};
      }
      if (pic && pic->pixels && images) {
        const auto size = pic->pixels->size();
        if (size.width > 0 && size.height > 0) {
          const float iw = static_cast<float>(size.width), ih = static_cast<float>(size.height);
          const float fit = std::min(r[2] / iw, r[3] / ih);
          const float dw = fit * iw, dh = fit * ih;
          if (const auto slot = images->place(*pic->pixels, {dw, dh}, motion_clock)) {
            const float radius = std::min(pic->radius * s * z, std::min(dw, dh) / 2);
            Instance i;
            i.rect = {r[0] + (r[2] - dw) / 2, r[1] + (r[3] - dh) / 2, dw, dh};
            i.radii = {radius, radius, radius, radius};
            i.fill = {0, 0, 0, f.opacity};
            i.params = {static_cast<float>(slot->page), 7, 0, 1};
            i.uv = {static_cast<float>(slot->x), static_cast<float>(slot->y), static_cast<float>(slot->width),
                    static_cast<float>(slot->height)};
            i.clip = t.clip;
            i.fade = render::instance::pack_fade(fade, t.clip, t.clip);
            if (f.opacity > 0.0005f) instances.push_back(i);
          }
          continue;
        }
      }
      if (part.lead != 0) chip_icon(part.lead, part.style, {r[0], r[1]}, part.width);
    }
  }
  // Selectable text: its marks, then its part of the selection.
  {
    selection::selectable::HighlightFrame hf;
    hf.origin = {tx, ty};
    hf.clip = t.clip;
    hf.fade = fade;
    hf.zoom = z;
    hf.scale = s;
    const std::optional<std::pair<std::uint64_t, std::uint64_t>> cut =
        n.elision ? std::optional(std::pair<std::uint64_t, std::uint64_t>{n.elision->keep_end, n.elision->resume})
                  : std::nullopt;
    // Without a look of its own, a selection is the text's colour, faint, and a mark fainter.
    const auto& sets = tc ? tc->selection_sets : std::optional<el::SelectionSets>{};
    const auto look = pc::selection_paint({straight.r, straight.g, straight.b, 0.25f}, sets, active_appearance);
    for (const auto& m : marks)
      if (m.node == index) {
        hf.fill = paint::blend::premul(sets ? sets->active.highlight
                                            : zevo_zovi::Color{straight.r, straight.g, straight.b, 0.18f},
                                       srgb, f.opacity);
        selection::text_marks::push_mark(instances, flow, spec.text, m.start, m.end, cut, hf);
      }
    if (!input)
      for (const auto& r : selections)
        if (r.node == index) {
          hf.fill = paint::blend::premul(look.highlight, srgb, f.opacity);
          std::uint64_t a = r.start, b = r.end;
          if (n.elision) {  // source positions onto the shown text
            const std::uint64_t cs0 = n.elision->keep_end, ce = n.elision->resume;
            a = a <= cs0 ? a : a < ce ? cs0 : a + cs0 - ce + 3;
            b = b <= cs0 ? b : b < ce ? cs0 + 3 : b + cs0 - ce + 3;
          }
          if (look.glyphs && !recolor) recolor = Recolor{a, b, *look.glyphs};
          if (hf.fill[3] > 0.0005f) selection::selectable::push_selection(instances, flow, a, b, hf);
        }
  }
  // Highlights that recolour the glyphs they cover, on the shown text; the last one wins.
  std::vector<rivi_rodu::layout::span::TextHighlight> tints;
  if (tc && std::any_of(tc->highlights.begin(), tc->highlights.end(), [](const auto& h) { return h.text_color; })) {
    for (auto& h : n.elision ? tl::Elision::highlights(*n.elision, tc->highlights) : tc->highlights)
      if (h.text_color) tints.push_back(h);
  }
  // D. Glyphs.
  const bool secure = spec.secure || (input && input->secure);
  const auto draw_quads = [&](std::array<float, 2> at, std::span<const rivi_rodu::layout::span::Span> spans,
                              bool recording, paint::grid::DrawnRow* row, const rivi_rodu::paragraphs::Piece* piece) {
    for (const auto& q : cs.glyph_scratch) {
      std::array<float, 4> r = q.rect;
      if (t.k != 1) r = {at[0] + t.k * (r[0] - at[0]), at[1] + t.k * (r[1] - at[1]), r[2] * t.k, r[3] * t.k};
      const bool seen = visible_in(r, t.clip);
      auto* slid =
          paint.slide_walk.open ? paint::walk::slide_glyph(paint, {r[0], r[1], r[0] + r[2], r[1] + r[3]}, seen) : nullptr;
      if (!seen) continue;
      zevo_zovi::Color c = straight;
      if (q.ink > 0 && q.ink <= spans.size() && spans[q.ink - 1].color) c = from_rgba(*spans[q.ink - 1].color);
      // A paragraph of a flow numbers its bytes from its own start.
      const std::uint64_t byte = piece && !piece->whole ? piece->content(q.byte) : q.byte;
      if (recolor && recolor->a <= byte && byte < recolor->b) c = recolor->color;
      for (auto h = tints.rbegin(); h != tints.rend(); ++h)
        if (h->range.start <= byte && byte < h->range.end) {
          c = from_rgba(*h->text_color);
          break;
        }
      if (!lfx.empty())
        if (const auto lc = lfx.color_at(byte)) c = from_rgba(*lc);
      if (const auto a = reveal_factor(reveal_phase, static_cast<std::uint32_t>(byte), motion_clock)) {
        if (*a <= 0) continue;
        c = {c.r, c.g, c.b, c.a * *a};
      }
      auto inst = paint::helpers::glyph_or_image(q, *text, images.get(), paint::blend::premul(c, srgb, f.opacity),
                                                 t.clip, fade, motion_clock);
      if (!inst) continue;
      if (t.k != 1) *inst = paint::helpers::zoom_glyph(*inst, at, at, t.k);
      instances.push_back(*inst);
      ++glyph_count;
      if (slid && inst->kind() == render::instance::Kind::Glyph) slid->drawn = true;
      if (recording && row) {
        ++row->glyphs;
        if (inst->kind() == render::instance::Kind::Glyph && q.kind == 0 && q.image == 0) {
          const auto page = static_cast<std::uint32_t>(inst->params[2]);
          const std::uint64_t area = static_cast<std::uint64_t>(std::lround(q.rect[2] * q.rect[3])) *
                                     (q.slot_kind != 0 ? 3u : 1u);
          auto pit = std::find_if(row->pages.begin(), row->pages.end(), [&](const auto& e) { return e.first == page; });
          if (pit == row->pages.end()) row->pages.emplace_back(page, area);
          else pit->second += area;
        }
      }
    }
  };
  text->origin_offset = t.shift;
  const bool cacheable_text = laid.whole() && !t.outlines && !secure;
  // Recoloured glyphs are never served from the band cache.
  const bool recolours = !lfx.empty() || recolor.has_value() || !tints.empty();
  // Glyphs carry their bytes only when something reads them: a recolour or a reveal.
  const bool bytes = recolours || reveal_phase != nullptr;
  // A reveal changes with time, so its glyphs never come from the band cache.
  const bool plain = f.zoom_mode == 0 && t.shift == std::array<float, 2>{} && !t.outlines && !bytes;
  if (placeholder) {
    auto pstyle = commit::text_layout::layout_style(spec);
    const float bound = input->single_line ? std::numeric_limits<float>::infinity()
                                           : std::max(t.right - t.left, 1.0f) / std::max(z, 0.0001f);
    const auto opts = rivi_rodu::layout::rich::RichLayoutOptions::make(input->single_line, spec.direction == 1 ? 1 : 0,
                                                                       spec.align);
    const auto laid_ph = text->layout_rich_with(input->placeholder, {}, pstyle, input->single_line ? 0 : 1, opts, s,
                                                bound);
    if (laid_ph) {
      float px = tx;
      if (laid_ph->lines().empty() == false && rtl && input->single_line) px -= pc::align_width(laid_ph->width(), z);
      if (input->single_line && (px < t.left || px + z * laid_ph->width() > t.right)) {
        t.clip[0] = std::max(t.clip[0], t.left);
        t.clip[2] = std::min(t.clip[2], t.right);
      }
      const std::array<float, 2> at{px, ty};
      cs.glyph_scratch.clear();
      const auto& ph = input->placeholder_color;
      text->set_glyph_inks({ph.r, ph.g, ph.b}, {});
      text->glyphs_for_layout_scaled(*laid_ph, at, false, cs.glyph_scratch, t.zr);
      const std::size_t before = instances.size();
      draw_quads(at, {}, false, nullptr, nullptr);
      for (std::size_t i = before; i < instances.size(); ++i) {
        if (instances[i].kind() != render::instance::Kind::Glyph) continue;
        instances[i].fill = paint::blend::premul(ph, srgb, f.opacity);
        instances[i].params[3] = text->coverage_exponent(instances[i].fill);
      }
    }
  } else {
    each_piece([&](const rivi_rodu::paragraphs::Piece& p) {
      if (!p.layout) return;
      const auto spans_b = p.spans(all_spans);
      const auto spans = spans_b.view();
      const std::array<float, 2> at{tx, ty + z * p.top};
      // E. Band glyph cache.
      std::optional<std::uint64_t> id;
      // A slide records every glyph, so its text is drawn afresh.
      if (plain && cacheable_text && !landing && !paint.slide_walk.open && p.slot && *p.slot)
        id = text->layout_id(*p.slot);
      std::uint64_t key = 0;
      paint::grid::DrawnRow* row = nullptr;
      if (id) {
        WordHash wh;
        wh.add(*id);
        for (float v : at) wh.add(v);
        for (float v : t.clip) wh.add(v);
        for (float v : fade) wh.add(v);
        wh.add(f.band_top);
        wh.add(f.band_bottom);
        wh.add(z);
        wh.add(t.zr);
        wh.add(s);
        wh.add(text->emit_key());
        for (float v : text_color) wh.add(v);
        wh.add(std::uint64_t{srgb});
        wh.add(std::uint64_t{spans.size()});
        for (const auto& sp : spans) {
          wh.add((std::uint64_t{sp.range.start} << 32) | sp.range.end);
          if (sp.color)
            for (float v : *sp.color) wh.add(v);
        }
        key = wh.h;
        auto& entry = cs.bands[{n.id, *id}];
        if (entry.key == key && entry.frame != 0) {
          instances.insert(instances.end(), entry.instances.begin(), entry.instances.end());
          for (const auto& [page, area] : entry.pages) text->atlas.touch_page(page, area);
          glyph_count += entry.glyphs;
          entry.frame = paint.frame;
          return;
        }
        row = &entry;
        row->instances.clear();
        row->pages.clear();
        row->glyphs = 0;
      }
      text->set_glyph_inks({straight.r, straight.g, straight.b}, spans);
      cs.glyph_scratch.clear();
      const float band_lo = t.lo - p.top, band_hi = t.hi - p.top;
      // The clip across, as the quads stand before zooming; a slide records every glyph.
      float x_lo = -std::numeric_limits<float>::infinity(), x_hi = std::numeric_limits<float>::infinity();
      if (!paint.slide_walk.open && t.k > 0) {
        x_lo = at[0] + (t.clip[0] - at[0]) / t.k;
        x_hi = at[0] + (t.clip[2] - at[0]) / t.k;
      }
      if (cacheable_text && p.slot && *p.slot)
        text->glyphs_in_band_cached(*p.slot, at, bytes, cs.glyph_scratch, t.zr, band_lo, band_hi, x_lo, x_hi);
      else
        text->glyphs_in_band(*p.layout, at, bytes, cs.glyph_scratch, t.zr, band_lo, band_hi, x_lo, x_hi);
      if (t.outlines && laid.whole() && !secure) {
        // Masks for when the text stops moving.
        const auto flag = text->outline_text;
        text->outline_text = 0;
        cs.warm_scratch.clear();
        if (p.slot && *p.slot)
          text->glyphs_in_band_cached(*p.slot, at, false, cs.warm_scratch, t.zr, band_lo, band_hi, x_lo, x_hi);
        text->outline_text = flag;
      }
      if (landing) return;  // the flight draws this text
      const std::size_t before = instances.size();
      draw_quads(at, spans, row != nullptr, row, &p);
      if (row) {
        row->instances.assign(instances.begin() + static_cast<std::ptrdiff_t>(before), instances.end());
        row->key = key;
        row->frame = paint.frame;
      }
    });
  }
  text->origin_offset = {};
  // 9. The caret.
  if ((f.caret_on & 1) != 0 && caret_stays && input)
    kind0(f.caret, 0, paint::blend::premul(input->caret_color, srgb, f.opacity));
  text->outline_text = 0;
}

std::optional<RuntimeCore::TextClip> RuntimeCore::text_clip(std::size_t index, const std::array<float, 8>& fb,
                                                            const std::array<float, 4>& outer, float z) const {
  const Node& n = tree.nodes.at(index);
  if (!n.text || !n.text_layout) return std::nullopt;
  const auto* whole = n.text_layout->whole();
  if (!whole || !*whole) return std::nullopt;
  if (!n.text->fade_truncate && !n.elision) return std::nullopt;
  const float s = scale;
  const std::array<float, 4> pad{n.padding[0] * z * s, n.padding[1] * z * s, n.padding[2] * z * s,
                                 n.padding[3] * z * s};
  std::array<float, 4> box{fb[0] + pad[0], fb[1] + pad[1], fb[2] - pad[2], fb[3] - pad[3]};
  const float inner = (fb[6] - fb[4]) - pad[0] - pad[2];
  const float width = (*whole)->width();
  const float room = std::max((n.rect[2] - n.rect[0]) - n.padding[0] - n.padding[2], 0.0f) * s;
  const bool overflows = width > room + 0.5f;
  TextClip out;
  if (overflows && z * width > std::max(box[2] - box[0], inner) + z / 2) {
    out.overflow = true;
  } else {
    const float need = std::max(inner, z * width);
    const bool rtl = n.text_layout->flow().flow().is_rtl();
    if (rtl) box[0] = std::min(box[0], box[2] - need);
    else box[2] = std::max(box[2], box[0] + need);
  }
  out.box = box;
  out.clip = {std::max(box[0], outer[0]), std::max(box[1], outer[1]), std::min(box[2], outer[2]),
              std::min(box[3], outer[3])};
  return out;
}

}  // namespace veda::runtime

namespace veda::runtime::paint::text_flights {

bool draw_text_flights(RuntimeCore& core) {
  auto& flights = core.motion.text_flights;
  if (flights.empty()) return false;
  ++core.paint.list_generation;  // the glyphs in flight go over the paint's list
  const auto& nodes = core.tree.nodes;
  const float s = std::max(core.scale, 1e-3f);
  const double now = core.motion_clock;
  const bool reduced = core.reduced_motion;
  const bool srgb = core.paint.encode != 0;
  std::vector<std::size_t> gone;
  for (std::size_t i = 0; i < flights.size(); ++i) {
    auto& fl = flights[i];
    std::optional<std::size_t> at;
    for (std::size_t j = 0; j < nodes.size() && !at; ++j)
      if (nodes[j].key && flight::selects(fl.name, nodes[j].path, std::string_view(*nodes[j].key))) at = j;
    const Node* n = at ? &nodes[*at] : nullptr;
    if (!n || core.subtree_exiting(*at) || !n->text || !n->text_layout) {
      gone.push_back(i);
      continue;
    }
    const Box layout_box{n->rect[0], n->rect[1], n->rect[2] - n->rect[0], n->rect[3] - n->rect[1]};
    const Box to = commit::text_layout::text_extent(*n, *n->text, *n->text_layout, layout_box, s).first;
    const float p = reduced ? 1.0f : std::clamp(fl.progress.sample(now), 0.0f, 1.0f);
    const float t = static_cast<float>(std::clamp((now - fl.start) / 0.15, 0.0, 1.0));
    Box cur{};
    for (int a = 0; a < 4; ++a) cur[a] = fl.source[a] + (to[a] - fl.source[a]) * p;
    cur = place_box(cur, to, s);
    fl.current = cur;
    // A flight keeps no end time: it lands when its progress arrives.
    const bool landed = reduced ? t >= 0.99999997f : p >= 1;
    const auto fade = fades(p, t, reduced, std::fabs(to[3] - fl.source[3]) <= 2);
    const auto clip = reduced ? std::array<float, 4>{0, 0, core.viewport[0], core.viewport[1]}
                              : flight_clip(fl.source_clip, fl.source, cur, p, core.viewport[0], core.viewport[1]);
    if (fade.out > 0)
      for (const auto& g : fl.glyphs)
        core.instances.push_back(flight::transformed(g, fl.source, reduced ? fl.source : cur, clip, {}, s, fade.out));
    if (fade.in > 0 && core.text) {
      auto& text = *core.text;
      const zevo_zovi::Color c = core.color(n->id, 66, n->text->color);
      text.set_glyph_inks({c.r, c.g, c.b}, {});
      auto& scratch = core.paint.content.glyph_scratch;
      scratch.clear();
      const std::array<float, 2> origin{(n->rect[0] + n->padding[0]) * s, (n->rect[1] + n->padding[1]) * s};
      // Every shaped piece of the new text: one paragraph, or each of a flow's.
      const rivi_rodu::paragraphs::TextFlow flow = n->text_layout->flow();
      auto pieces = flow.pieces_in(-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity());
      while (auto p = pieces.next())
        if (p->layout) text.glyphs_for_layout_scaled(*p->layout, {origin[0], origin[1] + p->top}, false, scratch, 1);
      const auto fill = blend::premul(c, srgb, 1);
      for (const auto& q : scratch)
        if (auto inst = helpers::glyph_or_image(q, text, core.images.get(), fill, render::instance::UNBOUNDED, {}, now))
          core.instances.push_back(flight::transformed(*inst, to, reduced ? to : cur, clip, {}, s, fade.in));
    }
    if (landed) gone.push_back(i);
  }
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) flights.erase(flights.begin() + static_cast<std::ptrdiff_t>(*it));
  return !flights.empty();
}

}  // namespace veda::runtime::paint::text_flights
