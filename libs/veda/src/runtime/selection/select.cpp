// The runtime's text selection: ends resolved against the node store, the drag mapping, the
// per-element ranges and the value handed to handlers.
#include <veda/runtime/core.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/commit/path.hpp>
#include <veda/runtime/input/action.hpp>
#include <veda/runtime/selection/copy_join.hpp>
#include <veda/runtime/selection/edge_steps.hpp>
#include <veda/runtime/selection/links.hpp>
#include <veda/runtime/selection/pins.hpp>
#include <veda/runtime/selection/selectable.hpp>
#include <veda/el/virtual_list.hpp>
#include <rivi_rodu/paragraphs.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <limits>

namespace veda::runtime {
namespace {

namespace sel = selection::selectable;
using sel::phase::Event;
using sel::phase::SelectUnit;
using End = sel::virtual_selection::SelectionEnd;

std::optional<std::size_t> mounted(const End& e) {
  if (const auto* m = std::get_if<End::Mounted>(&e.v)) return m->node;
  return std::nullopt;
}

bool sl_boundary(std::string_view text, std::uint64_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

}  // namespace

std::string_view RuntimeCore::content_of(std::size_t i) const {
  if (i >= tree.nodes.size() || !tree.nodes[i].text) return {};
  return tree.nodes[i].text->text;
}

std::optional<std::size_t> RuntimeCore::group_of(std::size_t i) const {
  for (auto at = i < tree.nodes.size() ? tree.nodes[i].parent : std::nullopt; at; at = tree.nodes[*at].parent)
    if ((tree.nodes[*at].selection & 4) != 0) return at;
  return std::nullopt;
}

bool RuntimeCore::member(std::size_t i, std::optional<std::size_t> group) const {
  return is_selectable(i) && !(tree.nodes[i].text && tree.nodes[i].text->secure) && group_of(i) == group &&
         tree.nodes[i].hidden == 0 && !subtree_exiting(i);
}

std::optional<std::size_t> RuntimeCore::live(std::string_view path) const {
  if (const auto i = tree.index_of_path(path); i && tree.nodes[*i].hidden == 0 && !subtree_exiting(*i)) return i;
  for (std::size_t i = 0; i < tree.nodes.size(); ++i)
    if (tree.nodes[i].path == path && tree.nodes[i].hidden == 0 && !subtree_exiting(i)) return i;
  return std::nullopt;
}

std::vector<std::size_t> RuntimeCore::group_texts(std::size_t group) const {
  std::vector<std::size_t> out;
  const std::size_t last = tree.subtree_end(group);
  for (std::size_t j = group + 1; j <= last && j < tree.nodes.size(); ++j)
    if (member(j, group)) out.push_back(j);
  return out;
}

End RuntimeCore::selection_holder_end() const {
  const sel::phase::Selection* s = sel::phase::selection_of(text_input.phase);
  if (!s) return End{};
  const End a = resolve_end(s->anchor_path, s->anchor_virtual);
  if (a.tag() == 2) return a;
  std::uint64_t length = std::max({s->anchor, s->focus, s->unit_end});
  if (s->far) {
    const End f = resolve_end(s->far->path, s->far->virtual_end);
    length = f.tag() != 2 && tree_order(a) < tree_order(f) ? 0 : std::max(s->anchor, s->unit_end);
  }
  return sel::kept(s->anchor_text, end_content(a), length) ? a : End{};
}

End RuntimeCore::focus_holder_end(const End& a) const {
  const sel::phase::Selection* s = sel::phase::selection_of(text_input.phase);
  if (!s || a.tag() == 2) return End{};
  if (!s->far) return a;
  const End f = resolve_end(s->far->path, s->far->virtual_end);
  if (f.tag() == 2) return End{};
  const auto ga = end_group_path(a), gf = end_group_path(f);
  if (!ga || !gf || *ga != *gf) return End{};
  const std::uint64_t length = tree_order(a) < tree_order(f) ? s->focus : 0;
  return sel::kept(s->far->text, end_content(f), length) ? f : End{};
}

bool RuntimeCore::has_nonempty_selection() const {
  const sel::phase::Selection* s = sel::phase::selection_of(text_input.phase);
  const End a = selection_holder_end();
  const End f = focus_holder_end(a);
  if (!s || a.tag() == 2 || f.tag() == 2) return false;
  if (a != f) return true;
  const auto [lo, hi] = std::minmax(s->anchor, s->focus);
  return lo < hi && end_content(a).size() >= hi;
}

void RuntimeCore::select_step(Event event) {
  // Every event but a drag stops edge scrolling; its effects are dropped.
  if (!std::holds_alternative<Event::Drag>(event.v))
    (void)sel::edge_scroll::step(text_input.edge_scroll, sel::edge_scroll::EdgeEvent{sel::edge_scroll::EdgeEvent::Stop{}});
  carry_select(sel::phase::step(text_input.phase, std::move(event)));
}

void RuntimeCore::carry_select(sel::phase::Effects effects) {
  struct Publish {
    RuntimeCore& core;
    ~Publish() {
      core.sync_selection_pins();
      core.selected_ranges = core.selection_by_path();
    }
  } publish{*this};
  auto it = std::move(effects).into_iter();
  while (const auto effect = it.next()) {
    if (*effect != 1) continue;
    sel::phase::Selection* s = sel::phase::selection_of(text_input.phase);
    if (!s) continue;
    text_input.row_hashes.clear();
    const End a = selection_holder_end();
    const End f = focus_holder_end(a);
    s->between = a.tag() != 2 && f.tag() != 2 ? between_hash_ends(a, f) : 0;
    // The mounted rows between the ends, so a commit that changes one of them drops the selection.
    if (const auto group = a.tag() != 2 && f.tag() != 2 ? end_group_path(a) : std::nullopt)
      if (const auto cross = is_cross_row_virtual(f, a))
        if (const auto it = commit.virtual_lists.find(cross->list); it != commit.virtual_lists.end()) {
          const auto& list = it->second;
          const std::size_t from = std::max(cross->first, list.window_start);
          const std::size_t to = std::min({cross->last + 1, list.window_end, list.keys.size()});
          for (std::size_t r = from; r < to; ++r)
            if (const auto hash = mounted_row_hash(cross->list, list.keys[r], *group))
              text_input.row_hashes[commit::path::node_path(cross->list, list.keys[r], 0)] = *hash;
        }
    if (a.tag() != 2) text_input.holder_group = end_group_path(a).value_or(end_path(a));
  }
}

namespace {

// Where a node's text starts in window points, inside the box it is drawn in, with the
// alignment offset of a text narrower than its box.
std::array<float, 2> sl_text_origin(const Node& n, const std::array<float, 4>& box, float zoom, float sc) {
  float origin = box[0] + zoom * n.padding[0];
  const float right = box[2] - zoom * n.padding[2];
  if (!(n.text->wrap && n.text->layout_places_lines) && !n.text->wrap) {
    const auto extent = n.text_layout->flow().extent();
    const float lw = extent ? extent->second - extent->first : 0;
    const float w = std::max(std::ceil((zoom * lw - 0.001f) * 64), 0.0f) / 64 / sc;
    const bool rtl = n.text->rtl || n.rtl != 0;
    if ((n.text->align == 0 && rtl) || (n.text->align == 2 && !rtl)) origin = right - w;
    else if (n.text->align == 1) origin += (right - origin - w) * 0.5f;
  }
  return {origin, box[1] + zoom * n.padding[1]};
}

}  // namespace

// The node's box and the point in its unrotated frame.
static std::pair<std::array<float, 4>, std::array<float, 2>> sl_frame(const RuntimeCore& core, std::size_t i, float x,
                                                                      float y) {
  if (const auto* t = core.turn_of(i); t && core.hit.clips[i].unturned) return core.unturned_box_and_point(i, x, y);
  const auto r = core.placed(core.tree.nodes, i, true);
  return {{r[0], r[1], r[0] + r[2], r[1] + r[3]}, {x, y}};
}

std::optional<std::uint64_t> RuntimeCore::text_index_at(std::size_t i, float x, float y) const {
  if (i >= tree.nodes.size()) return std::nullopt;
  const Node& n = tree.nodes[i];
  if (!n.text || !n.text_layout) return std::nullopt;
  const float zoom = std::max(n.zoom, 0.0001f);
  const float sc = scale > 0 ? scale : 1;
  const auto [box, p] = sl_frame(*this, i, x, y);
  const auto origin = sl_text_origin(n, box, zoom, sc);
  const float lx = (p[0] - origin[0]) * sc / zoom;
  const float ly = (p[1] - origin[1]) * sc / zoom;
  std::uint64_t h = n.text_layout->flow().hit(lx, ly).position;
  // Elided text shows the ellipsis in place of the cut; a hit on it lands after the cut.
  if (n.elision) {
    const std::uint64_t cut = n.elision->keep_end, resume = n.elision->resume;
    if (h > cut) h = h < cut + 3 ? resume : h + resume - cut - 3;
  }
  return std::min<std::uint64_t>(h, n.text->text.size());
}

std::vector<std::pair<std::uint64_t, std::array<float, 4>>> RuntimeCore::link_boxes_in(std::size_t i,
                                                                                       const std::array<float, 4>& box,
                                                                                       float zoom) const {
  std::vector<std::pair<std::uint64_t, std::array<float, 4>>> out;
  if (i >= tree.nodes.size()) return out;
  const Node& n = tree.nodes[i];
  if (!n.text || !n.text_layout || !n.text->cold.present() || n.text->cold->links.empty()) return out;
  zoom = std::max(zoom, 0.0001f);
  const float sc = scale > 0 ? scale : 1;
  const auto origin = sl_text_origin(n, box, zoom, sc);
  const auto flow = n.text_layout->flow();
  const std::uint64_t length = n.text->text.size();
  const auto& links = n.text->cold->links;
  for (std::size_t k = 0; k < links.size(); ++k) {
    // A link inside the elided part shows nowhere.
    const auto [s, e] = selection::links::shown_range(links[k].range.start, links[k].range.end, length,
                                                      n.elision ? &*n.elision : nullptr);
    if (s >= e) continue;
    for (const auto& [b, baseline] : flow.range_boxes(s, e, false)) {
      (void)baseline;
      out.push_back({k,
                     {origin[0] + static_cast<float>(b.x0) * zoom / sc, origin[1] + static_cast<float>(b.y0) * zoom / sc,
                      origin[0] + static_cast<float>(b.x1) * zoom / sc, origin[1] + static_cast<float>(b.y1) * zoom / sc}});
    }
  }
  return out;
}

std::optional<std::pair<std::size_t, std::array<float, 4>>> RuntimeCore::highlight_target(std::string_view name) const {
  return highlight_target_with(tree.nodes, commit.outputs.marks.get(), name, true);
}

std::optional<std::pair<std::size_t, std::array<float, 4>>> RuntimeCore::highlight_target_with(
    const std::vector<Node>& nodes, const std::vector<commit::TextMark>* marks, std::string_view name,
    bool committed) const {
  if (marks == nullptr || name.empty()) return std::nullopt;
  std::optional<std::pair<std::size_t, std::array<float, 4>>> out;
  for (const auto& mark : *marks) {
    if (!commit::path::names_mark(name, mark.name, mark.path)) continue;
    std::optional<std::size_t> at;
    if (committed) {
      at = tree.index_of_path(mark.path);
    } else {
      for (std::size_t k = 0; k < nodes.size() && !at; ++k)
        if (nodes[k].path == mark.path) at = k;
    }
    if (!at || nodes[*at].hidden != 0 || (committed && subtree_exiting(*at))) continue;
    const Node& n = nodes[*at];
    if (!n.text || n.text->secure || !n.text_layout || (n.input && n.input->secure)) continue;
    // Boxes of the marked range within the node's layout box, unzoomed.
    const float sc = scale > 0 ? scale : 1;
    const auto origin = sl_text_origin(n, n.rect, 1.0f, sc);
    const std::uint64_t length = n.text->text.size();
    const auto [s, e] = std::pair{std::min<std::uint64_t>(mark.range.first, length),
                                  std::min<std::uint64_t>(mark.range.second, length)};
    if (s >= e) continue;
    for (const auto& [b, baseline] : n.text_layout->flow().range_boxes(s, e, false)) {
      (void)baseline;
      const std::array<float, 4> r{origin[0] + static_cast<float>(b.x0) / sc, origin[1] + static_cast<float>(b.y0) / sc,
                                   origin[0] + static_cast<float>(b.x1) / sc, origin[1] + static_cast<float>(b.y1) / sc};
      if (!out) {
        out = std::pair{*at, r};
      } else {
        auto& u = out->second;
        u = {std::min(u[0], r[0]), std::min(u[1], r[1]), std::max(u[2], r[2]), std::max(u[3], r[3])};
      }
    }
  }
  return out;
}

std::vector<std::pair<std::uint64_t, std::array<float, 4>>> RuntimeCore::link_boxes(std::size_t i,
                                                                                    const std::array<float, 4>& box) const {
  return link_boxes_in(i, box, i < tree.nodes.size() ? tree.nodes[i].zoom : 1.0f);
}

std::optional<std::size_t> RuntimeCore::link_at(std::size_t i, float x, float y) const {
  if (i >= tree.nodes.size()) return std::nullopt;
  const Node& n = tree.nodes[i];
  if (!n.text || !n.text_layout || !n.text->cold.present() || n.text->cold->links.empty()) return std::nullopt;
  const auto [box, p] = sl_frame(*this, i, x, y);
  for (const auto& [k, r] : link_boxes(i, box))
    if (r[0] <= p[0] && p[0] < r[2] && r[1] <= p[1] && p[1] < r[3]) return static_cast<std::size_t>(k);
  return std::nullopt;
}

std::pair<std::uint64_t, std::uint64_t> RuntimeCore::unit_in(std::size_t i, std::uint64_t at, SelectUnit unit) const {
  const std::string_view text = content_of(i);
  const auto range = sel::unit_at(text, text.size(), at, unit);
  if (unit != SelectUnit::Word || !tree.nodes[i].text || !tree.nodes[i].text->cold.present()) return range;
  // A word never starts or ends inside text that copying skips.
  auto [s, e] = range;
  const auto& skip = tree.nodes[i].text->cold->copy_skip;
  for (bool moved = true; moved;) {
    moved = false;
    for (const auto& [a, b] : skip)
      if (a <= s && s < b && b <= range.second && s != b) s = b, moved = true;
  }
  for (bool moved = true; moved;) {
    moved = false;
    for (const auto& [a, b] : skip)
      if (a < e && e <= b && a >= s && e != a) e = a, moved = true;
  }
  return s < e ? std::pair{s, e} : range;
}

std::optional<std::array<float, 4>> RuntimeCore::shown_box(std::size_t i) const {
  if (i < paint.drawn.size() && paint.drawn.size() == tree.nodes.size()) {
    const auto& d = paint.drawn[i];
    if (d.width > 0 || d.height > 0) return std::array<float, 4>{d.x, d.y, d.x + d.width, d.y + d.height};
  }
  const auto r = placed(tree.nodes, i, true);
  return std::array<float, 4>{r[0], r[1], r[0] + r[2], r[1] + r[3]};
}

void RuntimeCore::selection_drag(float x, float y) {
  const auto* dragging = std::get_if<sel::phase::Phase::Dragging>(&text_input.phase.v);
  if (!dragging) return;
  const SelectUnit unit = dragging->unit;
  const std::uint64_t unit_start = dragging->selection.unit_start, unit_end = dragging->selection.unit_end;
  const End a = selection_holder_end();
  if (a.tag() == 2) {
    select_step(Event{Event::Clear{}});
    return;
  }
  // An anchor in a row that scrolled away is pinned, not mounted: the drag maps into its group.
  const std::optional<std::size_t> anchor = mounted(a);
  std::optional<std::size_t> group;
  if (anchor) group = group_of(*anchor);
  else if (const auto g = end_group_path(a)) group = live(*g);
  if (!anchor && !group) return;
  std::size_t node = anchor.value_or(0);
  std::optional<std::uint64_t> index;
  if (group) {
    struct Shown {
      std::size_t node;
      std::array<float, 4> box;
    };
    std::vector<Shown> shown;
    for (const std::size_t t : group_texts(*group))
      if (const auto b = shown_box(t)) shown.push_back({t, *b});
    std::stable_sort(shown.begin(), shown.end(),
                     [](const Shown& l, const Shown& r) { return std::strong_order(l.box[1], r.box[1]) < 0; });
    struct Band {
      std::size_t first, last;
      float top, bottom;
    };
    std::vector<Band> bands;
    for (std::size_t k = 0; k < shown.size(); ++k) {
      const auto& b = shown[k].box;
      if (!bands.empty() && b[1] < bands.back().bottom) {
        bands.back().last = k;
        bands.back().bottom = std::max(bands.back().bottom, b[3]);  // a NaN bottom loses
      } else {
        bands.push_back({k, k, b[1], b[3]});
      }
    }
    const auto smallest = [&](const Band& band) {
      std::size_t best = shown[band.first].node;
      for (std::size_t k = band.first; k <= band.last; ++k) best = std::min(best, shown[k].node);
      return best;
    };
    const auto largest = [&](const Band& band) {
      std::size_t best = shown[band.first].node;
      for (std::size_t k = band.first; k <= band.last; ++k) best = std::max(best, shown[k].node);
      return best;
    };
    const Band* in = nullptr;
    for (const Band& band : bands)
      if (band.top <= y && y < band.bottom) {
        in = &band;
        break;
      }
    if (in) {
      float best = std::numeric_limits<float>::infinity();
      node = shown[in->first].node;
      for (std::size_t k = in->first; k <= in->last; ++k) {
        const auto& b = shown[k].box;
        const float d = std::max({b[0] - x, x - b[2], 0.0f});
        if (d < best) best = d, node = shown[k].node;
      }
      index = text_index_at(node, x, y);
      if (!index) return;
    } else {
      const Band* above = nullptr;
      const Band* below = nullptr;
      for (const Band& band : bands) {
        if (band.top <= y) above = &band;
        if (band.top > y && !below) below = &band;
      }
      if (!above && !below) return;
      const bool forward = above && below && tree_order(a) < tree_order(End{End::Mounted{smallest(*below)}});
      if (above && (!below || forward)) {
        node = largest(*above);
        index = content_of(node).size();
      } else {
        node = smallest(*below);
        index = 0;
      }
    }
  } else {
    index = text_index_at(*anchor, x, y);
    if (!index) return;
  }
  const auto [us, ue] = unit_in(node, *index, unit);
  Event::Drag drag;
  if (anchor && node == *anchor) {
    if (unit_start <= us) drag.anchor = unit_start, drag.focus = std::max(ue, unit_end);
    else drag.anchor = unit_end, drag.focus = us;
  } else {
    if (tree_order(a) < tree_order(End{End::Mounted{node}})) drag.anchor = unit_start, drag.focus = ue;
    else drag.anchor = unit_end, drag.focus = us;
    drag.far = std::pair{tree.nodes[node].path, std::string(content_of(node))};
  }
  carry_select(sel::phase::step(text_input.phase, Event{std::move(drag)}));
}

std::vector<std::array<std::size_t, 3>> RuntimeCore::selection_ranges() const {
  std::vector<std::array<std::size_t, 3>> out;
  const sel::phase::Selection* s = sel::phase::selection_of(text_input.phase);
  const End a = selection_holder_end();
  const End f = focus_holder_end(a);
  if (!s || a.tag() == 2 || f.tag() == 2) return out;
  if (a == f) {
    const auto an = mounted(a);
    const auto [lo, hi] = std::minmax(s->anchor, s->focus);
    if (an && lo < hi && hi <= content_of(*an).size()) out.push_back({*an, lo, hi});
    return out;
  }
  const bool anchor_first = tree_order(a) < tree_order(f);
  const End& first_end = anchor_first ? a : f;
  const End& last_end = anchor_first ? f : a;
  const std::uint64_t first_index = anchor_first ? s->anchor : s->focus;
  const std::uint64_t last_index = anchor_first ? s->focus : s->anchor;
  const auto group_path = end_group_path(a);
  const auto group = group_path ? live(*group_path) : std::nullopt;
  if (!group) return out;
  const auto first = mounted(first_end), last = mounted(last_end);
  const auto add = [&](std::size_t j) {
    const std::uint64_t length = content_of(j).size();
    const std::uint64_t start = j == first ? std::min(first_index, length) : 0;
    const std::uint64_t end = j == last ? std::min(last_index, length) : length;
    if (start < end) out.push_back({j, start, end});
  };
  if (first && last) {
    for (std::size_t j = *first; j <= *last; ++j)
      if (member(j, group)) add(j);
    return out;
  }
  // An end in an unmounted row: the mounted texts of the group that sort between the ends.
  const auto kf = tree_order(first_end), kl = tree_order(last_end);
  for (const std::size_t j : group_texts(*group)) {
    const auto k = tree_order(End{End::Mounted{j}});
    if (kf <= k && k <= kl) add(j);
  }
  return out;
}

std::vector<layout_read::SelectionRange> RuntimeCore::selection_by_path() const {
  std::vector<layout_read::SelectionRange> out;
  for (const auto& [n, s, e] : selection_ranges()) out.push_back({tree.nodes[n].path, s, e});
  return out;
}

bool RuntimeCore::selection_backward() const {
  const sel::phase::Selection* s = sel::phase::selection_of(text_input.phase);
  const End a = selection_holder_end();
  const End f = focus_holder_end(a);
  if (!s || a.tag() == 2 || f.tag() == 2) return false;
  if (a == f) return s->focus < s->anchor;
  return tree_order(f) < tree_order(a);
}

std::optional<std::tuple<std::string, std::uint64_t, std::uint64_t>> RuntimeCore::text_selection() const {
  const sel::phase::Selection* s = sel::phase::selection_of(text_input.phase);
  const End a = selection_holder_end();
  const End f = focus_holder_end(a);
  if (!s || a.tag() == 2 || f.tag() == 2) return std::nullopt;
  const std::uint64_t length = end_content(a).size();
  if (a == f) return std::tuple{s->anchor_path, std::min(s->anchor, s->focus), std::max(s->anchor, s->focus)};
  if (tree_order(a) < tree_order(f)) return std::tuple{s->anchor_path, std::min(s->anchor, length), length};
  return std::tuple{s->anchor_path, std::uint64_t{0}, std::min(s->anchor, length)};
}

std::optional<std::size_t> RuntimeCore::selection_holder() const {
  const End a = selection_holder_end();
  if (const auto n = mounted(a)) return n;
  if (const auto n = mounted(focus_holder_end(a))) return n;
  if (text_input.holder_group)
    if (const auto g = live(*text_input.holder_group)) return g;
  // The list holding the anchor's row, which scrolled away with it.
  const sel::phase::Selection* s = sel::phase::selection_of(text_input.phase);
  if (s && s->anchor_virtual) return live(s->anchor_virtual->list);
  return std::nullopt;
}

sel::text_selection::SelectedText RuntimeCore::selected_piece(std::size_t i, std::uint64_t start, std::uint64_t end,
                                                              bool relative, std::size_t base) const {
  const Node& n = tree.nodes[i];
  sel::text_selection::SelectedText p;
  if (!relative) {
    p.path = n.path;
  } else if (i != base) {
    const std::string& b = tree.nodes[base].path;
    p.path = n.path.size() > b.size() && n.path.starts_with(b) && n.path[b.size()] == '/' ? n.path.substr(b.size() + 1)
                                                                                           : n.path;
  }
  const std::string_view text = content_of(i);
  if (n.text)
    if (auto src = n.text->copy_slice(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)))
      p.source = std::move(*src);
  if (start <= end && end <= text.size() && sl_boundary(text, start) && sl_boundary(text, end))
    p.text = std::string(text.substr(start, end - start));
  p.key = n.key;
  p.start = start;
  p.end = end;
  p.length = text.size();
  // The copyable core: the text without the runs of skipped ranges at either edge.
  std::uint64_t core_start = 0, core_end = text.size();
  if (n.text && n.text->cold.present()) {
    const auto& skip = n.text->cold->copy_skip;
    for (bool moved = true; moved;) {
      moved = false;
      for (const auto& [a, b] : skip)
        if (a <= core_start && core_start < b) core_start = b, moved = true;
    }
    for (bool moved = true; moved;) {
      moved = false;
      for (const auto& [a, b] : skip)
        if (a < core_end && core_end <= b) core_end = a, moved = true;
    }
    if (core_start >= core_end) core_start = 0, core_end = text.size();
  }
  p.whole = start < end && !text.empty() && start <= core_start && end >= core_end;
  return p;
}

bool RuntimeCore::beside(std::size_t a, std::size_t b) const {
  const auto box = [&](std::size_t i) { return shown_box(i).value_or(std::array<float, 4>{}); };
  const auto ba = box(a), bb = box(b);
  return bb[1] < ba[3] - 0.5f && (bb[0] >= ba[2] - 0.5f || bb[2] <= ba[0] + 0.5f);
}

std::string RuntimeCore::joined(const std::vector<std::array<std::size_t, 3>>& ranges) const {
  sel::copy_join::CopyJoin join;
  std::optional<std::size_t> previous;
  for (const auto& [n, s, e] : ranges) {
    const Node& node = tree.nodes[n];
    if (!node.text) continue;
    const auto text = node.text->copy_slice(static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(e));
    if (!text) continue;
    join.push(*node.text, s, e, *text, previous && beside(*previous, n), std::nullopt);
    previous = n;
  }
  return join.finish();
}

std::optional<sel::text_selection::TextSelection> RuntimeCore::selection_value(
    const ::veda::states::States* states) const {
  if (selection_spans_unmounted()) return collect_virtual_selection(states, false, 0);
  const auto ranges = selection_ranges();
  if (ranges.empty()) return std::nullopt;
  sel::text_selection::TextSelection out;
  for (const auto& [n, s, e] : ranges) out.pieces.push_back(selected_piece(n, s, e, false, n));
  out.text = joined(ranges);
  out.backward = selection_backward();
  return out;
}

namespace {

sel::SelectionBasis sl_basis(const sel::phase::Phase& phase, std::uint64_t commits) {
  sel::SelectionBasis b;
  b.commit_count = commits;
  b.dragging = std::holds_alternative<sel::phase::Phase::Dragging>(phase.v);
  if (const auto* s = sel::phase::selection_of(phase)) {
    b.anchor_path = s->anchor_path;
    if (s->far) b.far_path = s->far->path;
    b.anchor = s->anchor;
    b.focus = s->focus;
  }
  return b;
}

bool sl_same_piece(const sel::text_selection::SelectedText& a, const sel::text_selection::SelectedText& b) {
  return a.key == b.key && a.start == b.start && a.end == b.end && a.length == b.length && a.whole == b.whole &&
         a.source == b.source && (a.path == b.path || sel::same_keyed_path(a.path, b.path));
}

bool sl_same(const sel::SharedSelection& a, const sel::SharedSelection& b) {
  if (!a || !b) return !a && !b;
  if (a == b) return true;
  if (a->text != b->text || a->backward != b->backward || a->pieces.size() != b->pieces.size()) return false;
  for (std::size_t k = 0; k < a->pieces.size(); ++k)
    if (!sl_same_piece(a->pieces[k], b->pieces[k])) return false;
  return true;
}

}  // namespace

sel::SharedSelection RuntimeCore::selection_snapshot(const ::veda::states::States* states) {
  if (std::holds_alternative<sel::phase::Phase::Idle>(text_input.phase.v)) return nullptr;
  const sel::SelectionBasis basis = sl_basis(text_input.phase, commit.commits);
  if (text_input.snapshot && text_input.snapshot->basis == basis) return text_input.snapshot->selection;
  auto value = selection_value(states);
  sel::SharedSelection shared =
      value ? std::make_shared<const sel::text_selection::TextSelection>(std::move(*value)) : nullptr;
  text_input.snapshot = sel::Snapshot{basis, shared};
  return shared;
}

std::vector<input::action::Action> RuntimeCore::selection_changes(const ::veda::states::States* states) {
  std::vector<input::action::Action> out;
  auto& heard = text_input.heard;
  const sel::SelectionBasis basis = sl_basis(text_input.phase, commit.commits);
  if (heard.basis && *heard.basis == basis) return out;
  // An unchanged selection is reported once more when its drag ends.
  const bool notify_unchanged = !heard.basis || (heard.basis->dragging && !basis.dragging);
  heard.basis = basis;
  std::vector<std::size_t> listeners;
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    const Node& n = tree.nodes[i];
    if (n.handlers && n.handlers->on_selection_change && n.hidden == 0 && !subtree_exiting(i)) listeners.push_back(i);
  }
  if (heard.by_listener.empty() && listeners.empty()) return out;
  std::vector<std::size_t> selected;
  for (const auto& [n, s, e] : selection_ranges())
    if (s < e) selected.push_back(n);
  // Ends in rows: the rows still mounted count as selected, so listeners above them hear.
  if (const sel::phase::Selection* s = sel::phase::selection_of(text_input.phase); s && has_nonempty_selection()) {
    const auto row_of = [&](const std::optional<sel::virtual_selection::VirtualEnd>& ve) {
      if (!ve) return;
      if (const auto row = live(commit::path::node_path(ve->list, ve->row, 0))) selected.push_back(*row);
    };
    row_of(s->anchor_virtual);
    if (s->far) row_of(s->far->virtual_end);
  }
  const auto covers = [&](std::size_t l) {
    const std::size_t last = tree.subtree_end(l);
    return std::any_of(selected.begin(), selected.end(), [&](std::size_t n) { return l <= n && n <= last; });
  };
  if (heard.by_listener.empty() && std::none_of(listeners.begin(), listeners.end(), covers)) return out;
  const sel::SharedSelection snapshot = selected.empty() ? nullptr : selection_snapshot(states);
  decltype(heard.by_listener) next;
  for (const std::size_t l : listeners) {
    const std::string& path = tree.nodes[l].path;
    const sel::SharedSelection current = covers(l) ? snapshot : nullptr;
    sel::SharedSelection previous;
    bool had = false;
    if (auto it = heard.by_listener.find(path); it != heard.by_listener.end()) {
      previous = it->second, had = true;
      heard.by_listener.erase(it);
    } else {
      for (auto it2 = heard.by_listener.begin(); it2 != heard.by_listener.end(); ++it2)
        if (sel::same_keyed_path(it2->first, path)) {
          previous = it2->second, had = true;
          heard.by_listener.erase(it2);
          break;
        }
    }
    if (current) next[path] = current;
    if (sl_same(previous, current) && !notify_unchanged) continue;
    if (!current && !previous) continue;
    out.push_back(input::action::Action{input::action::SelectionChange{
        path, current, static_cast<std::uint8_t>(had ? 1 : 0), static_cast<std::uint8_t>(basis.dragging ? 1 : 0)}});
  }
  heard.by_listener = std::move(next);
  return out;
}

