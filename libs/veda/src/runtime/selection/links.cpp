// Links in text: their states for painting, presses that reach the text's link handlers, and
// the backgrounds, outlines and underlines of links in a state.
#include <veda/runtime/selection/links.hpp>

#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>

#include <rivi_rodu/layout/cursor.hpp>
#include <rivi_rodu/layout/underline.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <typeset/layout.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace veda::runtime {

namespace selection::links {

using rivi_rodu::layout::decorations::PaintedDeco;
using rivi_rodu::layout::decorations::Ring;
using rivi_rodu::layout::span::Rgba;

std::pair<std::uint64_t, std::uint64_t> shown_range(std::uint64_t start, std::uint64_t end, std::uint64_t length,
                                                    const types::Elision* elision) {
  std::uint64_t s = std::min(start, length), e = std::min(end, length);
  if (elision) {
    const std::uint64_t cut = elision->keep_end, resume = elision->resume;
    const std::uint64_t shown = cut + 3 + (length > resume ? length - resume : 0);
    if (e > cut) {
      s = s < cut ? s : s < resume ? cut + 3 : s + cut - resume + 3;
      e = std::max(e > resume ? e + cut - resume + 3 : cut, s);
    }
    s = std::min(s, shown), e = std::min(e, shown);
  }
  return {s, e};
}

std::optional<Rgba> LinkFx::color_at(std::uint64_t byte) const {
  for (const auto& e : entries)
    if (e.paint.kind != 2 && e.start <= byte && byte < e.end && e.paint.color) return *e.paint.color;
  return std::nullopt;
}

void LinkFx::decos_piece(const rivi_rodu::paragraphs::Piece& piece, std::uint32_t length, std::array<float, 2> origin,
                         std::vector<PaintedDeco>& out, float scale) const {
  if (!piece.layout || entries.empty()) return;
  if (piece.whole) return decos(entries, *piece.layout, length, origin, out, scale);
  std::vector<LinkEntry> clipped;
  for (const auto& e : entries) {
    const auto c = piece.clip(std::min(e.start, length), std::min(e.end, length));
    if (!c || c->first >= c->second) continue;
    LinkEntry part = e;
    part.start = static_cast<std::uint32_t>(c->first);
    part.end = static_cast<std::uint32_t>(c->second);
    clipped.push_back(std::move(part));
  }
  decos(clipped, *piece.layout, std::numeric_limits<std::uint32_t>::max(), origin, out, scale);
}

void LinkFx::decos(std::span<const LinkEntry> entries, const typeset::Layout& layout, std::uint32_t length,
                   std::array<float, 2> origin, std::vector<PaintedDeco>& out, float scale) {
  const auto& lines = layout.lines();
  for (const auto& e : entries) {
    const auto& look = e.paint;
    if (look.kind == 2) continue;
    const std::uint32_t s = std::min(e.start, length), end = std::min(e.end, length);
    if (s >= end) continue;
    for (const auto& [box, li] : rivi_rodu::layout::cursor::range_boxes(layout, s, end, false)) {
      if (li >= lines.size()) continue;
      const typeset::Line& line = lines[li];
      const float baseline = line.metrics.baseline;
      const float p = scale * e.margin;
      const float x = origin[0] + static_cast<float>(box.x0) - p;
      const float w = static_cast<float>(box.x1 - box.x0) + 2 * p;
      if (look.fill || look.border) {
        float ascent = 0, descent = 0;
        bool runs = false;
        for (const auto& run : line.runs) {
          if (run.text.start >= end || s >= run.text.end) continue;
          ascent = std::max(ascent, run.ascent);
          descent = std::max(descent, std::fabs(run.descent));
          runs = true;
        }
        const float top = runs ? std::trunc(baseline + origin[1] - ascent - scale)
                               : std::trunc(origin[1] + static_cast<float>(box.y0));
        const float bottom = runs ? std::trunc(scale + baseline + origin[1] + descent)
                                  : std::trunc(origin[1] + static_cast<float>(box.y1));
        const std::optional<Ring> ring =
            look.border ? std::optional(Ring{*look.border, scale * look.border_width}) : std::nullopt;
        auto same = std::find_if(out.begin(), out.end(), [&](const PaintedDeco& d) {
          return d.height > 0 && std::fabs(d.x - x) <= 1.5f && (!e.merge || std::fabs(d.x + d.width - x - w) <= 1.5f) &&
                 d.y < bottom && top < d.y + d.height;
        });
        if (same != out.end()) {
          if (look.fill) same->color = *look.fill;
          if (ring) same->ring = ring;
        } else {
          out.push_back({ring, x, top, w, bottom - top, look.fill.value_or(Rgba{0, 0, 0, 0}), 4 * scale, end - 1});
        }
      }
      if (look.underline) {
        const auto [l, r] = rivi_rodu::layout::underline::underline_edges(line, origin[0], static_cast<float>(box.x0),
                                                                          static_cast<float>(box.x1));
        const float y = std::trunc(2 * scale + baseline + origin[1]);
        auto same = std::find_if(out.begin(), out.end(), [&](const PaintedDeco& d) {
          return d.radius == 0 && !d.ring && std::fabs(d.x - l) <= 1.5f && std::fabs(d.width - (r - l)) <= 1.5f &&
                 std::fabs(d.y - y) <= 1.5f;
        });
        if (same != out.end()) same->color = *look.underline;
        else out.push_back({std::nullopt, l, y, r - l, std::max(scale, 1.0f), *look.underline, 0, 0});
      }
    }
  }
}

std::optional<LinkEntry> entry_for(const rivi_rodu::layout::span::Link& link, std::uint32_t start, std::uint32_t end,
                                   bool pressed, bool hovered, bool focused, Rgba text_color, float margin, bool merge) {
  std::optional<rivi_rodu::layout::span::LinkPaint> look;
  if (pressed) look = link.press ? link.press : link.hover;
  else if (hovered) look = link.hover;
  else if (focused) look = link.focus ? link.focus : link.hover;
  else return std::nullopt;
  // A focused link is always ringed: in its look's colours, else in the colour of its text.
  if (focused && !pressed && !hovered && (!look || !look->sets_any())) {
    if (!look) look.emplace();
    look->border = text_color;
  }
  if (!look) return std::nullopt;
  return LinkEntry{start, end, *look, margin, merge};
}

}  // namespace selection::links

