#include <rivi_rodu/atlas/glyph_emit.hpp>
#include <rivi_rodu/outline/fill.hpp>
#include <rivi_rodu/raster/colr.hpp>
#include <rivi_rodu/raster/synthetic_bold.hpp>
#include <rivi_rodu/text_system.hpp>
#include <zevo_zovi/marks.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace rivi_rodu::atlas::glyph_emit {

namespace {

template <std::int64_t D>
std::int64_t floor_div_const(std::int64_t a) {
  std::int64_t q = a / D;
  if (a % D != 0 && a < 0) --q;
  return q;
}

// Rounds halves away from zero, as std::round, without a library call; values beyond
// ±2^52 are whole already and NaN counts as 0.
std::int64_t round_away(double v) {
  constexpr double LIMIT = 4503599627370496.0;
  if (!(std::abs(v) < LIMIT)) return std::isnan(v) ? 0 : static_cast<std::int64_t>(std::clamp(v, -9.0e18, 9.0e18));
  const auto t = static_cast<std::int64_t>(v);
  const double rest = v - static_cast<double>(t);
  if (rest >= 0.5) return t + 1;
  if (rest <= -0.5) return t - 1;
  return t;
}

}  // namespace

std::uint64_t coords_hash(std::span<const std::int16_t> coords) {
  std::uint64_t h = 0;
  for (std::int16_t c : coords) h = h * 31 + static_cast<std::uint16_t>(c);
  return h;
}

Face Face::of(const typeset::Layout& layout, const typeset::GlyphRun& run, std::vector<std::int16_t>& coords) {
  Face f;
  if (!run.clusters.empty() && run.clusters[0] < layout.clusters().size()) {
    const std::uint32_t font = layout.clusters()[run.clusters[0]].font;
    if (font < layout.fonts().size()) f.font = layout.fonts()[font].face;
  }
  f.font_id = run.font.blob_id;
  f.index = run.font.index;
  coords.assign(run.coords.begin(), run.coords.end());
  f.coords_hash = glyph_emit::coords_hash(run.coords);
  f.size = run.font_size;
  f.baseline = run.baseline;
  f.skew = run.synthesis.skew != 0 ? 12 : 0;
  f.embolden = run.synthesis.embolden ? 1 : 0;
  return f;
}

std::vector<InkSpan> ink_spans(std::span<const layout::span::Span> spans) {
  std::vector<InkSpan> out;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const layout::span::Span& s = spans[i];
    if (s.range.start < s.range.end && s.color) out.push_back({s.range.start, s.range.end, static_cast<std::uint32_t>(i + 1)});
  }
  bool tangled = false;
  for (std::size_t k = 1; k < out.size(); ++k) tangled = tangled || out[k][0] < out[k - 1][1];
  if (!tangled) return out;
  std::vector<std::uint32_t> cuts;
  for (const InkSpan& t : out) {
    cuts.push_back(t[0]);
    cuts.push_back(t[1]);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<InkSpan> flat;
  for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
    const std::uint32_t a = cuts[c], b = cuts[c + 1];
    std::uint32_t ink = 0;
    for (const InkSpan& t : out) {
      if (t[0] <= a && b <= t[1]) ink = t[2];
    }
    if (ink == 0) continue;
    if (!flat.empty() && flat.back()[1] == a && flat.back()[2] == ink) {
      flat.back()[1] = b;
    } else {
      flat.push_back({a, b, ink});
    }
  }
  return flat;
}

std::uint32_t ink_search(std::span<const InkSpan> spans, std::uint32_t byte, std::size_t& last) {
  const auto holds = [&](std::size_t i) { return i < spans.size() && spans[i][0] <= byte && byte < spans[i][1]; };
  if (holds(last)) return spans[last][2];
  if (holds(last + 1)) return spans[++last][2];
  const auto it = std::upper_bound(spans.begin(), spans.end(), byte,
                                   [](std::uint32_t b, const InkSpan& t) { return b < t[0]; });
  if (it == spans.begin()) return 0;
  const std::size_t i = static_cast<std::size_t>(it - spans.begin()) - 1;
  if (!holds(i)) return 0;
  last = i;
  return spans[i][2];
}