bool RuntimeCore::select_all_key(const ::veda::states::States* states) {
  const End a = selection_holder_end();
  std::optional<std::size_t> group_node;
  const auto logged = [&](std::string_view path) {
    if (frame.trace_channels) event_log::push(event_log, "select all " + std::string(path));
    return true;
  };
  if (const auto* v = std::get_if<End::Virtual>(&a.v)) {
    // The anchor's row is not mounted: its group may be gone with it.
    const auto group = end_group_path(a);
    if (!group) {
      select_span_ends(a, a);
      return logged(end_path(a));
    }
    group_node = live(*group);
    if (!group_node) {
      const auto* t = offscreen_text(v->list, v->text);
      const auto& texts = commit.virtual_lists.find(v->list)->second.pins->texts;
      std::optional<std::size_t> first, last;
      for (std::size_t k = 0; k < texts.size(); ++k)
        if (texts[k].row == t->row && texts[k].group == group && (texts[k].path == *group ||
                                                                   texts[k].path.starts_with(*group + "/"))) {
          if (!first) first = k;
          last = k;
        }
      if (!first) return false;
      select_span_ends(End{End::Virtual{v->list, *first}}, End{End::Virtual{v->list, *last}});
      return logged(*group);
    }
  } else if (const auto n = mounted(a)) {
    group_node = group_of(*n).value_or(*n);
  } else {
    std::optional<std::size_t> held = text_input.holder_group ? live(*text_input.holder_group) : std::nullopt;
    if (held && (tree.nodes[*held].selection & 4) != 0 && !group_texts(*held).empty()) group_node = held;
    else if (held && member(*held, group_of(*held))) group_node = held;
    if (!group_node) {
      std::optional<std::size_t> first;
      std::optional<std::size_t> root;
      for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        if (!member(i, group_of(i))) continue;
        const auto g = group_of(i);
        if (!first) {
          first = i, root = g;
        } else if (g != root || !root) {
          return false;  // texts of several groups, or several ungrouped texts
        }
      }
      if (!first) return false;
      group_node = root.value_or(*first);
    }
  }
  if ((tree.nodes[*group_node].selection & 4) != 0)
    if (const auto span = virtual_span_under(states, *group_node)) {
      select_span_ends(span->first, span->second);
      return logged(tree.nodes[*group_node].path);
    }
  std::vector<std::size_t> texts;
  if ((tree.nodes[*group_node].selection & 4) != 0) texts = group_texts(*group_node);
  else texts = {*group_node};
  if (texts.empty()) return false;
  select_span_ends(End{End::Mounted{texts.front()}}, End{End::Mounted{texts.back()}});
  return logged(tree.nodes[*group_node].path);
}

