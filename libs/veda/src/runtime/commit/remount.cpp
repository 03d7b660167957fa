// Remounting virtual rows without running the view: the gate, the plan per list, building the
// rows that enter a window, and the splice that moves everything else over from the kept tree.
#include <veda/runtime/commit/remount.hpp>
#include "virtual_rows_nodes.hpp"

#include <veda/el/growth.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/virtual_list.hpp>
#include <veda/el/virtual_rows.hpp>
#include <veda/el/input/key_diagnostics.hpp>
#include <veda/runtime/memo/memo_cache.hpp>
#include <veda/runtime/commit/flatten.hpp>
#include <veda/runtime/commit/measurement.hpp>
#include <veda/runtime/commit/path.hpp>
#include <veda/runtime/commit/relayout.hpp>
#include <veda/runtime/cx.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/layout_read.hpp>
#include <veda/runtime/scroll/tables.hpp>
#include <veda/runtime/selection/pins.hpp>
#include <veda/el/states.hpp>

#include <base/panic.hpp>
#include <zevo_zovi/theme.hpp>

#include <algorithm>
#include <limits>
#include <variant>

namespace veda::runtime::commit {
namespace {

using virtual_rows_nodes::is_viewport;
using virtual_rows_nodes::subtree_end;

using el::virtual_list::VirtualList;
namespace pins = selection::selectable::virtual_selection::pins;
constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

std::optional<std::size_t> kept_node(const TreeState& tree, std::string_view path) {
  const auto id = tree.path_ids.find(path);
  if (id == tree.path_ids.end()) return std::nullopt;
  const auto i = tree.index.get(id->second);
  if (!i || *i >= tree.nodes.size() || tree.nodes[*i].id != id->second || tree.nodes[*i].path != path)
    return std::nullopt;
  return i;
}

bool has_growth(const Node& n) { return n.cold.present() && static_cast<bool>(n.cold->rare.growth); }

scroll::ScrollState* state_of(TreeState& tree, scroll::ScrollTables* scroll, std::string_view viewport) {
  if (scroll == nullptr) return nullptr;
  const auto id = tree.path_ids.find(viewport);
  if (id == tree.path_ids.end()) return nullptr;
  const auto it = scroll->states.find(id->second);
  return it == scroll->states.end() ? nullptr : &it->second;
}

// Empties the layout caches of node i's ancestors, up to the first one already empty.
void clear_caches_up(veda_layout::LayoutStore& store, const std::vector<Node>& nodes, std::size_t i) {
  store.slot_mut(nodes[i].layout).cache.clear();
  for (auto up = nodes[i].parent; up; up = nodes[*up].parent) {
    auto& slot = store.slot_mut(nodes[*up].layout);
    if (slot.cache.is_empty()) break;
    slot.cache.clear();
  }
}

}  // namespace

bool CommitState::virtual_only(const types::TreeState& tree, bool veto_a, bool veto_b) const {
  // 1.-2. Lists exist and every kept node can be carried as it is.
  if (virtual_lists.empty() || veto_a || veto_b || tree.nodes.empty()) return false;
  for (const Node& n : tree.nodes)
    if (!relayout::reusable(n) || (n.text && n.text->secure)) return false;
  // 3. Every list is index-built, mounted under a vertical viewport, and holds no other list.
  for (const auto& [path, list] : virtual_lists) {
    if (!list.indexed || !list.row_source || list.row_source->count != list.keys.size() || !list.last_window.valid)
      return false;
    const auto li = kept_node(tree, path);
    if (!li || tree.nodes[*li].virtual_list == 0 || !has_growth(tree.nodes[*li])) return false;
    const auto vi = kept_node(tree, list.scroll_path);
    if (!vi) return false;
    const Node& v = tree.nodes[*vi];
    if (!is_viewport(v) || v.cold->rare.scroll_flags != 0 || has_growth(v)) return false;
    for (const auto& [other, unused] : virtual_lists)
      if (other.size() > path.size() && other.starts_with(path) && other[path.size()] == '/') return false;
  }
  return true;
}

namespace remount {

void move_slice(std::vector<Node>& kept, std::size_t first, std::size_t end, std::vector<Node>& fresh,
                std::vector<std::size_t>& map, veda_layout::LayoutStore& store, std::vector<memo_reuse::ReuseSpan>& records,
                std::optional<bool> quiet) {
  if (end <= first) return;
  const std::size_t base = fresh.size();
  for (std::size_t i = first; i < end; ++i) {
    Node& n = kept[i];
    map[i] = fresh.size();
    store.reuse_slot(n.layout, static_cast<std::uint32_t>(fresh.size()));
    Node stub = Node::moved_stub(n);
    Node moved = std::move(n);
    n = std::move(stub);
    if (moved.parent) {
      if (map[*moved.parent] == NONE) base::panic("remount: a moved node's parent was not moved");
      moved.parent = map[*moved.parent];
    }
    moved.text_layout = {};
    moved.clear_run_layout();
    moved.rect = {};
    moved.local = {};
    moved.padding = {};
    moved.elision.reset();
    moved.zoom_animated = 0;
    moved.flag_4 = i == first && quiet ? static_cast<std::uint8_t>(*quiet) : 0;
    fresh.push_back(std::move(moved));
  }
  records.push_back({base, first, end - first, true, true});
}

}  // namespace remount

remount::Outcome Measurement::remount_virtuals(Measurement& m, rivi_rodu::TextSystem& text) {
  CommitState& cs = *m.state;
  TreeState& tree = *m.tree;
  std::vector<Node>& old = tree.nodes;
  // 1. Per-pass tables.
  cs.left_rows.clear();
  cs.input_specs.clear();
  m.stage = 0;
  m.pass = 1;
  // 2. One plan per list.
  std::vector<remount::ListPlan> plans;
  plans.reserve(cs.virtual_lists.size());
  for (auto& [path, list] : cs.virtual_lists) {
    const auto li = kept_node(tree, path);
    const auto vi = kept_node(tree, list.scroll_path);
    if (!li || !vi || !is_viewport(old[*vi])) base::panic("remount: a virtual list or its viewport is missing");
    remount::ListPlan plan;
    plan.path = path;
    plan.node = *li;
    plan.node_end = subtree_end(old, *li);
    for (std::size_t j = *li + 1; j < plan.node_end; j = subtree_end(old, j))
      if (old[j].key) plan.mounted_rows.emplace(*old[j].key, std::pair{j, subtree_end(old, j)});
    // The offset inside the list; the row holding it anchors the view.
    scroll::ScrollState* st = state_of(tree, m.scroll, list.scroll_path);
    const bool stick = st != nullptr ? std::holds_alternative<scroll::ScrollMode::PinnedToEnd>(st->mode.v)
                                     : *old[*vi].cold->rare.scroll_mode == 1;
    const double offset = st != nullptr ? st->offset_y : 0;
    list.viewport = old[*vi].local[3];
    const auto [y, y_stick] = list.at(static_cast<float>(offset), stick);
    list.locate(static_cast<float>(offset), stick);
    list.anchor.reset();
    if (!y_stick && !list.at_end) list.anchor = list.anchor_at(y);
    const float delta = list.anchor_delta();
    if (!stick && st != nullptr && delta != 0) st->offset_y = std::max(st->offset_y + delta, 0.0);
    list.select(y_stick, &list.known_keys, std::max(y + delta, 0.0f));
    for (const std::string& key : list.known_keys) {
      const auto i = list.places.get(key, list.keys);
      if (i && (*i < list.window_start || *i >= list.window_end)) cs.left_rows.insert(node_path(path, key, 0));
    }
    if (!list.row_source) base::panic("an index-built list keeps its row builder");
    // A pinned row pinned after it was built takes its texts along before it may leave.
    if (list.pins)
      for (const std::string& key : std::vector<std::string>(list.pins->rows))
        if (const auto i = list.places.get(key, list.keys); i && !list.pins->has_text_row(key))
          pins::collect_row_into_pins(
              list.pins, pins::build_row(*list.row_source, m.driver->states_ref(), path, key, *i, &cs.diagnostics),
              {path, key, *i, list.group, list.unselectable});
    plan.start = list.window_start;
    plan.end = std::min(list.window_end, list.keys.size());
    plan.pad_top = list.lead + list.before;
    plan.pad_bottom = list.trail + list.after;
    plan.source = list.row_source;
    plan.blocked = list.blocked;
    plans.push_back(std::move(plan));
  }
  // 3. The splice walks the kept tree in order.
  std::sort(plans.begin(), plans.end(), [](const auto& a, const auto& b) { return a.node < b.node; });
  // 5. Rows that enter a window are built inside a root memo scope.
  memo::Host host = m.host;
  host.srgb_blending = zevo_zovi::theme::blends_srgb();
  memo::Guard scope =
      memo::enter(std::exchange(cs.memo, memo::MemoCache{}), host, std::nullopt, cs.layout_seen.rects, m.scale);
  bool abandoned = false;
  const States states = m.driver->states_ref();
  for (remount::ListPlan& plan : plans) {
    const VirtualList& list = cs.virtual_lists.at(plan.path);
    for (std::size_t i = plan.start; i < plan.end && !abandoned; ++i) {
      if (plan.mounted_rows.contains(list.keys[i])) continue;
      el::El row = (*plan.source->build)(states, i);
      row.key_text = list.keys[i];
      if (!veda::input::key_diagnostics::clean_with(row)) {
        const auto duplicates = veda::input::key_diagnostics::repair_at(row, plan.path + "/" + list.keys[i]);
        if (cs.diagnostics) {
          for (const auto& d : duplicates) cs.diagnostics->push_back(d.message);
        } else {
          veda::input::key_diagnostics::warn_once(duplicates);
        }
      }
      if ((row.flags & el::flag::VIRTUAL_BELOW) != 0) abandoned = true;
      plan.built_rows.emplace_back(i, std::move(row));
    }
    if (abandoned) break;
  }
  // 6.-7. The scope closes; what it read joins the measurement's reads.
  auto [cache, scope_reads] = scope.finish();
  cs.memo = std::move(cache);
  if (abandoned) return remount::Abandoned{};
  std::vector<layout_read::LayoutRead> reads;
  for (auto& read : scope_reads) layout_read::note_read_at(reads, std::move(read.name), std::move(read.same), read.tag);
  // 8. Quiet entry per row of the new windows.
  for (remount::ListPlan& plan : plans) {
    VirtualList& list = cs.virtual_lists.at(plan.path);
    plan.quiet.clear();
    for (std::size_t i = plan.start; i < plan.end; ++i) plan.quiet.push_back(list.mounts_quietly(i, cs.commits));
    for (auto& [i, row] : plan.built_rows) {
      if (plan.quiet[i - plan.start])
        row.flags |= el::flag::QUIET_ROW;
      else
        row.flags &= static_cast<std::uint16_t>(~el::flag::QUIET_ROW);
    }
  }
  // 9. Lists and their ancestors are visited one by one.
  std::vector<std::uint8_t> marked(old.size(), 0);
  for (const remount::ListPlan& plan : plans)
    for (std::optional<std::size_t> at = plan.node; at && marked[*at] == 0; at = old[*at].parent) marked[*at] = 1;
  // 10. The splice.
  veda_layout::LayoutStore store = std::exchange(cs.layout, veda_layout::LayoutStore::with_capacity(0));
  store.begin_pass();
  std::vector<Node> fresh = tree.take_idle_spare();
  fresh.clear();
  fresh.reserve(std::max<std::size_t>(old.size(), 32));
  std::vector<std::size_t> map(old.size(), NONE);
  std::vector<memo_reuse::ReuseSpan> records = std::move(cs.memo.spans);
  records.clear();
  auto scratch = flatten::FlattenScratch::over(tree, nullptr, 0, true);
  if (cs.memo.path_buffer.capacity() >= scratch.path.capacity()) scratch.path = std::move(cs.memo.path_buffer);
  std::size_t next_plan = 0;
  for (std::size_t i = 0; i < old.size();) {
    if (next_plan < plans.size() && plans[next_plan].node == i) {
      remount::ListPlan& plan = plans[next_plan++];
      const VirtualList& list = cs.virtual_lists.at(plan.path);
      // The list node moves alone; its rows follow as its new children.
      const std::uint32_t list_slot = old[i].layout;
      const types::NodeId list_id = old[i].id;
      const std::size_t at = fresh.size();
      map[i] = at;
      Node stub = Node::moved_stub(old[i]);
      Node moved = std::move(old[i]);
      old[i] = std::move(stub);
      if (moved.parent) moved.parent = map[*moved.parent];
      moved.rect = {};
      moved.local = {};
      moved.padding = {};
      const std::array<float, 2> spring = moved.motion;
      const std::uint8_t row_kind = moved.row_kind;
      fresh.push_back(std::move(moved));
      records.push_back({at, i, 1, true, true});
      veda_layout::style::CompactStyle style = store.slot(list_slot).style;
      const bool across = (style.cold ? static_cast<std::uint8_t>(style.cold->flex_direction)
                                      : static_cast<std::uint8_t>(style.flow & 3)) % 2 == 0;
      style.set_pad_top(plan.pad_top);
      style.set_pad_bottom(plan.pad_bottom);
      const std::size_t stack_start = store.build_stack.size();
      auto built = plan.built_rows.begin();
      for (std::size_t r = plan.start, k = 0; r < plan.end; ++r, ++k) {
        if (built != plan.built_rows.end() && built->first == r) {
          flatten::Incoming in;
          in.parent = at;
          in.index = k;
          in.row_kind = row_kind;
          in.parent_is_row = across;
          in.spring = spring;
          in.scale = m.scale;
          scratch.path = plan.path;
          const auto f = flatten::flatten_owned(std::move(built->second), in, store, fresh, scratch);
          store.build_stack.push_back(f.first);
          ++built;
          continue;
        }
        const auto [first, end] = plan.mounted_rows.at(list.keys[r]);
        const std::size_t row_at = fresh.size();
        remount::move_slice(old, first, end, fresh, map, store, records, plan.quiet[k]);
        store.build_stack.push_back(fresh[row_at].layout);
      }
      const auto synced = store.sync_node(list_id, static_cast<std::uint32_t>(at), std::move(style), std::nullopt,
                                          false, stack_start, true, list_slot);
      fresh[at].layout = synced.slot;
      clear_caches_up(store, fresh, at);
      // Rows that left the window stay behind with the kept tree.
      i = plan.node_end;
      continue;
    }
    const std::size_t end = marked[i] != 0 ? i + 1 : subtree_end(old, i);
    remount::move_slice(old, i, end, fresh, map, store, records, std::nullopt);
    i = end;
  }
  // 11. Slots no node reached are dropped; the scratch buffers go back.
  store.finish_flatten();
  scratch.path.clear();
  cs.memo.path_buffer = std::move(scratch.path);
  m.carried_text = std::move(scratch.carried);
  if (fresh.empty()) base::panic("remount: an empty node list");
  // 12. The solve; an uncovered viewport undoes the splice.
  const std::uint32_t root = fresh[0].layout;
  auto [solved, laid] = m.solve(text, std::move(store), root, std::move(fresh));
  if (m.measure_virtuals(laid, false)) {
    memo_reuse::restore_moved_nodes(old, laid, records, {});
    laid.clear();
    tree.spare = std::move(laid);
    records.clear();
    cs.memo.spans = std::move(records);
    cs.layout = std::move(solved);
    return remount::Uncovered{};
  }
  // 13. The measured tree, applied like a full build's.
  Measured out = m.result(std::move(solved), std::move(laid));
  out.spans = std::move(records);
  out.layout_reads = std::move(reads);
  if (!scratch.pending.empty()) out.pending = std::move(scratch.pending);
  return out;
}

}  // namespace veda::runtime::commit