void line_glyph_bytes(const typeset::Layout& layout, const typeset::Line& line, std::vector<std::uint32_t>& out) {
  out.clear();
  const auto& clusters = layout.clusters();
  for (const typeset::GlyphRun& run : line.runs) {
    for (std::uint32_t ci : run.clusters) {
      const typeset::Cluster& c = clusters[ci];
      out.insert(out.end(), c.glyph_count, c.text.start);
    }
  }
}

std::uint32_t bins(float ppem, std::uint8_t effective_mode) {
  if (effective_mode >= 3 && effective_mode <= 8) return 0;
  if (!(ppem > 0)) return 5;  // NaN too
  return static_cast<std::uint32_t>(std::min(std::floor(33.333332f / ppem) + 1.0f, 5.0f));
}

Snap snap(float x, float y, float ppem, std::uint8_t effective_mode, std::array<float, 2> origin_offset) {
  return snap_in(x, y, bins(ppem, effective_mode), origin_offset);
}

Snap snap_in(float x, float y, std::uint32_t bins, std::array<float, 2> origin_offset) {
  // x̂ = round(x × 256) ÷ 256; in 256ths it is a whole number, so the grid steps below are
  // integer arithmetic with the same results as the float formulas.
  const std::int64_t x256 = round_away(double{x} * 256.0);
  std::int64_t whole = 0;
  std::int64_t phase = 0;
  if (bins == 0) {
    // ⌊(x̂ + 0.125) × 4⌋ = ⌊(x256 + 32) ÷ 64⌋
    const std::int64_t q = floor_div_const<64>(x256 + 32);
    whole = floor_div_const<4>(q);
    phase = (q - 4 * whole) * 15;
  } else {
    // k = ⌊x̂ × n⌋, then X = ⌊k ÷ n⌋ and the bin j = k − nX (never n).
    const auto n = static_cast<std::int64_t>(bins);
    const std::int64_t k = floor_div_const<256>(x256 * n);
    switch (bins) {
      case 1: whole = k; break;
      case 2: whole = floor_div_const<2>(k); break;
      case 3: whole = floor_div_const<3>(k); break;
      case 4: whole = floor_div_const<4>(k); break;
      default: whole = floor_div_const<5>(k); break;
    }
    phase = (60 / n) * (k - n * whole);  // 60 ÷ n is whole for n = 1 to 5
  }
  const std::int64_t p = 60 * whole + phase + 15 * round_away(4.0 * double{origin_offset[0]});
  const std::int64_t q = 4 * round_away(double{y}) + round_away(4.0 * double{origin_offset[1]});
  Snap out;
  const std::int64_t px = floor_div_const<60>(p), py = floor_div_const<4>(q);
  out.x = static_cast<std::int32_t>(px);
  out.y = static_cast<std::int32_t>(py);
  out.x_phase = static_cast<std::uint8_t>(p - 60 * px);
  out.y_phase = static_cast<std::uint8_t>(q - 4 * py);
  return out;
}

double smoothing_dilation(double ppem, std::uint8_t level) {
  return std::min(ppem * (0.0058 + (0.0158 - 0.0058) * std::min<double>(level, 4) / 4.0), 0.3);
}

GlyphQuad atlas_quad(const AtlasGlyph& slot, std::int32_t x, std::int32_t y, std::uint32_t ink, std::uint32_t byte) {
  GlyphQuad q;
  q.kind = 0;
  q.rect = {static_cast<float>(x + slot.left), static_cast<float>(y - slot.top),
            static_cast<float>(slot.kind == 1 ? slot.w / 3 : slot.w), static_cast<float>(slot.h)};
  q.uv = {static_cast<float>(slot.x), static_cast<float>(std::uint32_t{slot.page} * 2048 + slot.y)};
  q.ink = ink;
  q.byte = byte;
  q.slot_kind = slot.kind;
  return q;
}

}  // namespace rivi_rodu::atlas::glyph_emit

