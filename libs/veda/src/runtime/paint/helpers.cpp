#include <veda/runtime/paint/helpers.hpp>

#include <rizo_zozod/image_atlas.hpp>

#include <veda/el/text_spec.hpp>
#include <veda/runtime/paint/bands.hpp>
#include <veda/runtime/paint/blend.hpp>
#include <veda/runtime/types.hpp>
#include <rivi_rodu/atlas/records.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <rivi_rodu/block.hpp>
#include <rivi_rodu/text_system.hpp>
#include <dudo_veru/model/rich_style.hpp>
#include <typeset/layout.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veda::runtime::paint::helpers {

render::instance::Instance zoom_glyph(const render::instance::Instance& instance, std::array<float, 2> origin,
                                      std::array<float, 2> pivot, float k) {
  if (k == 1 && origin == pivot) return instance;
  render::instance::Instance out = instance;
  if (out.kind() == render::instance::Kind::Glyph) {
    if (out.radii[3] > 0) {
      out.radii[0] = (out.radii[0] - pivot[0]) * k + origin[0];
      out.radii[1] = (out.radii[1] - pivot[1]) * k + origin[1];
      out.radii[3] *= k;
    } else if (out.uv[2] == 0) {
      out.uv[2] = out.radii[0] > 0.5f ? out.rect[2] * 3 : out.rect[2];
      out.uv[3] = out.rect[3];
    }
  }
  out.rect[0] = (out.rect[0] - pivot[0]) * k + origin[0];
  out.rect[1] = (out.rect[1] - pivot[1]) * k + origin[1];
  out.rect[2] *= k;
  out.rect[3] *= k;
  return out;
}

std::uint32_t own_paints(const types::Node& node) {
  const auto& v = node.visual;
  const auto& box = v.box();
  const auto* cold = v.cold.present() ? &*v.cold : nullptr;
  std::uint32_t n = 0;
  if ((box.border_width > 0 && box.border_color.a > 0) || (cold && cold->border_bottom_color)) ++n;
  if (cold && cold->pixels) ++n;
  if (cold && cold->grid) ++n;
  if (cold && cold->shape) ++n;
  if (v.background.a > 0) ++n;
  if (cold && (cold->two_stop_gradient || cold->stop_gradient || cold->video)) ++n;
  if (cold && (!cold->shadows.empty() || !cold->sticky_shadows.empty())) ++n;
  if (node.text && !node.text->text.empty()) ++n;
  return n;
}

bool inside_rounded(const std::array<float, 4>& rect, const std::array<Corner, 4>& corners,
                    const std::array<float, 4>& radii) {
  for (int i = 0; i < 4; ++i) {
    const Corner& c = corners[i];
    const float r = radii[i];
    const float u = bands::corner_extent(r);
    const float o = (rect[0] - c.x) * c.sx, p = (rect[1] - c.y) * c.sy;
    const float o2 = (rect[2] - c.x) * c.sx, p2 = (rect[3] - c.y) * c.sy;
    const std::array<std::array<float, 2>, 4> points{{{o, p}, {o2, p}, {o2, p2}, {o, p2}}};
    for (const auto& q : points) {
      if (!(q[0] < u && q[1] < u)) continue;
      if (r <= 0) return false;
      if (!(std::hypot(q[0] - r, q[1] - r) <= r - 1)) return false;
    }
  }
  return true;
}

