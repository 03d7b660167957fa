// Drawing a tooltip bubble: rows of a label and key caps laid out in the tooltip's styles,
// placed beside the anchor, grown from the edge that faces it.
#include <veda/render/instance.hpp>
#include <veda/el/labels.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/input/help_step.hpp>
#include <veda/runtime/paint/blend.hpp>
#include <veda/runtime/paint/helpers.hpp>

#include <rivi_rodu/text_system.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veda::runtime {

namespace {

using render::instance::Instance;

struct TipLaid {
  rivi_rodu::SharedLayout layout;
  float width = 0;   // points, rounded up
  float height = 0;  // points, rounded up
};

struct TipRowLaid {
  TipLaid label;
  std::vector<std::pair<TipLaid, float>> caps;  // laid-out text, cap width
  float caps_width = 0;
  float height = 0;
};

rivi_rodu::layout::span::LayoutStyle tip_layout_style(const input::help::TipText& t) {
  rivi_rodu::layout::span::LayoutStyle style;
  style.size = t.size;
  style.weight = t.weight;
  style.line_height = t.line_height;
  return style;
}

TipLaid tip_lay(rivi_rodu::TextSystem& text, std::string_view s, const input::help::TipText& t, float scale,
                std::optional<float> wrap) {
  TipLaid out;
  if (s.empty()) return out;
  out.layout = text.layout_rich(s, {}, tip_layout_style(t), wrap ? 1 : 0, scale,
                                wrap.value_or(std::numeric_limits<float>::infinity()));
  if (out.layout) {
    out.width = std::ceil(out.layout->width() / scale);
    out.height = std::ceil(out.layout->height() / scale);
  }
  return out;
}

zevo_zovi::Color tip_grey(float v, float a) { return zevo_zovi::Color{v, v, v, a}; }

}  // namespace

