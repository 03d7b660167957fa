#include <veda/runtime/commit/literal.hpp>
#include <veda/el/text_spec.hpp>

#include <flexgrid/style.hpp>
#include <rivi_rodu/measure.hpp>
#include <veda_layout/style.hpp>

#include <algorithm>
#include <optional>

namespace veda::runtime::commit::literal {
namespace {

using flexgrid::Dim;
using flexgrid::DimKind;

std::optional<float> definite(Dim d, float reference) {
  if (d.kind == DimKind::Length) return d.value;
  if (d.kind == DimKind::Percent) return d.value * reference;
  return std::nullopt;
}

float length_or_zero(Dim d, float reference) { return definite(d, reference).value_or(0); }

bool is_column(const flexgrid::Style& s) {
  return s.flex_direction == flexgrid::FlexDirection::Column ||
         s.flex_direction == flexgrid::FlexDirection::ColumnReverse;
}

std::vector<const el::El*> kids_of(const el::El& el) {
  std::vector<const el::El*> out;
  el.all_children([&](const el::El& c) { out.push_back(&c); });
  return out;
}

struct Literal {
  std::vector<std::array<float, 4>> rects;

  // The element's size for the given space; `stretch_width` when its parent lays out a column.
  std::array<float, 2> size_of(const el::El& el, const flexgrid::Style& s, float avail_w, float avail_h,
                               bool stretch_width) {
    std::optional<float> w = definite(s.width, avail_w);
    std::optional<float> h = definite(s.height, avail_h);
    if (w && h) return {*w, *h};
    if (el.text) {
      auto t = text_size(el);
      return {w.value_or(t[0]), h.value_or(t[1])};
    }
    if (!w && stretch_width) w = avail_w;
    auto content = content_size(el, s, w.value_or(avail_w), h.value_or(avail_h));
    return {w.value_or(content[0]), h.value_or(content[1])};
  }

  std::array<float, 2> content_size(const el::El& el, const flexgrid::Style& s, float w, float h) {
    const float pl = length_or_zero(s.padding.left, w), pr = length_or_zero(s.padding.right, w);
    const float pt = length_or_zero(s.padding.top, w), pb = length_or_zero(s.padding.bottom, w);
    const bool column = is_column(s);
    const float gap = column ? length_or_zero(s.row_gap, h) : length_or_zero(s.column_gap, w);
    float main = 0, cross = 0;
    bool first = true;
    for (const el::El* c : kids_of(el)) {
      const flexgrid::Style cs = veda_layout::style::to_style(c->style);
      if (cs.position == flexgrid::Position::Absolute) continue;
      auto sz = size_of(*c, cs, w - pl - pr, h - pt - pb, column);
      if (!first) main += gap;
      first = false;
      main += column ? sz[1] : sz[0];
      cross = std::max(cross, column ? sz[0] : sz[1]);
    }
    return column ? std::array<float, 2>{cross + pl + pr, main + pt + pb}
                  : std::array<float, 2>{main + pl + pr, cross + pt + pb};
  }

  void place(const el::El& el, const flexgrid::Style& s, std::array<float, 4> box) {
    rects.push_back(box);
    const float w = box[2], h = box[3];
    const float pl = length_or_zero(s.padding.left, w), pr = length_or_zero(s.padding.right, w);
    const float pt = length_or_zero(s.padding.top, w), pb = length_or_zero(s.padding.bottom, w);
    const bool column = is_column(s);
    const float gap = column ? length_or_zero(s.row_gap, h) : length_or_zero(s.column_gap, w);
    const float inner_w = w - pl - pr, inner_h = h - pt - pb;
    float at = column ? box[1] + pt : box[0] + pl;
    bool first = true;
    for (const el::El* c : kids_of(el)) {
      const flexgrid::Style cs = veda_layout::style::to_style(c->style);
      if (cs.position == flexgrid::Position::Absolute) {
        auto sz = size_of(*c, cs, w, h, false);
        const float x = box[0] + definite(cs.inset.left, w).value_or(0);
        const float y = box[1] + definite(cs.inset.top, h).value_or(0);
        place(*c, cs, {x, y, sz[0], sz[1]});
        continue;
      }
      auto sz = size_of(*c, cs, inner_w, inner_h, column);
      if (!first) at += gap;
      first = false;
      if (column) {
        place(*c, cs, {box[0] + pl, at, sz[0], sz[1]});
        at += sz[1];
      } else {
        place(*c, cs, {at, box[1] + pt, sz[0], sz[1]});
        at += sz[0];
      }
    }
  }
};

}  // namespace

std::array<float, 2> text_size(const el::El& text_el) {
  if (!text_el.text) return {0, 0};
  const auto& t = text_el.text->style;
  rivi_rodu::layout::span::LayoutStyle style;
  style.family = t.family;
  style.variations = t.variations;
  style.features = t.features;
  style.size = t.size;
  style.weight = t.weight;
  style.line_height = t.line_height;
  style.letter_spacing = t.letter_spacing;
  return {rivi_rodu::measure::advance(text_el.text->text, style), style.resolved_line_height()};
}

std::vector<std::array<float, 4>> lay_out(const el::El& root, float width, float height) {
  Literal l;
  const flexgrid::Style s = veda_layout::style::to_style(root.style);
  std::optional<float> h = definite(s.height, height);
  const float w = definite(s.width, width).value_or(width);
  const float hh = h ? *h : l.content_size(root, s, w, height)[1];
  l.place(root, s, {0, 0, w, hh});
  return std::move(l.rects);
}

}  // namespace veda::runtime::commit::literal