namespace rivi_rodu {

namespace emit = atlas::glyph_emit;
namespace voduvoze = raster::voduvoze;

namespace {

constexpr std::uint64_t COLOR_BUDGET = 16'777'216;

// Where an outline glyph lands: its box on the pixel grid and its origin inside it.
struct OutlineBox {
  std::int32_t left = 0;  // from the pixel position
  std::int32_t top = 0;   // of the box, y down from the pixel position
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float origin_x = 0;  // from the pixel position
  float origin_y = 0;
};

OutlineBox outline_box(const voduvoze::Outline& o, const voduvoze::Look& look, const emit::Snap& at, float ppem,
                       bool snapping) {
  const float k = ppem / o.units_per_em;
  const float d = look.dilation;
  const float pad = look.hint != 0 ? 1.5f : 0.0f;
  const std::int32_t whole = snapping && at.x_phase >= 30 ? 1 : 0;
  const float fx = snapping ? 0.0f : static_cast<float>(at.x_phase) / 60.0f;
  const float fy = static_cast<float>(at.y_phase) / 4.0f;
  const float x0 = o.bounds[0] * k - d - 1, x1 = o.bounds[2] * k + d + 1;
  const float y0 = o.bounds[1] * k - pad - 1, y1 = o.bounds[3] * k + 2 * d + pad + 1;
  const float left = std::floor(x0 + fx), top = std::floor(-y1);
  OutlineBox box;
  box.left = whole + static_cast<std::int32_t>(left);
  box.top = static_cast<std::int32_t>(top);
  box.width = static_cast<std::uint32_t>(std::max(0.0f, std::ceil(x1 + fx) - left));
  box.height = static_cast<std::uint32_t>(std::max(0.0f, std::ceil(-y0) + 1 - top));
  box.origin_x = static_cast<float>(whole) + fx;
  box.origin_y = fy;
  return box;
}

// Straight RGBA of a strike scaled to the size by area averaging of premultiplied texels.
rizo_zozod::pixels::Pixels scaled_bitmap(const typeset::ColorBitmap& bm, std::uint32_t w, std::uint32_t h) {
  auto frame = std::make_shared<rizo_zozod::pixels::Frame>();
  frame->rgba.assign(std::size_t{w} * h * 4, 0);
  frame->width = w;
  frame->height = h;
  frame->version = 1;
  const double sx = static_cast<double>(bm.width) / w, sy = static_cast<double>(bm.height) / h;
  for (std::uint32_t y = 0; y < h; ++y) {
    const auto r0 = static_cast<std::uint32_t>(y * sy);
    const auto r1 = std::max(r0 + 1, std::min(bm.height, static_cast<std::uint32_t>(std::ceil((y + 1) * sy))));
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto c0 = static_cast<std::uint32_t>(x * sx);
      const auto c1 = std::max(c0 + 1, std::min(bm.width, static_cast<std::uint32_t>(std::ceil((x + 1) * sx))));
      double acc[4] = {0, 0, 0, 0};
      for (std::uint32_t r = r0; r < r1; ++r) {
        for (std::uint32_t c = c0; c < c1; ++c) {
          const std::uint8_t* p = bm.rgba.data() + (std::size_t{r} * bm.width + c) * 4;
          const double a = p[3] / 255.0;
          for (int i = 0; i < 3; ++i) acc[i] += p[i] * a;
          acc[3] += p[3];
        }
      }
      const double n = static_cast<double>((r1 - r0) * (c1 - c0));
      std::uint8_t* out = frame->rgba.data() + (std::size_t{y} * w + x) * 4;
      const double alpha = acc[3] / n;
      out[3] = static_cast<std::uint8_t>(std::lround(alpha));
      for (int i = 0; i < 3; ++i)
        out[i] = alpha > 0 ? static_cast<std::uint8_t>(std::lround(std::min(255.0, acc[i] / n * 255.0 / alpha))) : 0;
    }
  }
  rizo_zozod::pixels::Pixels px = rizo_zozod::pixels::Pixels::make();
  std::lock_guard lock(px.frame->mutex);
  px.frame->frame = std::move(frame);
  return px;
}

}  // namespace