namespace {

// The node of a path that has a text with links, or none.
const el::text_spec::TextCold* lk_links_of(const Node& n) {
  if (!n.text || !n.text->cold.present() || n.text->cold->links.empty()) return nullptr;
  return &*n.text->cold;
}

}  // namespace

selection::links::LinkStates RuntimeCore::link_states(std::size_t i) const {
  selection::links::LinkStates s;
  if (i >= tree.nodes.size()) return s;
  const Node& n = tree.nodes[i];
  if (!lk_links_of(n)) return s;
  const auto& p = pointer;
  if (p.pointer && p.hovered && *p.hovered == n.path)
    if (const auto at = link_at(i, (*p.pointer)[0], (*p.pointer)[1])) {
      s.hovered = true;
      s.hovered_link = *at;
    }
  if (const auto* held = p.press.held(); held && held->link && held->path == n.path && held->off_element != 2) {
    s.pressed_link = *held->link;
    s.pressed = s.hovered && s.hovered_link == s.pressed_link;
  }
  const auto& f = keyboard.focus.focus;
  if (text_input.focused_link && f.focused && f.path && *f.path == n.path) {
    s.focused = true;
    s.focused_link = *text_input.focused_link;
  }
  return s;
}

selection::links::LinkFx RuntimeCore::link_fx(std::size_t i, bool ring_shown) const {
  namespace lk = selection::links;
  lk::LinkFx fx;
  if (i >= tree.nodes.size()) return fx;
  const Node& n = tree.nodes[i];
  const auto* cold = lk_links_of(n);
  if (!cold) return fx;
  const auto st = link_states(i);
  const auto& spec = *n.text;
  const std::uint64_t length = spec.text.size();
  const bool merge = !cold->rings.empty();
  for (std::size_t k = 0; k < cold->links.size(); ++k) {
    const bool pressed = st.pressed && st.pressed_link == k;
    const bool hovered = st.hovered && st.hovered_link == k;
    const bool focused = st.focused && ring_shown && st.focused_link == k;
    if (!pressed && !hovered && !focused) continue;
    const auto& link = cold->links[k];
    const auto [s, e] =
        selection::links::shown_range(link.range.start, link.range.end, length, n.elision ? &*n.elision : nullptr);
    if (s >= e) continue;
    // The ring follows the text's colour at the link's first byte; the background reaches as
    // far as the first span over the link that says how far.
    std::optional<rivi_rodu::layout::span::Rgba> span_color;
    float margin = 2;
    bool width_set = false;
    for (const auto& sp : spec.spans) {
      if (!span_color && sp.color && sp.range.start <= link.range.start && link.range.start < sp.range.end)
        span_color = sp.color;
      if (!width_set && sp.decoration_width > 0 && sp.range.start < link.range.end && link.range.start < sp.range.end)
        margin = sp.decoration_width, width_set = true;
    }
    const auto text_color =
        span_color.value_or(rivi_rodu::layout::span::Rgba{spec.color.r, spec.color.g, spec.color.b, spec.color.a});
    if (auto entry = lk::entry_for(link, static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(e), pressed,
                                   hovered, focused, text_color, margin, merge))
      fx.entries.push_back(std::move(*entry));
  }
  return fx;
}