std::optional<render::instance::Instance> glyph_or_image(const rivi_rodu::atlas::GlyphQuad& quad,
                                                         const rivi_rodu::TextSystem& text,
                                                         rizo_zozod::pixels::ImageAtlas* images,
                                                         const std::array<float, 4>& color,
                                                         const std::array<float, 4>& clip,
                                                         const std::array<float, 4>& fade, double time) {
  if (quad.image != 0) {
    // A colour glyph: its image from the image atlas, or nothing when it cannot be placed.
    if (!images || quad.image > text.color_images.size()) return std::nullopt;
    const auto slot = images->place(text.color_images[quad.image - 1], {quad.rect[2], quad.rect[3]}, time);
    if (!slot) return std::nullopt;
    render::instance::Instance inst;
    inst.rect = quad.rect;
    inst.fill = {0, 0, 0, color[3]};
    inst.params = {static_cast<float>(slot->page), 7, 0, 1};
    inst.uv = {static_cast<float>(slot->x), static_cast<float>(slot->y), static_cast<float>(slot->width),
               static_cast<float>(slot->height)};
    inst.clip = clip;
    inst.fade = render::instance::pack_fade(fade, clip, clip);
    return inst;
  }
  render::instance::Instance inst = blend::glyph(quad, color, clip, fade);
  inst.params[3] = text.coverage_exponent(color);
  return inst;
}

void push_spelling_marker(std::vector<render::instance::Instance>& list, float x0, float y, float d, float pitch,
                          std::size_t first, std::size_t last, const std::array<float, 4>& color,
                          const std::array<float, 4>& clip, const std::array<float, 4>& fade) {
  render::instance::Instance dot;
  dot.radii = {d / 2, d / 2, d / 2, d / 2};
  dot.fill = color;
  dot.params = {0, 0, 0, 1};
  dot.clip = clip;
  dot.fade = render::instance::pack_fade(fade, clip, clip);
  for (std::size_t i = first; i <= last; ++i) {
    dot.rect = {x0 + pitch * static_cast<float>(i), y, d, d};
    list.push_back(dot);
  }
}

std::optional<Caret> input_caret(const CaretInput& in, const std::array<float, 4>& box, bool snapped, float zoom,
                                 float scale) {
  if (!in.flow) return std::nullopt;
  const float z = zoom, s = scale;
  const float left = box[0] + in.padding_left * z * s;
  const float right = box[2] - in.padding_right * z * s;
  float start = left;
  if (!in.single_line) {
    const float w = std::max(std::ceil((z * in.layout_width - 0.001f) * 64) / 64, 0.0f);
    switch (in.align) {
      case 1: start = left + (right - left - w) / 2; break;
      case 2: start = in.rtl ? left : right - w; break;
      default: start = in.rtl ? right - w : left; break;
    }
  } else {
    start -= z * in.scroll;
  }
  const float top = box[1] + in.padding_top * z * s;
  const auto at = [&](std::size_t index) { return in.flow->caret(std::min(index, in.text_length), in.upstream, in.layout_width); };
  const auto r = at(in.caret);
  const float line = static_cast<float>(r.y1 - r.y0);
  const float L = z * line > 0 ? z * line : z * s * in.line_height;
  const float raw_x = start + z * static_cast<float>(r.x0);
  float x = raw_x, width = z * 1.5f * s;
  if (std::fabs(z - 1) <= 1e-5f) {
    const float fraction = box[0] - std::floor(box[0]);
    const bool keep = snapped && fraction >= 1.0f / 64;
    x = keep ? std::floor(raw_x - fraction + 0.5f) + fraction : std::floor(raw_x + 0.5f);
    width = std::round(1.5f * s);
  }
  width = std::max(width, 1.0f);
  Caret c;
  c.x = x;
  c.top = top + z * static_cast<float>(r.y0) + 0.1f * L;
  c.width = width;
  c.height = 0.8f * L;
  float ime_x = raw_x, ime_y = c.top, ime_w = 2 * z;
  if (in.composition) {
    const auto a = at(in.composition->first), b = at(in.composition->second);
    ime_x = start + z * static_cast<float>(a.x0);
    ime_y = top + z * static_cast<float>(a.y0) + 0.1f * L;
    if (std::fabs(b.y0 - a.y0) <= 0.5 && b.x0 > a.x0) ime_w = z * static_cast<float>(b.x0 - a.x0) / s;
  }
  c.input_rect = {ime_x / s, ime_y / s, ime_w, L / s};
  return c;
}

