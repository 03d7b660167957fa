// Click units and hits in text inputs.
#include <veda/runtime/selection/click_units.hpp>

#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/selection/selectable.hpp>
#include <dudo_veru/text_edit.hpp>
#include <rivi_rodu/paragraphs.hpp>

#include <algorithm>
#include <cmath>

namespace veda::runtime::selection::click {

std::optional<std::array<float, 2>> input_text_point(const RuntimeCore& core, std::size_t i, float x, float y) {
  if (i >= core.tree.nodes.size()) return std::nullopt;
  const Node& n = core.tree.nodes[i];
  if (!n.input || !n.text || !n.text_layout) return std::nullopt;
  const float zoom = std::max(n.zoom, 0.0001f);
  const auto r = core.placed(core.tree.nodes, i, true);
  const float sc = core.scale > 0 ? core.scale : 1;
  float ox = r[0] + zoom * n.padding[0];
  const float right = r[0] + r[2] - zoom * n.padding[2];
  if (!(n.text->wrap && n.text->layout_places_lines)) {
    const auto extent = n.text_layout->flow().extent();
    const float lw = extent ? extent->second - extent->first : 0;
    const float w = std::max(std::ceil((zoom * lw - 0.001f) * 64), 0.0f) / 64 / sc;
    const bool rtl = n.text->rtl || n.rtl != 0;
    if (!n.text->wrap) {
      if ((n.text->align == 0 && rtl) || (n.text->align == 2 && !rtl)) ox = right - w;
      else if (n.text->align == 1) ox += (right - ox - w) * 0.5f;
    }
  }
  const float oy = r[1] + zoom * n.padding[1];
  if (n.input->single_line) {
    const auto& scrolls = core.paint.content.input_scroll;
    if (const auto it = scrolls.find(n.path); it != scrolls.end()) ox -= zoom * it->second;
  }
  return std::array<float, 2>{(x - ox) / zoom, (y - oy) / zoom};
}

Hit hit(const dudo_veru::TextEdit& edit, const rivi_rodu::paragraphs::TextFlow& flow, bool single_line, float x,
        float y, float scale) {
  x *= scale;
  y *= scale;
  float height = 0;
  for (const auto& line : flow.block_lines(0)) height = std::max(height, line.bottom);
  if (x < 0 || single_line) y = std::clamp(y, 0.0f, std::max(height - 0.001f, 0.0f));
  else y = std::max(y, 0.0f);
  const auto h = flow.hit(x, y);
  Hit out;
  out.index = edit.model_index(h.position);
  out.second = h.anchor ? edit.model_index(*h.anchor) : out.index;
  out.affinity = h.upstream ? 1 : 0;
  return out;
}

std::pair<std::size_t, std::size_t> unit_at(const dudo_veru::TextEdit& edit, std::size_t at,
                                            selectable::phase::SelectUnit unit) {
  using selectable::phase::SelectUnit;
  const std::string_view text = edit.text.view();
  at = std::min(at, text.size());
  // Pills without line feeds are atomic.
  std::vector<std::pair<std::size_t, std::size_t>> pills;
  for (const auto& [range, label] : edit.pills())
    if (range.first < range.second && text.substr(range.first, range.second - range.first).find('\n') == std::string_view::npos)
      pills.push_back(range);
  if (unit == SelectUnit::Char) {
    for (const auto& [s, e] : pills)
      if (s < at && at < e) return at - s < e - at ? std::pair{s, s} : std::pair{e, e};
    return {at, at};
  }
  if (edit.secure || (unit == SelectUnit::Line && edit.line_mode == dudo_veru::LineMode::Single))
    return {0, text.size()};
  if (unit == SelectUnit::Word)
    for (const auto& [s, e] : pills)
      if (s <= at && at < e) return {s, e};
  auto [s, e] = selectable::unit_at(text, text.size(), at, unit);
  if (unit == SelectUnit::Line)
    for (const auto& [ps, pe] : pills)
      if (ps <= at && at < pe) s = std::min<std::uint64_t>(s, ps), e = std::max<std::uint64_t>(e, pe);
  // A unit never ends inside a pill.
  for (const auto& [ps, pe] : pills) {
    if (ps < s && s < pe) s = ps;
    if (ps < e && e <= pe) e = pe;
  }
  return {static_cast<std::size_t>(s), static_cast<std::size_t>(e)};
}

}  // namespace veda::runtime::selection::click