bool RuntimeCore::press_link(driver::AppDriver& driver, std::string_view path, std::uint64_t index, el::Tx& tx) {
  const auto i = node_index(path);
  if (!i) return false;
  const auto* cold = lk_links_of(tree.nodes[*i]);
  if (!cold || !cold->on_link || index >= cold->links.size()) return false;
  const std::string target = cold->links[index].id;
  if (frame.trace_channels) event_log::push(event_log, "link " + std::string(path) + " " + target);
  const auto handler = cold->on_link;
  (*handler)(driver.states(), target, tx);
  return true;
}

bool RuntimeCore::secondary_press_link(driver::AppDriver& driver, std::string_view path, std::uint64_t index,
                                       el::Tx& tx, double x, double y) {
  const auto i = node_index(path);
  if (!i) return false;
  const auto* cold = lk_links_of(tree.nodes[*i]);
  if (!cold || !cold->on_link_secondary || index >= cold->links.size()) return false;
  const std::string target = cold->links[index].id;
  if (frame.trace_channels) event_log::push(event_log, "link secondary " + std::string(path) + " " + target);
  const auto handler = cold->on_link_secondary;
  (*handler)(driver.states(), target, {x, y}, tx);
  return true;
}

void RuntimeCore::link_up(std::string_view path, std::uint64_t index, input::capture::PointerButton button, float x,
                          float y) {
  const auto i = tree.index_of_path(path);
  if (!i) return;
  if (const auto at = link_at(*i, x, y); at && *at == index) {
    const std::uint32_t fields = static_cast<std::uint32_t>(button.kind) | (std::uint32_t{button.other} << 16);
    frame.actions.push(input::action::Action{input::action::Link{std::string(path), index, fields}});
  }
}

bool RuntimeCore::link_key(driver::AppDriver& driver, std::size_t i, el::Tx& tx) {
  if (i >= tree.nodes.size() || !text_input.focused_link) return false;
  const Node& n = tree.nodes[i];
  const auto* cold = lk_links_of(n);
  if (!cold || *text_input.focused_link >= cold->links.size()) return false;
  (void)press_link(driver, n.path, *text_input.focused_link, tx);
  return true;
}

}  // namespace veda::runtime
