#include "text_util.hpp"

#include <dudo_veru/display.hpp>
#include <dudo_veru/model/rich_style.hpp>
#include <dudo_veru/text_edit.hpp>

#include <algorithm>

namespace dudo_veru {

namespace {

rivi_rodu::layout::span::Rgba rgba(const zevo_zovi::Color& c) { return {c.r, c.g, c.b, c.a}; }

void mask_into(Wiped& out, std::size_t bullets) {
  out.reserve(bullets * 3);
  for (std::size_t i = 0; i < bullets; ++i) out.append(display::BULLET);
}

// The selection ends, floored, low first.
std::pair<std::size_t, std::size_t> floored(const TextEdit& e) { return e.range(); }

}  // namespace

Wiped TextEdit::masked_display() const {
  Wiped out;
  if (!secure || revealed) {
    out.assign(text.view());
    return out;
  }
  if (line_mode == LineMode::Multi) {
    if (!text.empty()) mask_into(out, 12);
    return out;
  }
  mask_into(out, text.scalars_before(text.size()));
  return out;
}

display::Display TextEdit::display() const {
  display::Display d;
  if (secure) {
    d.text = masked_display();
    return d;
  }
  if (!composition) {
    d.text.assign(text.view());
    return d;
  }
  const auto [s, e] = floored(*this);
  const std::string_view pre = composition->text.view();
  d.text.reserve(text.size() - (e - s) + pre.size());
  d.text.append(text.view().substr(0, s));
  d.text.append(pre);
  d.text.append(text.view().substr(e));
  d.composition = std::pair{s, s + pre.size()};
  return d;
}

std::size_t TextEdit::display_index(std::size_t p) const {
  if (!secure || revealed) return std::min(p, text.size());
  if (line_mode == LineMode::Multi) return text.empty() ? 0 : 36;
  return 3 * text.scalars_before(p);
}

std::size_t TextEdit::model_index(std::size_t d) const {
  if (!secure || revealed) return std::min(d, text.size());
  if (line_mode == LineMode::Multi) return text.size();
  return text.after_scalars(d / 3);
}

std::pair<std::size_t, std::size_t> TextEdit::display_selection_range(std::size_t a, std::size_t b) const {
  if (!secure || revealed) return {std::min(a, text.size()), std::min(b, text.size())};
  if (line_mode != LineMode::Multi) return {display_index(a), display_index(b)};
  if (a == b || text.empty()) return {0, 0};
  return {0, 36};
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> TextEdit::map_range_to_display(std::size_t a, std::size_t b) const {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  if (a >= b || is_concealed()) return out;
  a = floor_boundary(a);
  b = floor_boundary(b);
  if (a >= b) return out;
  const auto u = [](std::size_t v) { return static_cast<std::uint32_t>(v); };
  if (!composition) {
    out.emplace_back(u(a), u(b));
    return out;
  }
  const auto [s, e] = floored(*this);
  const std::size_t l = composition->text.size();
  const auto shift = [&](std::size_t v) { return v + s + l - e; };
  if (b <= s) {
    out.emplace_back(u(a), u(b));
  } else if (a >= e) {
    out.emplace_back(u(shift(a)), u(shift(b)));
  } else {
    if (a < s) out.emplace_back(u(a), u(s));
    if (e < b) out.emplace_back(u(s + l), u(shift(b)));
  }
  return out;
}

std::vector<display::DisplayPill> TextEdit::display_pills() const {
  std::vector<display::DisplayPill> out;
  if (secure) return out;
  for (const auto& m : marks) {
    if (!util::is_pill(m)) continue;
    const std::string_view label = std::get<model::Mark::Pill>(m.mark.v).label;
    if (!composition) {
      const std::size_t c = floor_boundary(m.start), d = floor_boundary(m.end);
      if (c < d && d - c == m.end - m.start)
        out.push_back({static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(d), label});
      continue;
    }
    const auto r = map_range_to_display(m.start, m.end);
    if (r.size() == 1 && r[0].second - r[0].first == m.end - m.start) out.push_back({r[0].first, r[0].second, label});
  }
  return out;
}

std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> TextEdit::pills() const {
  std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> out;
  const std::string_view t = text.view();
  for (const auto& m : marks) {
    if (!util::is_pill(m)) continue;
    if (!(m.start < m.end && m.end <= t.size() && util::on_boundary(t, m.start) && util::on_boundary(t, m.end))) continue;
    if (t.substr(m.start, m.end - m.start).find('\n') != std::string_view::npos) continue;
    out.push_back({{m.start, m.end}, std::get<model::Mark::Pill>(m.mark.v).label});
  }
  return out;
}

namespace {

void style_range(display::RichDisplay& out, const model::Mark& m, std::uint32_t a, std::uint32_t b, float base_weight,
                 const model::RichStyle& style) {
  if (a >= b) return;
  rivi_rodu::layout::span::Span s;
  s.range = {a, b};
  switch (m.tag()) {
    case 0:
      s.weight = std::clamp(base_weight + 250.0f, 600.0f, 900.0f);
      break;
    case 1:
      s.italic = true;
      break;
    case 2:
      s.underline = rivi_rodu::layout::span::Rgba{0, 0, 0, 0};
      break;
    case 3:
      out.strikes.push_back({a, b, std::nullopt});
      return;
    case 4:
      s.mono = true;
      if (style.code_color) s.color = rgba(*style.code_color);
      s.decoration = rgba(style.code_background);
      s.decoration_width = 2.0f;
      break;
    case 5: {
      s.color = rgba(style.link_color);
      zevo_zovi::Color u = style.link_color;
      u.a = 0.65f;
      s.underline = rgba(u);
      rivi_rodu::layout::span::Link link;
      link.id = std::get<model::Mark::Link>(m.v).address;
      link.role = "link";
      link.range = {a, b};
      out.links.push_back(std::move(link));
      break;
    }
    default:
      return;
  }
  out.spans.push_back(std::move(s));
}

}  // namespace

display::RichDisplay TextEdit::rich_display_specs(float base_weight, const model::RichStyle& style) const {
  display::RichDisplay out;
  if (secure) return out;
  // 2. Marks.
  for (const auto& m : marks)
    for (const auto& [a, b] : map_range_to_display(m.start, m.end)) style_range(out, m.mark, a, b, base_weight, style);
  // 3. The composition shows the style typing would give.
  const auto [s, e] = range();
  if (composition && !composition->text.empty()) {
    const auto a = static_cast<std::uint32_t>(s), b = static_cast<std::uint32_t>(s + composition->text.size());
    for (const auto& m : active_marks())
      if (m.tag() != 6) style_range(out, m, a, b, base_weight, style);
  }
  // 4.-5. Display blocks.
  const display::Display d = display();
  const std::string_view dt = d.text.view();
  const std::size_t count = replace::count_newlines(dt) + 1;
  if (blocks.empty()) {
    out.blocks.assign(count, rivi_rodu::block::Block{});
  } else if (!composition) {
    out.blocks = blocks.to_vector();
    if (out.blocks.size() < count) out.blocks.resize(count, rivi_rodu::block::Block{});
  } else {
    out.blocks = blocks.to_vector();
    const std::size_t m = util::paragraph_of(text.view(), s), t = util::paragraph_of(text.view(), e);
    if (t < out.blocks.size() && m < t)
      out.blocks.erase(out.blocks.begin() + static_cast<std::ptrdiff_t>(m + 1),
                       out.blocks.begin() + static_cast<std::ptrdiff_t>(t + 1));
    const rivi_rodu::block::Block fill = m < out.blocks.size() ? out.blocks[m] : rivi_rodu::block::Block{};
    if (out.blocks.size() < count) out.blocks.resize(count, fill);
  }
  // 6. Code paragraphs show in the code face.
  std::size_t start = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t end = util::line_end(dt, start);
    if (i < out.blocks.size() && out.blocks[i].kind == 4 && end > start) {
      rivi_rodu::layout::span::Span sp;
      sp.range = {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)};
      sp.mono = true;
      if (style.code_color) sp.color = rgba(*style.code_color);
      out.spans.push_back(std::move(sp));
    }
    start = end + 1;
  }
  return out;
}

void TextEdit::set_secure(bool on) {
  secure = on;
  if (on) {
    history = std::make_shared<history::History>();
    history_lent = false;
    if (!group.idle()) group.v = history::Group::Masked{};
    marks.clear();
    blocks.clear();
    soft_breaks.clear();
    typing.reset();
    cancel_composition();
    return;
  }
  if (group.tag() == 1) {
    sync_invariants();
    group.v = history::Group::Open{snapshot_now()};
  }
}

void TextEdit::conceal() {
  if (!secure) return;
  revealed = false;
  Wiped mask;
  if (line_mode == LineMode::Multi) {
    if (!text.empty()) mask_into(mask, 12);
  } else {
    mask_into(mask, text.scalars_before(text.size()));
  }
  replace_text(std::move(mask));
  concealed = true;
}

}  // namespace dudo_veru
