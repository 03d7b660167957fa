// Selection ends inside virtual lists: resolving an end against mounted nodes or the pinned
// texts of unmounted rows, ordering ends across both, and keeping the pins in step.
#include <veda/runtime/core.hpp>

#include <veda/el/text_spec.hpp>
#include <veda/el/virtual_list.hpp>
#include <veda/runtime/commit/path.hpp>
#include <veda/runtime/selection/pins.hpp>

#include <algorithm>
#include <bit>

namespace veda::runtime {
namespace {

namespace sel = selection::selectable;
namespace vs = sel::virtual_selection;
using End = vs::SelectionEnd;
using el::virtual_list::VirtualList;

// A 64-bit FNV-1a over strings, each closed by 0xff, as string-keyed maps see them.
struct VsHash {
  std::uint64_t h = 0;
  void add(std::string_view s) {
    for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    h = (h ^ 0xffu) * 0x100000001b3ull;
  }
  std::uint64_t done() const { return std::rotl(h, 26); }
};

bool vs_in_window(const VirtualList& list, std::size_t row) {
  return row >= list.window_start && row < std::min(list.window_end, list.keys.size());
}

}  // namespace

namespace selection::selectable::virtual_selection {

std::string full_path(const VirtualEnd& end) {
  std::string p = commit::path::node_path(end.list, end.row, 0);
  if (!end.inner.empty()) p += "/" + end.inner;
  return p;
}

}  // namespace selection::selectable::virtual_selection

bool RuntimeCore::virtual_list_allowed(std::string_view path) const {
  if (!live(path)) return false;
  const auto it = commit.virtual_lists.find(path);
  return it == commit.virtual_lists.end() || !it->second.no_virtual_selection;
}

const vs::pins::OffscreenText* RuntimeCore::offscreen_text(std::string_view list, std::size_t text) const {
  const auto it = commit.virtual_lists.find(list);
  if (it == commit.virtual_lists.end() || !it->second.pins || text >= it->second.pins->texts.size()) return nullptr;
  return &it->second.pins->texts[text];
}

End RuntimeCore::resolve_end(std::string_view path, const std::optional<vs::VirtualEnd>& ve) const {
  const auto mounted_text = [&](std::string_view p) -> std::optional<std::size_t> {
    if (const auto i = live(p); i && is_selectable(*i) && !(tree.nodes[*i].text && tree.nodes[*i].text->secure))
      return i;
    return std::nullopt;
  };
  // 1. The virtual end names its list and row, which outlive the row's nodes.
  if (ve && !commit.virtual_lists.empty() && virtual_list_allowed(ve->list)) {
    const auto it = commit.virtual_lists.find(ve->list);
    if (it != commit.virtual_lists.end())
      if (const auto row = it->second.places.get(ve->row, it->second.keys)) {
        const VirtualList& list = it->second;
        if (vs_in_window(list, *row)) {
          if (const auto n = mounted_text(vs::full_path(*ve))) return End{End::Mounted{*n}};
        } else if (list.pins) {
          for (std::size_t k = 0; k < list.pins->texts.size(); ++k)
            if (list.pins->texts[k].row == ve->row && list.pins->texts[k].inner == ve->inner)
              return End{End::Virtual{it->first, k}};
        }
      }
  }
  // 2. The mounted element of the path.
  if (const auto n = mounted_text(path)) return End{End::Mounted{*n}};
  // 3. A pinned text of an unmounted row with that path.
  for (const auto& [key, list] : commit.virtual_lists) {
    if (!list.pins || !virtual_list_allowed(key)) continue;
    for (std::size_t k = 0; k < list.pins->texts.size(); ++k) {
      const auto& t = list.pins->texts[k];
      if (t.path != path) continue;
      if (const auto row = list.places.get(t.row, list.keys); row && !vs_in_window(list, *row))
        return End{End::Virtual{key, k}};
    }
  }
  return End{};
}

namespace {

// The virtual list a mounted node sits in, and the row element holding it.
std::optional<std::pair<std::size_t, std::size_t>> vs_enclosing(const RuntimeCore& core, std::size_t n) {
  if (core.commit.virtual_lists.empty()) return std::nullopt;
  const auto& nodes = core.tree.nodes;
  std::size_t child = n;
  for (auto at = nodes[n].parent; at; child = *at, at = nodes[*at].parent)
    if (nodes[*at].virtual_list != 0 && core.commit.virtual_lists.contains(nodes[*at].path))
      return std::pair{*at, child};
  return std::nullopt;
}

}  // namespace

std::optional<vs::VirtualEnd> RuntimeCore::virtual_end_of(const End& end, std::uint64_t index) const {
  if (const auto* v = std::get_if<End::Virtual>(&end.v)) {
    const auto* t = offscreen_text(v->list, v->text);
    if (!t) return std::nullopt;
    vs::VirtualEnd out{t->list, t->row, t->inner, t->row_index, index};
    const auto it = commit.virtual_lists.find(t->list);
    if (it != commit.virtual_lists.end())
      if (const auto r = it->second.places.get(t->row, it->second.keys)) out.row_index = *r;
    return out;
  }
  const auto* m = std::get_if<End::Mounted>(&end.v);
  if (!m || m->node >= tree.nodes.size()) return std::nullopt;
  const auto found = vs_enclosing(*this, m->node);
  if (!found) return std::nullopt;
  const auto [list_node, row_node] = *found;
  const Node& row = tree.nodes[row_node];
  const VirtualList& list = commit.virtual_lists.find(tree.nodes[list_node].path)->second;
  if (!row.key) return std::nullopt;
  const auto r = list.places.get(*row.key, list.keys);
  if (!r) return std::nullopt;
  vs::VirtualEnd out{tree.nodes[list_node].path, *row.key, {}, *r, index};
  if (m->node != row_node) {
    const std::string& p = tree.nodes[m->node].path;
    if (!(p.size() > row.path.size() && p.starts_with(row.path) && p[row.path.size()] == '/')) return std::nullopt;
    out.inner = p.substr(row.path.size() + 1);
  }
  return out;
}

std::array<std::uint64_t, 3> RuntimeCore::tree_order(const End& e) const {
  if (const auto* m = std::get_if<End::Mounted>(&e.v)) {
    const auto found = vs_enclosing(*this, m->node);
    if (!found) return {2 * static_cast<std::uint64_t>(m->node), 0, 0};
    const auto [list_node, row_node] = *found;
    const VirtualList& list = commit.virtual_lists.find(tree.nodes[list_node].path)->second;
    std::uint64_t r = 0;
    if (const auto& key = tree.nodes[row_node].key)
      if (const auto at = list.places.get(*key, list.keys)) r = *at;
    return {2 * static_cast<std::uint64_t>(list_node) + 1, r, m->node};
  }
  if (const auto* v = std::get_if<End::Virtual>(&e.v)) {
    const auto* t = offscreen_text(v->list, v->text);
    if (!t) return {1, 0, 0};
    std::uint64_t major = 1, row = t->row_index;
    if (const auto l = tree.index_of_path(v->list); l && tree.nodes[*l].virtual_list != 0) major = 2 * *l + 1;
    const auto it = commit.virtual_lists.find(v->list);
    if (const auto r = it->second.places.get(t->row, it->second.keys)) row = *r;
    return {major, row, t->order};
  }
  return {1, 0, 0};
}

std::string_view RuntimeCore::end_content(const End& e) const {
  if (const auto* m = std::get_if<End::Mounted>(&e.v)) return content_of(m->node);
  if (const auto* v = std::get_if<End::Virtual>(&e.v))
    if (const auto* t = offscreen_text(v->list, v->text)) return t->text();
  return {};
}

std::string RuntimeCore::end_path(const End& e) const {
  if (const auto* m = std::get_if<End::Mounted>(&e.v)) return m->node < tree.nodes.size() ? tree.nodes[m->node].path : "";
  if (const auto* v = std::get_if<End::Virtual>(&e.v))
    if (const auto* t = offscreen_text(v->list, v->text)) return t->path;
  return {};
}

std::optional<std::string> RuntimeCore::end_group_path(const End& e) const {
  if (const auto* m = std::get_if<End::Mounted>(&e.v)) {
    if (const auto g = group_of(m->node)) return tree.nodes[*g].path;
    return std::nullopt;
  }
  if (const auto* v = std::get_if<End::Virtual>(&e.v))
    if (const auto* t = offscreen_text(v->list, v->text)) return t->group;
  return std::nullopt;
}

bool RuntimeCore::selection_spans_unmounted() const {
  const End a = selection_holder_end();
  const End f = focus_holder_end(a);
  if (a.tag() == 2 || f.tag() == 2) return false;
  if (a.tag() == 1 || f.tag() == 1) return true;
  const std::size_t p = std::get<End::Mounted>(a.v).node, q = std::get<End::Mounted>(f.v).node;
  if (p == q) return false;
  const auto lo = tree_order(End{End::Mounted{std::min(p, q)}});
  const auto hi = tree_order(End{End::Mounted{std::max(p, q)}});
  for (const auto& [path, list] : commit.virtual_lists) {
    const std::size_t count = list.keys.size();
    if (count == 0 || (list.window_start == 0 && list.window_end >= count)) continue;
    const auto l = tree.index_of_path(path);
    if (!l || tree.nodes[*l].virtual_list == 0) continue;
    const std::uint64_t t = 2 * *l + 1;
    if (list.window_start > 0 && (lo[0] < t || (lo[0] == t && lo[1] == 0)) && 2 * *l < hi[0]) return true;
    if (list.window_end < count && (lo[0] < t || (lo[0] == t && lo[1] <= count - 1)) &&
        (hi[0] > t || (hi[0] == t && hi[1] >= count - 1)))
      return true;
  }
  return false;
}

std::optional<vs::CrossRow> RuntimeCore::is_cross_row_virtual(const End& a, const End& b) const {
  const bool swap = tree_order(b) < tree_order(a);
  const End& first = swap ? b : a;
  const End& last = swap ? a : b;
  const auto v1 = virtual_end_of(first, 0), v2 = virtual_end_of(last, 0);
  const auto rows = [&](std::string_view list) -> std::size_t {
    const auto it = commit.virtual_lists.find(list);
    return it == commit.virtual_lists.end() ? 0 : it->second.keys.size();
  };
  if (!v1 && !v2) {
    const auto f = tree_order(first), l = tree_order(last);
    for (const auto& [path, list] : commit.virtual_lists) {
      if (list.keys.empty()) continue;
      const auto at = tree.index_of_path(path);
      if (!at || tree.nodes[*at].virtual_list == 0) continue;
      if (f[0] <= 2 * *at && 2 * *at + 1 < l[0]) return vs::CrossRow{path, 0, list.keys.size() - 1};
    }
    return std::nullopt;
  }
  if (!v1) return vs::CrossRow{v2->list, 0, v2->row_index};
  if (!v2) {
    const std::size_t n = rows(v1->list);
    if (n == 0) return std::nullopt;
    return vs::CrossRow{v1->list, v1->row_index, n - 1};
  }
  if (v1->list == v2->list && v1->row_index != v2->row_index)
    return vs::CrossRow{v1->list, std::min(v1->row_index, v2->row_index), std::max(v1->row_index, v2->row_index)};
  return std::nullopt;
}

std::uint64_t RuntimeCore::between_hash_ends(const End& a, const End& b) const {
  const auto group = end_group_path(a);
  if (!group || a == b) return 0;
  const bool swap = tree_order(b) < tree_order(a);
  const End& first = swap ? b : a;
  const End& last = swap ? a : b;
  const auto kf = tree_order(first), kl = tree_order(last);
  VsHash h;
  const auto cross = is_cross_row_virtual(first, last);
  if (!cross) {
    const auto* v1 = std::get_if<End::Virtual>(&first.v);
    const auto* v2 = std::get_if<End::Virtual>(&last.v);
    const auto* m1 = std::get_if<End::Mounted>(&first.v);
    const auto* m2 = std::get_if<End::Mounted>(&last.v);
    if (v1 && v2 && v1->list == v2->list) {
      const auto* t1 = offscreen_text(v1->list, v1->text);
      const auto* t2 = offscreen_text(v2->list, v2->text);
      if (!t1 || !t2) return 0;
      for (const auto& t : commit.virtual_lists.find(v1->list)->second.pins->texts)
        if (t.row == t1->row && t.order > t1->order && t.order < t2->order && t.group == group) {
          h.add(t.path);
          h.add(t.text());
        }
    } else if (m1 && m2) {
      const auto g = group_of(m1->node);
      for (std::size_t j = m1->node + 1; j < m2->node; ++j)
        if (member(j, g)) {
          h.add(tree.nodes[j].path);
          h.add(content_of(j));
        }
    } else {
      return 0;
    }
    return h.done();
  }
  const auto g = live(*group);
  const auto l = live(cross->list);
  if (g && l) {
    const std::size_t l_end = tree.subtree_end(*l);
    for (const std::size_t j : group_texts(*g)) {
      if (*l <= j && j <= l_end) continue;
      const auto k = tree_order(End{End::Mounted{j}});
      if (kf < k && k < kl) {
        h.add(tree.nodes[j].path);
        h.add(content_of(j));
      }
    }
  }
  if (const auto it = commit.virtual_lists.find(cross->list);
      it != commit.virtual_lists.end() && cross->last < it->second.keys.size()) {
    // The keys of the rows in between, as one slice: its length, then each key.
    const std::uint64_t n = cross->last - cross->first + 1;
    h.add(std::string_view(reinterpret_cast<const char*>(&n), sizeof n));
    for (std::size_t r = cross->first; r <= cross->last; ++r) h.add(it->second.keys[r]);
  }
  return h.done();
}

std::optional<std::uint64_t> RuntimeCore::mounted_row_hash(std::string_view list, std::string_view row,
                                                         std::string_view group) const {
  const auto l = live(list);
  if (!l) return std::nullopt;
  const std::string row_path = commit::path::node_path(list, row, 0);
  std::optional<std::size_t> r;
  for (std::size_t j = *l + 1, e = tree.subtree_end(*l); j <= e && j < tree.nodes.size(); j = tree.subtree_end(j) + 1)
    if (tree.nodes[j].parent == *l && tree.nodes[j].path == row_path) {
      r = j;
      break;
    }
  if (!r) return std::nullopt;
  VsHash h;
  for (std::size_t j = *r, e = tree.subtree_end(*r); j <= e && j < tree.nodes.size(); ++j) {
    if (!is_selectable(j) || (tree.nodes[j].text && tree.nodes[j].text->secure) || tree.nodes[j].hidden != 0 ||
        subtree_exiting(j))
      continue;
    const auto g = group_of(j);
    if (!g || tree.nodes[*g].path != group) continue;
    h.add(tree.nodes[j].path);
    h.add(content_of(j));
  }
  return h.done();
}

void RuntimeCore::select_span_ends(const End& from, const End& to) {
  if (from.tag() == 2 || to.tag() == 2) return;
  sel::phase::Selection s;
  s.anchor_path = end_path(from);
  s.anchor_text = std::string(end_content(from));
  const std::uint64_t length = end_content(to).size();
  if (from != to)
    s.far = sel::phase::Far{end_path(to), std::string(end_content(to)), virtual_end_of(to, length)};
  s.focus = length;
  s.anchor_virtual = virtual_end_of(from, 0);
  select_step(sel::phase::Event{sel::phase::Event::Set{std::move(s)}});
}

void RuntimeCore::sync_selection_pins() {
  sel::phase::Selection* s = sel::phase::selection_of(text_input.phase);
  if (!s) {
    text_input.row_hashes.clear();
    for (auto& [path, list] : commit.virtual_lists)
      vs::pins::Pins::sync(list.pins, vs::pins::PinsCommand{vs::pins::PinsCommand::Clear{}});
    return;
  }
  if (commit.virtual_lists.empty()) return;
  // The stored ends carry their rows' latest indices, so they resolve once the rows unmount.
  if (const End a = selection_holder_end(); a.tag() != 2) {
    s->anchor_virtual = virtual_end_of(a, s->anchor);
    if (s->far)
      if (const End f = focus_holder_end(a); f.tag() != 2) s->far->virtual_end = virtual_end_of(f, s->focus);
  }
  for (auto& [path, list] : commit.virtual_lists) {
    vs::pins::PinsCommand::Keep keep;
    if (s->anchor_virtual && s->anchor_virtual->list == path) keep.a = s->anchor_virtual->row;
    if (s->far && s->far->virtual_end && s->far->virtual_end->list == path) keep.b = s->far->virtual_end->row;
    vs::pins::Pins::sync(list.pins, vs::pins::PinsCommand{std::move(keep)});
  }
}

}  // namespace veda::runtime
