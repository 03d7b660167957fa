// Select requests that may name text in rows that are not mounted, spans of texts under an
// element holding a virtual list, and the selection value across unmounted rows.
#include <veda/runtime/core.hpp>

#include <veda/el/el.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/virtual_list.hpp>
#include <veda/el/virtual_rows.hpp>
#include <veda/runtime/flight.hpp>
#include <veda/runtime/commit/path.hpp>
#include <veda/runtime/selection/copy_join.hpp>
#include <veda/runtime/selection/pins.hpp>
#include <veda/el/states.hpp>

#include <algorithm>

namespace veda::runtime {
namespace {

namespace sel = selection::selectable;
namespace vs = sel::virtual_selection;
namespace pins = vs::pins;
using End = vs::SelectionEnd;
using sel::phase::Event;
using el::virtual_list::VirtualList;

constexpr std::uint64_t JOIN_LIMIT = 0x400000;
constexpr std::size_t SCAN_LIMIT = 10'000;

bool vc_in_window(const VirtualList& list, std::size_t row) {
  return row >= list.window_start && row < std::min(list.window_end, list.keys.size());
}

bool vc_boundary(std::string_view text, std::uint64_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// Clamped to the text and moved back to a character boundary.
std::uint64_t vc_clamp(std::string_view text, std::uint64_t at) {
  at = std::min<std::uint64_t>(at, text.size());
  while (at > 0 && !vc_boundary(text, at)) --at;
  return at;
}

bool vc_named(std::string_view name, std::string_view path, const std::optional<std::string>& key) {
  return path == name || flight::selects(name, path, key ? std::optional<std::string_view>(*key) : std::nullopt);
}

// A row key a request's name may point into: the whole name, its first part, or one segment.
bool vc_row_named(std::string_view name, std::string_view key) {
  if (name == key) return true;
  if (name.size() > key.size() && name.starts_with(key) && name[key.size()] == '/') return true;
  for (std::string_view rest = name; !rest.empty();) {
    const auto cut = rest.find('/');
    if (rest.substr(0, cut) == key) return true;
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
  }
  return false;
}

}  // namespace

void RuntimeCore::build_unmounted_row(const ::veda::states::States* states, std::string_view path, std::size_t row,
                                      std::vector<pins::OffscreenText>& out, pins::PinnedHandlers* handlers) const {
  const auto it = commit.virtual_lists.find(path);
  if (it == commit.virtual_lists.end() || row >= it->second.keys.size()) return;
  const VirtualList& list = it->second;
  const pins::RowWalk at{it->first, list.keys[row], row, list.group, list.unselectable};
  if (list.indexed && list.row_source) {
    if (states) pins::collect_virtual_row_selection(
        pins::build_row(*list.row_source, *states, it->first, list.keys[row], row, nullptr), at, out, handlers);
  } else if (list.prepared && row < list.prepared->size()) {
    pins::collect_virtual_row_selection((*list.prepared)[row], at, out, handlers);
  }
}

void RuntimeCore::pin_offscreen_row(const ::veda::states::States* states, std::string_view path, std::size_t row) {
  const auto it = commit.virtual_lists.find(path);
  if (it == commit.virtual_lists.end() || row >= it->second.keys.size() || vc_in_window(it->second, row)) return;
  VirtualList& list = it->second;
  pins::PinsCommand::Add add{list.keys[row], {}, {}};
  if (!list.pins || !list.pins->has_text_row(add.row))
    build_unmounted_row(states, path, row, add.texts, &add.handlers);
  pins::Pins::sync(list.pins, pins::PinsCommand{std::move(add)});
}

void RuntimeCore::apply_select_request(const el::tx::SelectRequest& request, const ::veda::states::States* states) {
  const auto shown = [&](std::size_t i) { return tree.nodes[i].hidden == 0 && !subtree_exiting(i); };
  const auto text_node = [&](std::size_t i) {
    return is_selectable(i) && !(tree.nodes[i].text && tree.nodes[i].text->secure);
  };
  if (std::holds_alternative<el::tx::SelectRequest::Clear>(request.v)) {
    select_step(Event{Event::Clear{}});
    return;
  }
  if (const auto* range = std::get_if<el::tx::SelectRequest::Range>(&request.v)) {
    std::optional<std::size_t> target;
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
      if (!tree.nodes[i].named(range->target) || !shown(i)) continue;
      if (text_node(i)) target = i;
      break;
    }
    if (!target) {
      select_unmounted_request(states, request);
      return;
    }
    const std::string_view text = content_of(*target);
    const std::uint64_t s = vc_clamp(text, range->start);
    const std::uint64_t e = vc_clamp(text, std::max<std::uint64_t>(s, range->end));
    sel::phase::Selection set;
    set.anchor_path = tree.nodes[*target].path;
    set.anchor_text = std::string(text);
    set.anchor = set.unit_start = s;
    set.focus = set.unit_end = e;
    select_step(Event{Event::Set{std::move(set)}});
    return;
  }
  const auto& all = std::get<el::tx::SelectRequest::All>(request.v);
  std::optional<std::size_t> t;
  for (std::size_t i = 0; i < tree.nodes.size() && !t; ++i)
    if (tree.nodes[i].named(all.target) && shown(i)) t = i;
  if (!t) {
    select_unmounted_request(states, request);
    return;
  }
  if (const auto span = virtual_span_under(states, *t)) {
    select_span_ends(span->first, span->second);
    return;
  }
  const std::size_t last = tree.subtree_end(*t);
  if ((tree.nodes[*t].selection & 4) != 0) {
    const auto members = group_texts(*t);
    if (!members.empty()) select_span_ends(End{End::Mounted{members.front()}}, End{End::Mounted{members.back()}});
    return;
  }
  std::optional<std::size_t> first;
  for (std::size_t j = *t; j <= last && j < tree.nodes.size() && !first; ++j)
    if (text_node(j) && shown(j)) first = j;
  if (!first) return;
  std::size_t end = *first;
  if (const auto g = group_of(*first))
    for (std::size_t j = *first; j <= last && j < tree.nodes.size(); ++j)
      if (text_node(j) && shown(j) && group_of(j) == g) end = j;
  select_span_ends(End{End::Mounted{*first}}, End{End::Mounted{end}});
}

void RuntimeCore::select_unmounted_request(const ::veda::states::States* states, const el::tx::SelectRequest& request) {
  const auto* range = std::get_if<el::tx::SelectRequest::Range>(&request.v);
  const auto* all = std::get_if<el::tx::SelectRequest::All>(&request.v);
  if (!range && !all) return;
  const std::string_view name = range ? std::string_view(range->target) : std::string_view(all->target);
  std::vector<std::string> lists;
  for (const auto& [path, list] : commit.virtual_lists)
    if (virtual_list_allowed(path)) lists.push_back(path);
  for (const std::string& path : lists) {
    const VirtualList& list = commit.virtual_lists.find(path)->second;
    std::vector<std::size_t> rows;
    for (std::size_t r = 0; r < list.keys.size(); ++r)
      if (vc_row_named(name, list.keys[r]) && !vc_in_window(list, r)) rows.push_back(r);
    if (rows.empty())
      for (std::size_t r = 0; r < list.keys.size() && rows.size() < SCAN_LIMIT; ++r)
        if (!vc_in_window(list, r)) rows.push_back(r);
    for (const std::size_t r : rows) {
      std::vector<pins::OffscreenText> texts;
      build_unmounted_row(states, path, r, texts);
      if (all) {
        const std::string row_path = commit::path::node_path(path, list.keys[r], 0);
        std::vector<const pins::OffscreenText*> targets;
        const bool whole_row = vc_named(name, row_path, list.keys[r]);
        for (const auto& t : texts)
          if (whole_row || vc_named(name, t.path, t.key)) targets.push_back(&t);
        if (targets.empty()) continue;
        const pins::OffscreenText* last = targets.front();
        if (targets.front()->group)
          for (const auto* t : targets)
            if (t->group == targets.front()->group) last = t;
        const std::string first_path = targets.front()->path, last_path = last->path;
        pin_offscreen_row(states, path, r);
        const End a = resolve_end(first_path, std::nullopt), b = resolve_end(last_path, std::nullopt);
        if (a.tag() != 2 && b.tag() != 2) select_span_ends(a, b);
        return;
      }
      const auto hit = std::find_if(texts.begin(), texts.end(),
                                    [&](const pins::OffscreenText& t) { return vc_named(name, t.path, t.key); });
      if (hit == texts.end()) continue;
      const std::string_view text = hit->text();
      const std::uint64_t s = vc_clamp(text, range->start);
      const std::uint64_t e = vc_clamp(text, std::max<std::uint64_t>(s, range->end));
      const std::string target = hit->path, shown_text(text);
      pin_offscreen_row(states, path, r);
      const End end = resolve_end(target, std::nullopt);
      if (end.tag() == 2) return;
      sel::phase::Selection set;
      set.anchor_path = target;
      set.anchor_text = shown_text;
      set.anchor_virtual = virtual_end_of(end, s);
      set.anchor = set.unit_start = s;
      set.focus = set.unit_end = e;
      select_step(Event{Event::Set{std::move(set)}});
      return;
    }
  }
}

std::optional<std::pair<End, End>> RuntimeCore::virtual_span_under(const ::veda::states::States* states,
                                                                    std::size_t t) {
  if (commit.virtual_lists.empty() || t >= tree.nodes.size()) return std::nullopt;
  // 1. The first list under the element with rows.
  const std::size_t last = tree.subtree_end(t);
  std::optional<std::size_t> at;
  for (std::size_t j = t; j <= last && j < tree.nodes.size() && !at; ++j)
    if (tree.nodes[j].virtual_list != 0)
      if (const auto it = commit.virtual_lists.find(tree.nodes[j].path);
          it != commit.virtual_lists.end() && !it->second.keys.empty())
        at = j;
  if (!at) return std::nullopt;
  const std::string path = tree.nodes[*at].path;
  std::optional<std::string> group;
  if ((tree.nodes[t].selection & 4) != 0) group = tree.nodes[t].path;
  else if (const auto g = group_of(t)) group = tree.nodes[*g].path;
  if (!live(path)) return std::nullopt;
  const auto end_of_row = [&](std::size_t r, bool from_back) -> End {
    const VirtualList& list = commit.virtual_lists.find(path)->second;
    if (!vc_in_window(list, r)) {
      std::vector<pins::OffscreenText> texts;
      build_unmounted_row(states, path, r, texts);
      const pins::OffscreenText* pick = nullptr;
      for (const auto& text : texts)
        if (!group || text.group == group) {
          pick = &text;
          if (!from_back) break;
        }
      if (!pick) return End{};
      const std::string p = pick->path;
      pin_offscreen_row(states, path, r);
      return resolve_end(p, std::nullopt);
    }
    const auto row = live(commit::path::node_path(path, list.keys[r], 0));
    if (!row) return End{};
    std::optional<std::size_t> pick;
    for (std::size_t j = *row, e = tree.subtree_end(*row); j <= e && j < tree.nodes.size(); ++j) {
      if (!is_selectable(j) || (tree.nodes[j].text && tree.nodes[j].text->secure) || tree.nodes[j].hidden != 0 ||
          subtree_exiting(j))
        continue;
      if (end_group_path(End{End::Mounted{j}}) != group) continue;
      pick = j;
      if (!from_back) break;
    }
    return pick ? End{End::Mounted{*pick}} : End{};
  };
  const std::size_t count = commit.virtual_lists.find(path)->second.keys.size();
  End first, second;
  for (std::size_t r = 0; r < count && first.tag() == 2; ++r) first = end_of_row(r, false);
  if (first.tag() == 2) return std::nullopt;
  for (std::size_t r = count; r-- > 0 && second.tag() == 2;) second = end_of_row(r, true);
  if (second.tag() == 2) return std::nullopt;
  return std::pair{first, second};
}

std::optional<sel::text_selection::TextSelection> RuntimeCore::collect_virtual_selection(
    const ::veda::states::States* states, bool relative, std::size_t base) const {
  const sel::phase::Selection* s = sel::phase::selection_of(text_input.phase);
  const End a = selection_holder_end();
  const End f = focus_holder_end(a);
  if (!s || a.tag() == 2 || f.tag() == 2) return std::nullopt;
  const std::optional<std::string> base_path =
      relative && base < tree.nodes.size() ? std::optional<std::string>(tree.nodes[base].path) : std::nullopt;
  sel::text_selection::TextSelection out;
  out.backward = selection_backward();
  // 2. Both ends in one text.
  if (a == f) {
    const auto [lo, hi] = std::minmax(s->anchor, s->focus);
    if (lo >= hi || hi > end_content(a).size()) return std::nullopt;
    if (const auto* m = std::get_if<End::Mounted>(&a.v)) {
      out.pieces.push_back(selected_piece(m->node, lo, hi, relative, base));
    } else {
      const auto& v = std::get<End::Virtual>(a.v);
      out.pieces.push_back(pins::offscreen_piece(*offscreen_text(v.list, v.text), lo, hi, base_path));
    }
    out.text = out.pieces.back().source;
    return out;
  }
  // 3. The ends in tree order, each with its index.
  const bool anchor_first = tree_order(a) < tree_order(f);
  const End& first = anchor_first ? a : f;
  const End& last = anchor_first ? f : a;
  const std::uint64_t first_index = anchor_first ? s->anchor : s->focus;
  const std::uint64_t last_index = anchor_first ? s->focus : s->anchor;
  const auto kf = tree_order(first), kl = tree_order(last);
  const auto group = end_group_path(a);
  if (!group) return std::nullopt;
  sel::copy_join::CopyJoin join;
  bool full = false;
  std::optional<std::size_t> previous;  // the mounted node of the last piece
  const auto push_mounted = [&](std::size_t j) {
    const auto k = tree_order(End{End::Mounted{j}});
    if (full || k < kf || kl < k) return;
    const std::uint64_t length = content_of(j).size();
    const std::uint64_t start = first == End{End::Mounted{j}} ? std::min(first_index, length) : 0;
    const std::uint64_t end = last == End{End::Mounted{j}} ? std::min(last_index, length) : length;
    if (start >= end) return;
    out.pieces.push_back(selected_piece(j, start, end, relative, base));
    if (const auto text = tree.nodes[j].text->copy_slice(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)))
      full = join.push(*tree.nodes[j].text, start, end, *text, previous && beside(*previous, j), JOIN_LIMIT);
    previous = j;
  };
  const auto push_text = [&](const pins::OffscreenText& t, std::array<std::uint64_t, 3> k) {
    if (full || k < kf || kl < k || t.group != group) return;
    const std::uint64_t length = t.text().size();
    const std::uint64_t start = first.tag() == 1 && k == kf ? std::min(first_index, length) : 0;
    const std::uint64_t end = last.tag() == 1 && k == kl ? std::min(last_index, length) : length;
    if (start >= end) return;
    out.pieces.push_back(pins::offscreen_piece(t, start, end, base_path));
    if (const auto text = t.spec->copy_slice(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)))
      full = join.push(*t.spec, start, end, *text, t.tab != 0, JOIN_LIMIT);
    previous.reset();
  };
  const auto* v1 = std::get_if<End::Virtual>(&first.v);
  const auto* v2 = std::get_if<End::Virtual>(&last.v);
  const auto* t1 = v1 ? offscreen_text(v1->list, v1->text) : nullptr;
  const auto* t2 = v2 ? offscreen_text(v2->list, v2->text) : nullptr;
  if (t1 && t2 && v1->list == v2->list && t1->row == t2->row) {
    // 4. Both ends in one unmounted row.
    for (const auto& t : commit.virtual_lists.find(v1->list)->second.pins->texts)
      if (t.row == t1->row) push_text(t, {kf[0], kf[1], t.order});
  } else {
    // 5. The list the selection crosses, then its group around it.
    std::optional<std::string> list_path;
    if (const auto ve = virtual_end_of(first, 0)) list_path = ve->list;
    else if (const auto ve2 = virtual_end_of(last, 0)) list_path = ve2->list;
    const auto g = live(*group);
    if (!g) return std::nullopt;
    if (!list_path)
      for (std::size_t j = *g, e = tree.subtree_end(*g); j <= e && j < tree.nodes.size() && !list_path; ++j)
        if (tree.nodes[j].virtual_list != 0 && commit.virtual_lists.contains(tree.nodes[j].path))
          list_path = tree.nodes[j].path;
    if (!list_path) return std::nullopt;
    const auto l = live(*list_path);
    const auto it = commit.virtual_lists.find(*list_path);
    if (!l || it == commit.virtual_lists.end()) return std::nullopt;
    const VirtualList& list = it->second;
    const std::size_t group_end = tree.subtree_end(*g), list_end = tree.subtree_end(*l);
    for (std::size_t j = *g + 1; j < *l; ++j)
      if (member(j, g)) push_mounted(j);
    const auto ve1 = virtual_end_of(first, 0), ve2 = virtual_end_of(last, 0);
    const std::size_t r0 = ve1 && ve1->list == *list_path ? ve1->row_index : 0;
    std::size_t r1 = list.keys.empty() ? 0 : list.keys.size() - 1;
    if (ve2 && ve2->list == *list_path) r1 = std::min(r1, ve2->row_index);
    const std::uint64_t major = 2 * static_cast<std::uint64_t>(*l) + 1;
    for (std::size_t r = r0; !list.keys.empty() && r <= r1 && !full; ++r) {
      if (vc_in_window(list, r)) {
        const auto row = live(commit::path::node_path(*list_path, list.keys[r], 0));
        if (!row) continue;
        for (std::size_t j = *row, e = tree.subtree_end(*row); j <= e && j < tree.nodes.size(); ++j)
          if (member(j, g)) push_mounted(j);
      } else if (list.pins && list.pins->has_text_row(list.keys[r])) {
        for (const auto& t : list.pins->texts)
          if (t.row == list.keys[r]) push_text(t, {major, r, t.order});
      } else {
        // Without the app's states a built row cannot be made: no text rather than a gap.
        if (list.indexed && list.row_source && !states) return std::nullopt;
        std::vector<pins::OffscreenText> texts;
        build_unmounted_row(states, *list_path, r, texts);
        for (const auto& t : texts) push_text(t, {major, r, t.order});
      }
    }
    for (std::size_t j = list_end + 1; j <= group_end && j < tree.nodes.size(); ++j)
      if (member(j, g)) push_mounted(j);
  }
  if (out.pieces.empty()) return std::nullopt;
  out.text = join.finish();
  return out;
}

std::optional<std::string> RuntimeCore::copy_virtual_text(const ::veda::states::States* states) const {
  auto value = collect_virtual_selection(states, false, 0);
  if (!value || value->text.empty()) return std::nullopt;
  return std::move(value->text);
}

}  // namespace veda::runtime