std::array<float, 4> RuntimeCore::draw_tooltip(std::vector<Instance>& list, const input::help::Tip& tip) {
  const input::help::TipStyle style = pointer.tip_style.value_or(input::help::TipStyle{});
  const float s = scale > 0 ? scale : 1;
  const bool is_dark = backdrop_dark().value_or(dark);
  const bool srgb = paint.encode != 0;
  const auto& g = style.gaps;
  // 1. Wrap width.
  const float wrap = std::max(style.max_width > 0 ? style.max_width : viewport[0] - 2 * g.margin - 2 * style.pad_x, 1.0f);
  // 2.-3. Rows and the bubble's size.
  std::vector<TipRowLaid> rows;
  float content_w = 0, content_h = 0;
  for (const auto& r : input::help::tip_rows(tip.text)) {
    TipRowLaid row;
    if (text) {
      row.label = tip_lay(*text, r.label, style.text, s, wrap);
      for (const auto& cap : r.caps) {
        TipLaid laid = tip_lay(*text, cap, style.cap_text, s, std::nullopt);
        const float w = std::max(laid.width + 2 * style.cap_pad, style.cap_height);
        row.caps.emplace_back(std::move(laid), w);
      }
    }
    for (std::size_t i = 0; i < row.caps.size(); ++i) row.caps_width += row.caps[i].second + (i ? style.cap_gap : 0);
    if (!row.caps.empty() && !r.label.empty()) row.caps_width += style.cap_after_label;
    row.height = std::max(row.label.height, row.caps.empty() ? 0.0f : style.cap_height);
    content_w = std::max(content_w, row.label.width + row.caps_width);
    content_h += row.height + (rows.empty() ? 0 : style.row_gap);
    rows.push_back(std::move(row));
  }
  const std::array<float, 2> size{content_w + 2 * style.pad_x, content_h + 2 * style.pad_y};
  // 4.-5. Place, rounded to device pixels, growing from the edge facing the anchor.
  const auto placed = input::help::place_tip(tip.anchor, size, tip.placement, viewport, s, g);
  const auto& r = placed.rect;
  const float k = std::clamp(tip.growth, 0.0f, 1.0f);
  const auto grown = [&](float x, float y) {
    return std::array<float, 2>{(placed.origin[0] + k * (x - placed.origin[0])) * s,
                                (placed.origin[1] + k * (y - placed.origin[1])) * s};
  };
  const auto box = [&](float x, float y, float w, float h) {
    const auto at = grown(x, y);
    return std::array<float, 4>{at[0], at[1], w * k * s, h * k * s};
  };
  const float opacity = std::clamp(tip.opacity, 0.0f, 1.0f);
  const zevo_zovi::Color fill = is_dark ? zevo_zovi::Color{0.17f, 0.17f, 0.17f, 1} : zevo_zovi::Color{0.98f, 0.98f, 0.98f, 1};
  const zevo_zovi::Color ink = is_dark ? tip_grey(0.93f, 1) : tip_grey(0.11f, 1);
  const zevo_zovi::Color edge = is_dark ? zevo_zovi::Color{1, 1, 1, 0.14f} : zevo_zovi::Color{0, 0, 0, 0.16f};
  // 6. The bubble, then each row's label and key caps.
  Instance bubble;
  bubble.rect = box(r[0], r[1], r[2], r[3]);
  const float radius = style.radius * s * k;
  bubble.radii = {radius, radius, radius, radius};
  bubble.fill = paint::blend::premul(fill, srgb, opacity);
  bubble.border = paint::blend::premul(edge, srgb, opacity);
  bubble.params = {std::max(style.border * s, 1.0f), 0, 0, opacity};
  list.push_back(bubble);
  if (!text) return r;
  auto& ts = *text;
  std::vector<rivi_rodu::atlas::GlyphQuad> quads;
  const auto glyphs = [&](const TipLaid& laid, float x, float y, const zevo_zovi::Color& color) {
    if (!laid.layout) return;
    ts.set_glyph_inks({color.r, color.g, color.b}, {});
    quads.clear();
    const auto at = grown(x, y);
    ts.glyphs_for_layout_scaled(*laid.layout, at, false, quads, 1);
    const auto premul = paint::blend::premul(color, srgb, opacity);
    for (const auto& q : quads) {
      auto inst = paint::helpers::glyph_or_image(q, ts, images.get(), premul, render::instance::UNBOUNDED, {}, 0);
      if (!inst) continue;
      list.push_back(k == 1 ? *inst : paint::helpers::zoom_glyph(*inst, at, at, k));
    }
  };
  const zevo_zovi::Color cap_fill{ink.r, ink.g, ink.b, 0.08f};
  const zevo_zovi::Color cap_ink{ink.r, ink.g, ink.b, 0.7f};
  float y = r[1] + style.pad_y;
  const bool rtl = labels::RTL.load(std::memory_order_relaxed);
  for (const auto& row : rows) {
    // Right to left, the label keeps to the right edge and the caps run leftwards from it.
    const float label_x = rtl ? r[0] + r[2] - style.pad_x - row.label.width : r[0] + style.pad_x;
    glyphs(row.label, label_x, y, ink);
    const float after = row.label.width > 0 && !row.caps.empty() ? style.cap_after_label : 0;
    float x = rtl ? label_x - after : label_x + row.label.width + after;
    const float cap_y = y + (row.height - style.cap_height) / 2;
    for (const auto& [laid, w] : row.caps) {
      if (rtl) x -= w;
      Instance chip;
      chip.rect = box(x, cap_y, w, style.cap_height);
      const float cr = style.cap_radius * s * k;
      chip.radii = {cr, cr, cr, cr};
      chip.fill = paint::blend::premul(cap_fill, srgb, opacity);
      chip.params = {0, 0, 0, 1};
      list.push_back(chip);
      glyphs(laid, x + (w - laid.width) / 2, cap_y + (style.cap_height - laid.height) / 2, cap_ink);
      x += rtl ? -style.cap_gap : w + style.cap_gap;
    }
    y += row.height + style.row_gap;
  }
  return r;
}

}  // namespace veda::runtime