void TextSystem::begin_frame_pinned(std::uint32_t pinned) {
  if (requested_mode == 8 || requested_mode == 9) {
    const voduvoze::ModeSettings m = voduvoze::settle_mode(requested_mode, atlas.outlines.support,
                                                           raster::support::DUAL.load(), true);
    if (m.effective != effective_mode) apply_mode(requested_mode);
  }
  atlas.begin_frame(pinned);
  paths.begin_frame();
  glyph_cache.begin_frame();
  ink_spans.clear();
  ink_last = 0;
  masks.mask_cache_frame();
  if (color_bytes > COLOR_BUDGET) {
    const std::size_t before = color_glyphs.size();
    std::erase_if(color_glyphs, [](const auto& kv) { return !kv.second.used; });
    if (color_glyphs.size() != before) {
      std::vector<rizo_zozod::pixels::Pixels> kept;
      kept.reserve(color_glyphs.size());
      color_bytes = 0;
      for (auto& [key, glyph] : color_glyphs) {
        kept.push_back(std::move(color_images[glyph.id - 1]));
        glyph.id = static_cast<std::uint32_t>(kept.size());
        const std::uint64_t add = std::uint64_t{glyph.w} * glyph.h * 4;
        color_bytes = color_bytes > std::numeric_limits<std::uint64_t>::max() - add
                          ? std::numeric_limits<std::uint64_t>::max()
                          : color_bytes + add;
      }
      color_images = std::move(kept);
      // Image ids changed under the same glyphs: quads cached with the old ids must go.
      ++atlas.clock;
    }
  }
  for (auto& [key, glyph] : color_glyphs) glyph.used = false;
  icon::color::begin_frame(color_icons);
  animated_icons.begin_frame();
}

void TextSystem::set_glyph_inks(const std::array<float, 3>& color, std::span<const layout::span::Span> spans) {
  smoothing.set_inks(color[0], color[1], color[2], spans);
  ink_spans = emit::ink_spans(spans);
  ink_last = 0;
}

atlas::ColorGlyph TextSystem::add_color_glyph(const atlas::GlyphKey& key, rizo_zozod::pixels::Pixels image,
                                              std::int32_t left, std::int32_t top, std::uint32_t w, std::uint32_t h) {
  const std::uint64_t add = std::uint64_t{w} * h * 4;
  color_bytes = color_bytes > std::numeric_limits<std::uint64_t>::max() - add
                    ? std::numeric_limits<std::uint64_t>::max()
                    : color_bytes + add;
  color_images.push_back(std::move(image));
  const atlas::ColorGlyph glyph{static_cast<std::uint32_t>(color_images.size()), left, top, w, h, true};
  color_glyphs[key] = glyph;
  return glyph;
}

void TextSystem::glyphs_in_band(const typeset::Layout& layout, std::array<float, 2> origin, bool inks,
                                std::vector<atlas::GlyphQuad>& quads, float scale, float band_top, float band_bottom,
                                float left, float right) {
  const std::vector<typeset::Line>& lines = layout.lines();
  std::size_t first = 0;
  if (band_top > 0) {
    first = static_cast<std::size_t>(
        std::partition_point(lines.begin(), lines.end(), [&](const typeset::Line& l) { return l.bottom() < band_top; }) -
        lines.begin());
  }
  for (std::size_t i = first; i < lines.size() && lines[i].top() <= band_bottom; ++i) {
    if (emit::is_wide(lines[i]))
      emit_wide_line_glyphs(layout, lines[i], origin, inks, quads, scale, left, right);
    else
      emit_line_glyphs(layout, lines[i], origin, inks, quads, scale);
  }
}

void TextSystem::glyphs_for_layout(const typeset::Layout& layout, std::array<float, 2> origin, bool inks,
                                   std::vector<atlas::GlyphQuad>& quads) {
  glyphs_for_layout_scaled(layout, origin, inks, quads, 1.0f);
}

void TextSystem::glyphs_for_layout_scaled(const typeset::Layout& layout, std::array<float, 2> origin, bool inks,
                                          std::vector<atlas::GlyphQuad>& quads, float scale) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  glyphs_in_band(layout, origin, inks, quads, scale, -inf, inf);
}