BlockPlan plan_blocks(std::span<const rivi_rodu::paragraphs::BlockLine> lines,
                      std::span<const rivi_rodu::block::Block> blocks, std::span<const std::uint32_t> continuations,
                      float indent, float scale, float oy, float zoom, float no_lines_baseline, float no_lines_bottom) {
  BlockPlan plan;
  const auto block_of = [&](std::size_t p) {
    return p < blocks.size() ? blocks[p] : rivi_rodu::block::Block{};
  };
  const auto marker_x = [&](std::uint8_t level) {
    return std::round(indent * static_cast<float>(std::min<std::uint8_t>(level, 3) + 1) * scale);
  };
  if (lines.empty()) {
    if (blocks.empty()) return plan;
    const auto b = blocks[0];
    if (b.kind == 1 || b.kind == 2)
      plan.markers.push_back({marker_x(b.level), no_lines_baseline, b.kind, b.level, b.kind == 2 ? 1u : 0u});
    else if (b.kind == 3)
      plan.quotes.push_back({oy, no_lines_bottom});
    else if (b.kind >= 4)
      plan.codes.push_back({oy, no_lines_bottom});
    return plan;
  }
  std::array<std::uint32_t, 256> counters{};
  std::optional<std::array<float, 2>> quote, code;
  const auto close = [](std::optional<std::array<float, 2>>& open, std::vector<std::array<float, 2>>& out) {
    if (open) out.push_back(*open);
    open.reset();
  };
  std::size_t paragraph = 0;
  bool first_line = true;
  for (const auto& line : lines) {
    const auto b = block_of(paragraph);
    const float top = oy + zoom * line.top, bottom = oy + zoom * line.bottom;
    if (b.kind == 3) {
      close(code, plan.codes);
      if (quote) (*quote)[1] = bottom;
      else quote = std::array<float, 2>{top, bottom};
    } else if (b.kind >= 4) {
      close(quote, plan.quotes);
      if (code) (*code)[1] = bottom;
      else code = std::array<float, 2>{top, bottom};
    } else {
      close(quote, plan.quotes);
      close(code, plan.codes);
    }
    const bool continues =
        std::binary_search(continuations.begin(), continuations.end(), static_cast<std::uint32_t>(paragraph));
    if (first_line && !continues) {
      if (b.kind == 1 || b.kind == 2) {
        BlockMarker m{marker_x(b.level), oy + zoom * line.baseline, b.kind, b.level, 0};
        if (b.kind == 1) {
          std::fill(counters.begin() + b.level, counters.end(), 0u);
        } else {
          std::fill(counters.begin() + b.level + 1, counters.end(), 0u);
          m.number = ++counters[b.level];
        }
        plan.markers.push_back(m);
      } else {
        counters.fill(0);
      }
    }
    first_line = line.line_end;
    if (line.line_end) ++paragraph;
  }
  close(quote, plan.quotes);
  close(code, plan.codes);
  return plan;
}