bool RuntimeCore::rows_unchanged() const {
  // Only rows mounted now can be compared; the pinned texts stand for the others.
  for (const auto& [path, list] : commit.virtual_lists)
    for (std::size_t r = list.window_start, e = std::min(list.window_end, list.keys.size()); r < e; ++r) {
      const auto seen = text_input.row_hashes.find(commit::path::node_path(path, list.keys[r], 0));
      if (seen == text_input.row_hashes.end()) continue;
      const auto now = mounted_row_hash(path, list.keys[r], *text_input.holder_group);
      if (now && *now != seen->second) return false;
    }
  return true;
}

void RuntimeCore::rebind_selection() {
  sel::phase::Selection* s = sel::phase::selection_of(text_input.phase);
  if (!s) return;
  // An end whose path changed keeps its element when the keyed path still names it.
  const auto rebound = [&](std::string& path, std::string_view stored, std::uint64_t length,
                           const std::optional<sel::virtual_selection::VirtualEnd>& ve) {
    if (resolve_end(path, ve).tag() != 2) return true;
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
      if (!is_selectable(i) || tree.nodes[i].hidden != 0 || subtree_exiting(i)) continue;
      if (!sel::same_keyed_path(path, tree.nodes[i].path) || !sel::kept(stored, content_of(i), length)) continue;
      path = tree.nodes[i].path;
      return true;
    }
    return false;
  };
  bool ok = rebound(s->anchor_path, s->anchor_text, std::max({s->anchor, s->unit_end, s->far ? 0 : s->focus}),
                    s->anchor_virtual);
  if (ok && s->far) ok = rebound(s->far->path, s->far->text, 0, s->far->virtual_end);
  if (ok && !text_input.row_hashes.empty() && text_input.holder_group) ok = rows_unchanged();
  if (!ok || selection_holder_end().tag() == 2) select_step(Event{Event::Clear{}});
  selected_ranges = selection_by_path();
}

}  // namespace veda::runtime
