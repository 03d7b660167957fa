// Click units and hits in text inputs.
#include <veda/runtime/selection/click_units.hpp>

#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/selection/selectable.hpp>
#include <dudo_veru/text_edit.hpp>
#include <veda/runtime/commit/text_layout.hpp>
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

namespace veda::runtime {

std::optional<std::array<float, 4>> RuntimeCore::caret_rect(std::size_t i) const {
  if (i >= tree.nodes.size()) return std::nullopt;
  const Node& n = tree.nodes[i];
  if (!n.input || !n.input->edit || !n.text || !n.text_layout) return std::nullopt;
  const auto& f = keyboard.focus.focus;
  if (!f.focused || !f.path || *f.path != n.path) return std::nullopt;
  const dudo_veru::TextEdit& edit = *n.input->edit;
  const float sc = scale > 0 ? scale : 1;
  const auto r = placed(tree.nodes, i, true);
  const auto flow = n.text_layout->flow();
  float x = r[0] + n.padding[0];
  if (!(n.text->wrap && n.text->layout_places_lines)) {
    const auto extent = flow.extent();
    const float lw = extent ? extent->second - extent->first : 0;
    const float w = std::max(std::ceil((lw - 0.001f) * 64), 0.0f) / 64 / sc;
    const float right = r[0] + r[2] - n.padding[2];
    const bool rtl = n.text->rtl || n.rtl != 0;
    if (!n.text->wrap) {
      if ((n.text->align == 0 && rtl) || (n.text->align == 2 && !rtl)) x = right - w;
      else if (n.text->align == 1) x += (right - x - w) * 0.5f;
    }
  }
  if (n.input->single_line) {
    const auto& scrolls = paint.content.input_scroll;
    if (const auto it = scrolls.find(n.path); it != scrolls.end()) x -= it->second;
  }
  const std::size_t at = commit::text_layout::caret_index(edit, n.text->text.size());
  const auto c = flow.caret(at, edit.upstream, 1.5f * sc);
  float h = static_cast<float>(c.y1 - c.y0) / sc;
  if (!(c.y1 > c.y0)) h = n.text->style.line_height > 0 ? n.text->style.line_height : 1.25f * n.text->style.size;
  return std::array<float, 4>{x + static_cast<float>(c.x0) / sc, static_cast<float>(c.y0) / sc + r[1] + n.padding[1],
                              1.5f, h};
}

bool RuntimeCore::caret_moved() {
  // Only the focused input shows a caret, so it is the one node to look at.
  std::optional<std::pair<std::string, std::array<float, 4>>> now;
  const auto& f = keyboard.focus.focus;
  if (f.focused && f.path)
    if (const auto i = tree.index_of_path(*f.path))
      if (const auto r = caret_rect(*i)) now.emplace(tree.nodes[*i].path, *r);
  auto& seen = text_input.caret_seen;
  if (seen == now) return false;
  seen = std::move(now);
  return true;
}

}  // namespace veda::runtime