void emit_block_decorations(std::vector<render::instance::Instance>& list, rivi_rodu::TextSystem* text,
                            rizo_zozod::pixels::ImageAtlas* images,
                            std::vector<rivi_rodu::atlas::GlyphQuad>& glyph_scratch, const BlockText& t) {
  const float s = t.scale, z = t.zoom, F = t.font_size;
  const float L = t.line_height > 0 ? t.line_height : 1.25f * F;
  const bool unit = std::fabs(z - 1) <= 1e-5f;
  const float ox = t.origin[0], oy = t.origin[1], dx = t.shift[0], dy = t.shift[1];
  const float W = std::max({t.right - t.left, z * t.layout_width, 40 * s * z});
  const float indent = std::max(std::round(1.45f * F), 18.0f);
  std::vector<rivi_rodu::paragraphs::BlockLine> lines;
  if (t.flow) lines = t.flow->block_lines(s * L);
  const BlockPlan plan =
      plan_blocks(lines, t.blocks, t.continuations, indent, s, oy, z, oy + 0.8f * F * s * z, oy + z * s * L);
  static const dudo_veru::model::RichStyle default_style;
  const auto& rich = t.rich ? *t.rich : default_style;
  const auto fade = render::instance::pack_fade(t.fade, t.clip, t.clip);
  const auto push = [&](const std::array<float, 4>& rect, float radius, const std::array<float, 4>& fill) {
    if (!(fill[3] > 0.0005f)) return;
    render::instance::Instance i;
    i.rect = rect;
    i.radii = {radius, radius, radius, radius};
    i.fill = fill;
    i.params = {0, 0, 0, 1};
    i.clip = t.clip;
    i.fade = fade;
    list.push_back(i);
  };
  for (const auto& c : plan.codes) {
    const float pad = unit ? std::round(2 * s) : 2 * s * z;
    push({t.left + dx, c[0] - pad + dy, W, c[1] - c[0] + 2 * pad}, 6 * s * z,
         blend::premul(rich.block_color, t.srgb, t.opacity));
  }
  for (const auto& q : plan.quotes) {
    const float h = unit ? std::round(2 * s) : 2 * s * z;
    const float m = unit ? std::max(std::round(3 * s), 2.0f) : std::max(3 * s * z, 2 * z);
    const float x = unit ? dx + std::round(2 * s + ox) : dx + ox + 2 * s * z;
    push({x, q[0] + h + dy, m, std::max(q[1] - q[0] - 2 * h, 4 * s * z)}, m / 2,
         blend::premul(rich.rule_color, t.srgb, t.opacity));
  }
  const zevo_zovi::Color marker = rich.second_color.value_or(
      zevo_zovi::Color{t.text_color[0], t.text_color[1], t.text_color[2], 0.68f});
  for (const auto& m : plan.markers) {
    if (m.type == 1) {
      const float V = unit ? std::max(std::round(4.5f * s), 3.0f) : std::max(4.5f * s * z, 3 * z);
      float left = z * (m.x - std::round(7 * s)) + ox - V;
      float top = m.y - 0.34f * F * s * z - V / 2;
      if (unit) {
        left = std::round(left);
        top = std::round(top);
      }
      const float alpha = m.level == 1 ? 0.65f : 1.0f;
      push({left + dx, top + dy, V, V}, m.level <= 1 ? V / 2 : s * z, blend::premul(marker, t.srgb, t.opacity * alpha));
      continue;
    }
    if (!text || !t.style) continue;
    const std::string label = fmt::format("{}.", m.number);
    const auto laid = text->layout_rich(label, {}, *t.style, 0, s, std::numeric_limits<float>::infinity());
    if (!laid) continue;
    const float first_baseline = laid->lines().empty() ? 0.8f * F * s : laid->lines().front().metrics.baseline;
    float end = ox + z * (m.x - std::round(5 * s));
    float baseline = m.y - z * first_baseline;
    if (unit) {
      end = std::round(end);
      baseline = std::round(baseline);
    }
    const std::array<float, 2> at{end - z * laid->width(), baseline};
    const float k = z / t.raster_zoom;
    glyph_scratch.clear();
    const std::array<float, 2> emit_origin =
        t.emit_at_zero ? std::array<float, 2>{dx, dy} : std::array<float, 2>{at[0] + dx, at[1] + dy};
    text->glyphs_for_layout_scaled(*laid, emit_origin, false, glyph_scratch, t.raster_zoom);
    const auto color = blend::premul(marker, t.srgb, t.opacity);
    for (const auto& q : glyph_scratch) {
      auto inst = glyph_or_image(q, *text, images, color, t.clip, t.fade, 0);
      if (!inst) continue;
      if (t.emit_at_zero) *inst = zoom_glyph(*inst, {at[0] + dx, at[1] + dy}, {dx, dy}, k);
      else if (k != 1) *inst = zoom_glyph(*inst, {at[0] + dx, at[1] + dy}, {at[0] + dx, at[1] + dy}, k);
      list.push_back(*inst);
    }
  }
}

}  // namespace veda::runtime::paint::helpers