void TextSystem::emit_line_glyphs(const typeset::Layout& layout, const typeset::Line& line,
                                  std::array<float, 2> origin, bool inks, std::vector<atlas::GlyphQuad>& quads,
                                  float scale) {
  const bool bytes = inks || !ink_spans.empty();
  if (bytes) emit::line_glyph_bytes(layout, line, glyph_bytes);
  const auto& clusters = layout.clusters();
  const auto& glyphs = layout.glyphs();
  std::size_t gi = 0;
  for (const typeset::GlyphRun& run : line.runs) {
    if (run.font_size <= 0.002f) {
      for (std::uint32_t ci : run.clusters) gi += clusters[ci].glyph_count;
      continue;
    }
    const emit::Face face = emit::Face::of(layout, run, glyph_coords);
    const float line_y = scale == 1.0f ? std::round(face.baseline + origin[1]) : std::round(scale * face.baseline + origin[1]);
    float pen = run.x;
    for (std::uint32_t ci : run.clusters) {
      const typeset::Cluster& c = clusters[ci];
      for (std::uint32_t k = 0; k < c.glyph_count; ++k, ++gi) {
        const typeset::Glyph& g = glyphs[c.glyph_start + k];
        const float x = scale == 1.0f ? (pen + origin[0]) + g.x : scale * (pen + g.x) + origin[0];
        const float y = line_y + (scale == 1.0f ? g.y : scale * g.y);
        const std::uint32_t byte = bytes && gi < glyph_bytes.size() ? glyph_bytes[gi] : 0;
        const std::uint32_t ink = ink_spans.empty() ? 0 : ink_of(byte);
        push_glyph(face, glyph_coords, g.id, {x, y}, scale, ink, inks ? byte : 0, quads);
        pen += g.advance;
      }
      pen += layout.extra(ci);  // a justified line's share of its free space
    }
  }
}

void TextSystem::emit_wide_line_glyphs(const typeset::Layout& layout, const typeset::Line& line,
                                       std::array<float, 2> origin, bool inks, std::vector<atlas::GlyphQuad>& quads,
                                       float scale, float left, float right) {
  const auto& clusters = layout.clusters();
  const auto& glyphs = layout.glyphs();
  const double k = scale > 0 ? scale : 1.0;
  for (const typeset::GlyphRun& run : line.runs) {
    if (run.font_size <= 0.002f || run.clusters.empty()) continue;
    // The range in the layout's pixels, with room for ink beyond a glyph's advance.
    const double room = 2.0 * run.font_size + 8.0;
    const double lo = (double{left} - origin[0]) / k - room, hi = (double{right} - origin[0]) / k + room;
    const std::uint32_t n = run.clusters.size();
    // Clusters in visual order go left to right.
    std::uint32_t a = 0, b = n;
    while (a < b) {
      const std::uint32_t mid = a + (b - a) / 2;
      const std::uint32_t ci = run.clusters[mid];
      if (double{clusters[ci].x} + layout.cluster_width(ci) < lo) a = mid + 1;
      else b = mid;
    }
    if (a == n || clusters[run.clusters[a]].x > hi) continue;
    const emit::Face face = emit::Face::of(layout, run, glyph_coords);
    const float line_y = scale == 1.0f ? std::round(face.baseline + origin[1]) : std::round(scale * face.baseline + origin[1]);
    // One rounded place to start from, then sums in double: at 10^7 px a float holds x only
    // to a few pixels, and the glyphs beside each other must not drift apart by that.
    double pen = clusters[run.clusters[a]].x;
    for (std::uint32_t i = a; i < n; ++i) {
      const std::uint32_t ci = run.clusters[i];
      const typeset::Cluster& c = clusters[ci];
      if (pen > hi) break;
      const std::uint32_t byte = c.text.start;
      const std::uint32_t ink = ink_spans.empty() ? 0 : ink_of(byte);
      for (std::uint32_t g = 0; g < c.glyph_count; ++g) {
        const typeset::Glyph& gl = glyphs[c.glyph_start + g];
        const float x = static_cast<float>(k * (pen + gl.x) + origin[0]);
        const float y = line_y + (scale == 1.0f ? gl.y : scale * gl.y);
        push_glyph(face, glyph_coords, gl.id, {x, y}, scale, ink, inks ? byte : 0, quads);
        pen += gl.advance;
      }
      pen += layout.extra(ci);
    }
  }
}

