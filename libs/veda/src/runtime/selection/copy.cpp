// The copy command's two forms of the selection: plain text and HTML.
#include <veda/runtime/core.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/virtual_list.hpp>
#include <veda/runtime/commit/path.hpp>
#include <veda/runtime/selection/copy_html.hpp>
#include <veda/runtime/selection/pins.hpp>

#include <algorithm>

namespace veda::runtime {
namespace {

namespace html = selection::selectable::copy_html;
namespace sel = selection::selectable;
using End = sel::virtual_selection::SelectionEnd;

// The path below `base`: empty for the base itself, the path unchanged outside it.
std::string cp_relative(const std::string& path, std::string_view base) {
  if (path == base) return {};
  if (path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/')
    return path.substr(base.size() + 1);
  return path;
}

bool cp_within(std::string_view path, std::string_view outer) {
  return path == outer || (path.size() > outer.size() && path.starts_with(outer) && path[outer.size()] == '/');
}

std::optional<std::string> cp_text_or_none(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

bool cp_blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

const el::a11y::A11y* cp_a11y(const Node& n) { return n.cold.present() ? &n.cold->rare.a11y : nullptr; }

std::optional<std::size_t> cp_up(const std::vector<Node>& nodes, std::size_t from, std::string_view role) {
  for (auto at = nodes[from].parent; at; at = nodes[*at].parent)
    if (nodes[*at].role == role) return at;
  return std::nullopt;
}

// A list marker counts as ordered when it is digits, or dots, before its trailing dots.
bool cp_ordered_marker(std::string_view marker) {
  if (marker.empty()) return false;
  std::string_view core = marker;
  while (!core.empty() && core.back() == '.') core.remove_suffix(1);
  return std::all_of(core.begin(), core.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::string> RuntimeCore::copy_text(const ::veda::states::States* states) const {
  const auto& nodes = tree.nodes;
  const auto has_copy = [&](std::size_t i) { return nodes[i].handlers && nodes[i].handlers->on_copy; };
  const auto contains = [&](std::size_t outer, std::size_t inner) {
    return outer <= inner && inner <= tree.subtree_end(outer);
  };
  if (selection_spans_unmounted()) {
    const End a = selection_holder_end();
    const End f = focus_holder_end(a);
    if (a.tag() == 2 || f.tag() == 2) return std::nullopt;
    // An end in an unmounted row stands for its list's element.
    const auto stand_in = [&](const End& e) -> std::optional<std::size_t> {
      if (const auto* m = std::get_if<End::Mounted>(&e.v)) return m->node;
      const auto& v = std::get<End::Virtual>(e.v);
      const auto* t = offscreen_text(v.list, v.text);
      return t ? live(t->list) : std::nullopt;
    };
    const auto an = stand_in(a), fn = stand_in(f);
    if (!an || !fn) return std::nullopt;
    const auto handled = [&](const sel::virtual_selection::pins::CopyHandler& handler,
                             std::optional<sel::text_selection::TextSelection> value) -> std::optional<std::string> {
      if (!value) return std::nullopt;
      if (auto text = (*handler)(*value)) return text;
      return cp_text_or_none(std::move(value->text));
    };
    // Within the anchor's unmounted row, the pinned handlers of the elements holding its text.
    if (const auto* v = std::get_if<End::Virtual>(&a.v); v && offscreen_text(v->list, v->text)) {
      const auto* t = offscreen_text(v->list, v->text);
      const auto& pinned = commit.virtual_lists.find(v->list)->second.pins->handlers;
      const std::string focus_path = end_path(f);
      const std::string row_path = commit::path::node_path(t->list, t->row, 0);
      for (std::string at = t->path; !pinned.empty() && cp_within(at, row_path);) {
        for (const auto& [path, handler] : pinned) {
          if (path != at || !cp_within(focus_path, at)) continue;
          auto value = collect_virtual_selection(states, false, 0);
          if (value)
            for (auto& piece : value->pieces) piece.path = cp_relative(piece.path, at);
          return handled(handler, std::move(value));
        }
        const auto cut = at.rfind('/');
        if (at == row_path || cut == std::string::npos) break;
        at.resize(cut);
      }
    }
    for (std::optional<std::size_t> at = *an; at; at = nodes[*at].parent)
      if (has_copy(*at) && contains(*at, *fn))
        return handled(nodes[*at].handlers->on_copy, collect_virtual_selection(states, true, *at));
    return copy_virtual_text(states);
  }
  const auto ranges = selection_ranges();
  if (ranges.empty()) return std::nullopt;
  std::string text = joined(ranges);
  const std::size_t first = ranges.front()[0], last = ranges.back()[0];
  for (std::optional<std::size_t> at = first; at; at = nodes[*at].parent) {
    if (!has_copy(*at) || !contains(*at, last)) continue;
    // Every text of the handler's part of the group, selected or not, in tree order.
    sel::text_selection::TextSelection value;
    const auto group = group_of(first);
    auto range = ranges.begin();
    for (std::size_t j = *at, end = tree.subtree_end(*at); j <= end && j < nodes.size(); ++j) {
      if (!is_selectable(j) || (nodes[j].text && nodes[j].text->secure) || nodes[j].hidden != 0 ||
          subtree_exiting(j))
        continue;
      if (group ? group_of(j) != group : j != *at) continue;
      while (range != ranges.end() && (*range)[0] < j) ++range;
      const bool selected = range != ranges.end() && (*range)[0] == j;
      value.pieces.push_back(selected_piece(j, selected ? (*range)[1] : 0, selected ? (*range)[2] : 0, true, *at));
    }
    value.text = text;
    value.backward = selection_backward();
    if (auto out = (*nodes[*at].handlers->on_copy)(value)) return out;
    break;
  }
  return cp_text_or_none(std::move(text));
}

std::optional<std::string> RuntimeCore::copy_html() const {
  // Rows that are not mounted have no roles to shape HTML from: plain text only.
  if (selection_spans_unmounted()) return std::nullopt;
  const auto& nodes = tree.nodes;
  std::string out;
  std::optional<html::Block> previous;
  std::optional<std::size_t> previous_node;
  struct ListEntry {
    std::size_t list, item;
    bool ordered;
  };
  std::vector<ListEntry> lists;
  const auto close_lists = [&](std::size_t keep) {
    while (lists.size() > keep) {
      out += lists.back().ordered ? "</li></ol>" : "</li></ul>";
      lists.pop_back();
    }
  };
  for (const auto& [n, s, e] : selection_ranges()) {
    const Node& node = nodes[n];
    if (!node.text) continue;
    // The first role met walking up from the text decides the block.
    html::Block block;
    bool found = false;
    for (std::optional<std::size_t> at = n; at && !found; at = nodes[*at].parent) {
      const Node& a = nodes[*at];
      if (a.role == "cell" || a.role == "rowheader" || a.role == "columnheader") {
        block.kind = html::Kind::Cell;
        block.flag = a.role != "cell";
        block.a = *at;
        block.b = cp_up(nodes, *at, "row").value_or(*at);
        block.c = cp_up(nodes, block.b, "table").value_or(block.b);
        found = true;
      } else if (a.role == "heading") {
        const auto* ax = cp_a11y(a);
        block.kind = html::Kind::Heading;
        block.level = ax && ax->level ? std::clamp<std::uint32_t>(std::max<std::uint32_t>(*ax->level, 1), 1, 6) : 2;
        block.a = *at;
        found = true;
      } else if (a.role == "listitem") {
        block.kind = html::Kind::ListItem;
        block.a = *at;
        block.b = cp_up(nodes, *at, "list").value_or(*at);
        const std::size_t marker = *at + 1;
        block.flag = marker < nodes.size() && nodes[marker].text && cp_ordered_marker(nodes[marker].text->text);
        found = true;
      }
    }
    if (block.kind == html::Kind::ListItem) {
      const auto* ax = cp_a11y(node);
      if (ax && ax->hidden) continue;  // the marker itself
    }
    if (!found) {
      const auto family = node.text->style.family.tag();
      block.kind = family == 1 || family == 3 ? html::Kind::Code : html::Kind::Paragraph;
      block.a = block.kind == html::Kind::Code ? node.parent.value_or(n) : n;
    }
    const std::string inline_part = html::inline_html(*node.text, s, e);
    if (cp_blank(inline_part)) continue;
    if (previous && *previous == block) {
      if (previous_node && beside(*previous_node, n)) {
        if (!out.ends_with(' ') && !inline_part.starts_with(' ')) out += ' ';
      } else {
        out += "<br>";
      }
    } else {
      if (previous && previous->kind != html::Kind::ListItem) html::close(out, *previous, block);
      if (block.kind == html::Kind::ListItem) {
        const auto contains = [&](std::size_t outer, std::size_t inner) {
          return outer <= inner && inner <= tree.subtree_end(outer);
        };
        while (!lists.empty() && !contains(lists.back().list, block.b)) close_lists(lists.size() - 1);
        if (!lists.empty() && lists.back().list == block.b) {
          out += "</li><li>";
          lists.back().item = block.a;
        } else {
          out += block.flag ? "<ol><li>" : "<ul><li>";
          lists.push_back({block.b, block.a, block.flag});
        }
      } else {
        close_lists(0);
        html::open(out, previous, block);
      }
    }
    out += inline_part;
    previous = block;
    previous_node = n;
  }
  if (out.empty()) return std::nullopt;
  if (previous && previous->kind != html::Kind::ListItem) html::close(out, *previous, std::nullopt);
  close_lists(0);
  return out;
}

}  // namespace veda::runtime