void TextSystem::glyphs_in_scaled(const layout::run::RunLayout& layout, std::uint32_t key, std::array<float, 2> origin,
                                  std::vector<atlas::GlyphQuad>& quads, float scale) {
  const auto& rows = layout.graphemes;
  const auto it = std::lower_bound(rows.begin(), rows.end(), key,
                                   [](const layout::run::RunGrapheme& g, std::uint32_t k) { return g.start < k; });
  if (it == rows.end() || it->start != key || it + 1 == rows.end()) return;
  const std::uint32_t end = std::min<std::uint32_t>((it + 1)->first_glyph, static_cast<std::uint32_t>(layout.glyphs.size()));
  const std::uint32_t ink = ink_spans.empty() ? 0 : ink_of(0);
  std::uint32_t face_index = std::numeric_limits<std::uint32_t>::max();
  emit::Face face;
  float line_y = 0;
  for (std::uint32_t i = it->first_glyph; i < end; ++i) {
    const layout::run::RunGlyph& g = layout.glyphs[i];
    if (g.face >= layout.faces.size()) continue;
    const layout::run::RunFace& rf = layout.faces[g.face];
    if (rf.size <= 0.002f) continue;
    if (g.face != face_index) {
      face_index = g.face;
      face = {};
      if (layout.layout) {
        for (const typeset::RunFont& f : layout.layout->fonts()) {
          if (f.ref == rf.font) {
            face.font = f.face;
            break;
          }
        }
      }
      face.font_id = rf.font.blob_id;
      face.index = rf.font.index;
      face.coords_hash = rf.coords_hash;
      face.size = rf.size;
      face.baseline = rf.baseline;
      face.skew = rf.skew;
      face.embolden = rf.embolden ? 1 : 0;
      line_y = scale == 1.0f ? std::round(rf.baseline + origin[1]) : std::round(scale * rf.baseline + origin[1]);
    }
    const float x = scale == 1.0f ? g.x + origin[0] : scale * g.x + origin[0];
    const float y = line_y + (scale == 1.0f ? g.y : scale * g.y);
    push_glyph(face, rf.coords, g.id, {x, y}, scale, ink, key, quads);
  }
}

emit::Outcome TextSystem::push_glyph(const emit::Face& face, std::span<const std::int16_t> coords, std::uint32_t glyph,
                                     std::array<float, 2> position, float scale, std::uint32_t ink, std::uint32_t byte,
                                     std::vector<atlas::GlyphQuad>& quads) {
  using Tag = emit::Outcome::Tag;
  const float ppem = scale * face.size;
  const emit::Snap at = emit::snap(position[0], position[1], ppem, effective_mode, origin_offset);
  emit::Outcome out{Tag::Elsewhere, at.x_phase, at.y_phase, {}};
  const bool snapping_mode = effective_mode == 7;

  const auto outline_quad = [&](const voduvoze::Outline& o, const voduvoze::Look& look) {
    const OutlineBox box = outline_box(o, look, at, ppem, o.hinted_at_size || snapping_mode);
    atlas::GlyphQuad q;
    q.kind = 1;
    q.origin = {static_cast<float>(at.x) + box.origin_x, static_cast<float>(at.y) + box.origin_y};
    q.scale = ppem / o.units_per_em;
    q.record = o.record;
    q.hint = look.hint;
    q.dilation = look.dilation;
    q.coverage = voduvoze::coverage_method(effective_mode);
    q.rect = {static_cast<float>(at.x + box.left), static_cast<float>(at.y + box.top), static_cast<float>(box.width),
              static_cast<float>(box.height)};
    q.ink = ink;
    q.byte = byte;
    quads.push_back(q);
  };
  const auto color_quad = [&](const atlas::ColorGlyph& cg) {
    atlas::GlyphQuad q;
    q.rect = {std::round(position[0]) + static_cast<float>(cg.left) + origin_offset[0],
              std::round(position[1]) - static_cast<float>(cg.top) + origin_offset[1], static_cast<float>(cg.w),
              static_cast<float>(cg.h)};
    q.ink = ink;
    q.byte = byte;
    q.image = cg.id;
    quads.push_back(q);
  };
  const auto placed = [&](const atlas::AtlasGlyph& slot) {
    quads.push_back(emit::atlas_quad(slot, at.x, at.y, ink, byte));
    out.tag = Tag::Placed;
    out.slot = slot;
    return out;
  };

  if (outline_text) {
    const voduvoze::Outline o = find_outline(face, coords, ppem, glyph);
    if (o.kind == voduvoze::Outline::Kind::Empty) return out;
    if (o.kind == voduvoze::Outline::Kind::Found) {
      outline_quad(o, outline_look(face, coords, ppem, ink, o.hinted_at_size));
      return out;
    }
  }

  double d = 0;
  if (smoothing.dilate) {
    d = emit::smoothing_dilation(ppem, smoothing.level(ink));
    if (voduvoze::outline_mode(effective_mode)) d *= 0.93;
  }
  const atlas::GlyphKey key{face.font_id, face.index, glyph, ppem, face.coords_hash, at.x_phase, at.y_phase,
                            static_cast<float>(d), key_style(), face.skew, face.embolden};
  if (auto it = atlas.residency.find(key); it != atlas.residency.end()) {
    if (it->second.tag == atlas::fill::Residency::Tag::Blank) {
      out.tag = Tag::Blank;
      return out;
    }
    touch_quad(it->second.slot);
    return placed(it->second.slot);
  }
  if (!oversized.empty() && oversized.contains(key)) {
    const voduvoze::Outline o = find_outline(face, coords, ppem, glyph);
    if (o.kind == voduvoze::Outline::Kind::Found) outline_quad(o, outline_look(face, coords, ppem, ink, o.hinted_at_size));
    return out;
  }
  const bool counting = zevo_zovi::marks::counting();
  if (counting) zevo_zovi::marks::add("text.glyphs", 1);
  const zevo_zovi::marks::Timed timed = zevo_zovi::marks::Timed::start("text.raster_ns", counting);

  atlas::GlyphKey color_key = key;
  color_key.dilation = 0;
  color_key.x_phase = color_key.y_phase = 0;
  color_key.style = color_key.skew = color_key.embolden = 0;
  if (auto it = color_glyphs.find(color_key); it != color_glyphs.end()) {
    it->second.used = true;
    color_quad(it->second);
    return out;
  }
  if (!face.font.valid()) return out;

  const auto record_blank = [&] {
    atlas.residency[key] = atlas::fill::Residency{};
    out.tag = Tag::Blank;
    return out;
  };
  // A mask no page can hold: drawn as an outline from now on when the GPU draws them, else
  // recorded as blank; either way never rasterized again.
  const auto too_large = [&]() {
    if (atlas.outlines.support == 1) {
      const voduvoze::Outline o = find_outline(face, coords, ppem, glyph);
      if (o.kind == voduvoze::Outline::Kind::Found) {
        oversized.insert(key);
        outline_quad(o, outline_look(face, coords, ppem, ink, o.hinted_at_size));
        return out;
      }
    }
    return record_blank();
  };
  const auto missed = [&] {
    zevo_zovi::marks::text_missed();
    return out;
  };
  const auto fits = [](std::uint32_t w, std::uint32_t h) { return w <= atlas::MAX_SLOT && h <= atlas::MAX_SLOT; };

  using typeset::make_tag;
  const typeset::Face& font = face.font;
  if (!font.table(make_tag("COLR")).empty() || !font.table(make_tag("CBDT")).empty() ||
      !font.table(make_tag("sbix")).empty()) {
    if (std::optional<raster::colr::Image> img = raster::colr::rasterize(font, glyph, coords, ppem)) {
      color_quad(add_color_glyph(color_key, std::move(img->pixels), img->left, img->top, img->width, img->height));
      return out;
    }
    if (font.has_color_strikes()) {
      if (std::optional<typeset::ColorBitmap> bm = font.color_bitmap(glyph, ppem);
          bm && bm->width > 0 && bm->height > 0 && bm->ppem > 0 &&
          bm->rgba.size() == std::size_t{bm->width} * bm->height * 4) {
        const double k = ppem / bm->ppem;
        const auto w = static_cast<std::uint32_t>(std::max(1.0, std::round(bm->width * k)));
        const auto h = static_cast<std::uint32_t>(std::max(1.0, std::round(bm->height * k)));
        if (w <= 4096 && h <= 4096) {
          color_quad(add_color_glyph(color_key, scaled_bitmap(*bm, w, h), static_cast<std::int32_t>(std::lround(bm->left * k)),
                                     static_cast<std::int32_t>(std::lround(bm->top * k)), w, h));
          return out;
        }
      }
    }
  }

  if (voduvoze::outline_mode(effective_mode)) {
    const voduvoze::Outline o = find_outline(face, coords, ppem, glyph);
    if (o.kind == voduvoze::Outline::Kind::Empty) return record_blank();
    if (o.kind == voduvoze::Outline::Kind::Found) {
      const voduvoze::Look look = outline_look(face, coords, ppem, ink, o.hinted_at_size);
      const OutlineBox box = outline_box(o, look, at, ppem, o.hinted_at_size || snapping_mode);
      atlas::fill::FillSource source{box.origin_x - static_cast<float>(box.left), box.origin_y - static_cast<float>(box.top),
                                     o.record, look.hint, ppem / o.units_per_em, look.dilation,
                                     voduvoze::coverage_method(effective_mode)};
      std::uint32_t width = box.width;
      if (box.width == 0 || box.height == 0) return record_blank();
      if (atlas.outlines.support == 1) {
        if (effective_mode == 8) {
          source.x *= 3;
          width *= 3;
          source.coverage = 3;
        }
        if (!fits(width, box.height)) return too_large();
        const std::optional<atlas::AtlasGlyph> slot = atlas.reserve(key, width, box.height, box.left, -box.top, source);
        if (!slot) return missed();
        return placed(*slot);
      }
      if (!fits(width, box.height)) return too_large();
      const outline::fill::Params params{source.x, source.y, source.record, source.hint, source.scale, source.dilation,
                                         source.coverage};
      std::vector<std::uint8_t> bytes;
      outline::fill::fill_mask(atlas.outlines.texels, params, width, box.height, bytes);
      const std::optional<atlas::AtlasGlyph> slot = atlas.put(width, box.height, bytes, box.left, -box.top);
      if (!slot) return missed();
      atlas.residency[key] = atlas::fill::Residency{atlas::fill::Residency::Tag::Resident, *slot, {}};
      return placed(*slot);
    }
  }

  const float fx = static_cast<float>(at.x_phase) / 60.0f, fy = static_cast<float>(at.y_phase) / 4.0f;
  std::optional<raster::mask::Mask> m;
  if (face.embolden) {
    m = raster::synthetic_bold::mask(font, coords, glyph, face.skew, ppem, fx, fy);
  } else {
    const raster::macos::smoothing::Request req{&font, face.font_id, face.index, face.coords_hash, coords,
                                                static_cast<std::uint16_t>(glyph), ppem, fx, fy, d, face.skew};
    m = smoothing.mask(req);
  }
  if (!m || m->width == 0 || m->height == 0 ||
      std::none_of(m->bytes.begin(), m->bytes.end(), [](std::uint8_t b) { return b != 0; }))
    return record_blank();
  if (!fits(m->width, m->height)) return too_large();
  const std::optional<atlas::AtlasGlyph> slot = atlas.put(m->width, m->height, m->bytes, m->left, m->top);
  if (!slot) return missed();
  atlas.residency[key] = atlas::fill::Residency{atlas::fill::Residency::Tag::Resident, *slot, {}};
  return placed(*slot);
}

}  // namespace rivi_rodu
