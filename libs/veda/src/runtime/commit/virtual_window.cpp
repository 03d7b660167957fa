// Virtual-list windowing inside one measure: the build walk that windows every list and
// mounts its rows, and the pass after the solve that records what the layout measured.
#include <veda/runtime/commit/measurement.hpp>
#include "virtual_rows_nodes.hpp"

#include <veda/el/growth.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/virtual_list.hpp>
#include <veda/el/virtual_rows.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/input/key_diagnostics.hpp>
#include <veda/el/memo/built.hpp>
#include <veda/runtime/memo/memo_cache.hpp>
#include <veda/runtime/memo/reads.hpp>
#include <veda/runtime/commit/path.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/scroll/tables.hpp>
#include <veda/runtime/selection/pins.hpp>
#include <veda/el/states.hpp>

#include <base/panic.hpp>
#include <veda_layout/style.hpp>
#include <zevo_zovi/tracked.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <unordered_set>
#include <variant>

namespace veda::runtime::commit {
namespace {

using virtual_rows_nodes::is_viewport;
using virtual_rows_nodes::subtree_end;

using el::virtual_list::VirtualList;
namespace pins = selection::selectable::virtual_selection::pins;

constexpr std::uint16_t FLAG_BLOCKED = 1 << 9;
constexpr float UNBOUNDED = std::numeric_limits<float>::infinity();

std::string quote_key(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

bool is_viewport(const el::El& e) {
  return e.cold.present() && e.cold->scroll_mode && *e.cold->scroll_mode != 2;
}

bool single_line_column(const flexgrid::Style& s) {
  return s.display == flexgrid::Display::Flex && s.flex_wrap == flexgrid::FlexWrap::NoWrap &&
         (s.flex_direction == flexgrid::FlexDirection::Column ||
          s.flex_direction == flexgrid::FlexDirection::ColumnReverse);
}

float points_of(const flexgrid::Dim& d) {
  if (d.kind == flexgrid::DimKind::Percent) base::panic("virtual stack padding must be in points");
  return d.kind == flexgrid::DimKind::Length ? d.value : 0;
}

// Messages already printed on this thread, so each shows once.
std::unordered_set<std::string>& shown_messages() {
  thread_local std::unordered_set<std::string> shown;
  return shown;
}

void report(std::optional<std::vector<std::string>>& collector, std::string message) {
  if (collector) {
    collector->push_back(std::move(message));
    return;
  }
  if (shown_messages().size() > 4096) shown_messages().clear();
  if (shown_messages().insert(message).second) std::fprintf(stderr, "veda: %s\n", message.c_str());
}

scroll::ScrollState* state_of(TreeState* tree, scroll::ScrollTables* scroll, std::string_view viewport) {
  if (tree == nullptr || scroll == nullptr) return nullptr;
  const auto id = tree->path_ids.find(viewport);
  if (id == tree->path_ids.end()) return nullptr;
  const auto it = scroll->states.find(id->second);
  return it == scroll->states.end() ? nullptr : &it->second;
}

bool stuck(const scroll::ScrollState& s) { return std::holds_alternative<scroll::ScrollMode::PinnedToEnd>(s.mode.v); }

// Moves a scroll state's offset, and a glide's target, by an anchor's delta.
void shift_offset(scroll::ScrollState& s, double delta) {
  if (delta == 0 || !std::isfinite(delta)) return;
  s.offset_y = std::max(s.offset_y + delta, 0.0);
  if (auto* glide = std::get_if<scroll::ScrollMode::Glide>(&s.mode.v); glide && glide->target)
    glide->target = std::max(*glide->target + delta, 0.0);
}

// The node of `path` in a freshly placed tree, through the path ids and the new index.
std::optional<std::size_t> node_at(const TreeState* tree, const NodeIndex& index, const std::vector<Node>& nodes,
                                   std::string_view path) {
  if (tree != nullptr)
    if (const auto id = tree->path_ids.find(path); id != tree->path_ids.end())
      if (const auto i = index.get(id->second); i && *i < nodes.size() && nodes[*i].path == path) return i;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].path == path) return i;
  return std::nullopt;
}

}  // namespace

el::El Measurement::build_tree(el::El root, const el::Tx& tx, bool last_stage) {
  // Duplicate sibling keys are renamed so that paths stay unique; each is reported once.
  const auto duplicates = veda::input::key_diagnostics::repair(root);
  if (!duplicates.empty()) {
    if (state != nullptr && state->diagnostics) {
      state->diagnostics->clear();
      for (const auto& d : duplicates) state->diagnostics->push_back(d.message);
    } else {
      veda::input::key_diagnostics::warn_once(duplicates);
    }
  }
  if (state != nullptr)
    window_tree(root, "", 0, nullptr, tx, last_stage, unbounded_height ? UNBOUNDED : viewport[1], false,
                std::nullopt);
  return root;
}

void Measurement::window_tree(el::El& e, std::string_view parent, std::size_t index,
                              const measure::ScrollScope* scope, const el::Tx& tx, bool mount_every_row,
                              float available, bool blocked, const std::optional<std::string>& owner) {
  // 1. Nothing below to window.
  if ((e.flags & el::flag::VIRTUAL_BELOW) == 0) return;
  const std::string p =
      node_path(parent, e.key_text ? std::optional<std::string_view>(*e.key_text) : std::nullopt, index);
  // 2. A memo subtree whose lists all keep their windows is reused as it was flattened.
  if (e.memo && (e.flags & el::flag::MEMO) == 0 && e.memo->reusable && e.memo->keeps_windows && !mount_every_row &&
      stage == 0 && memo::flattened(e.memo->tag) && keeps_windows(e, p, scope, tx, available))
    return;
  // 3. Memo records give up their children to the walk.
  e.expand_memo();
  // Rows of a list are selected within the group and marks the walk met on the way down.
  const std::uint8_t selection = e.cold.present() ? e.cold->selection : 0;
  std::optional<std::string> outer_group;
  const bool outer_unselectable = walk_unselectable;
  if ((selection & 4) != 0) outer_group = std::exchange(walk_group, p);
  if ((selection & 2) != 0) walk_unselectable = true;
  struct Restore {
    Measurement& m;
    std::optional<std::string>& group;
    bool grouped, unselectable;
    ~Restore() {
      if (grouped) m.walk_group = std::move(group);
      m.walk_unselectable = unselectable;
    }
  } restore{*this, outer_group, (selection & 4) != 0, outer_unselectable};
  const float bound = el::virtual_list::height_bound(e.style, available);
  const bool list = e.cold.present() && e.cold->estimate.has_value();
  const bool blocked_here = blocked || (e.flags & FLAG_BLOCKED) != 0;
  // 4. A virtual list: its window, its spacers and its rows.
  if (list) {
    measure::Window w;
    if (auto ahead = windows.extract(p)) {
      w = std::move(ahead.mapped());
    } else {
      w = window(e, p, scope, tx.snap_layout, tx.commit_mode, *e.cold->estimate, mount_every_row);
    }
    zevo_zovi::Rc<el::virtual_rows::RowSource> source = std::move(e.cold.deref_mut().rows);
    for (const auto& [i, key] : w.renames)
      if (i < e.children.size()) e.children[i].key_text = key;
    e.style.set_pad_top(w.pad_top);
    e.style.set_pad_bottom(w.pad_bottom);
    populate_virtual_children(e, p, source, blocked_here, owner);
  }
  // 5. Children, with the scope and room they see.
  measure::ScrollScope own;
  const measure::ScrollScope* below = scope;
  if (is_viewport(e)) {
    own = {p, bound, *e.cold->scroll_mode == 1, false};
    below = &own;
  } else if (scope != nullptr && list && !scope->nested) {
    own = *scope;
    own.nested = true;
    below = &own;
  }
  const auto bounds = el::virtual_list::child_bounds(e.style, is_viewport(e), e.children, bound);
  const std::optional<std::string> child_owner =
      (e.flags & el::flag::COPY_READ) != 0 ? std::optional<std::string>(p) : owner;
  for (std::size_t i = 0; i < e.children.size(); ++i) {
    el::El& child = e.children[i];
    if ((child.flags & el::flag::VIRTUAL_BELOW) == 0) continue;
    const float room = bounds ? el::virtual_list::ChildBounds::of(*bounds, child) : UNBOUNDED;
    window_tree(child, p, i, below, tx, mount_every_row, room, blocked_here, child_owner);
  }
}

bool Measurement::keeps_windows(const el::El& e, const std::string& p, const measure::ScrollScope* scope,
                                const el::Tx& tx, float available) {
  // 1. The lists of the recorded subtree.
  std::vector<measure::Listed> lists;
  if (!measure::windowed_lists(e, p, scope, lists, available)) return false;
  // 2. They are all the lists the table knows under the subtree, none windowed yet.
  std::size_t known = 0;
  for (const auto& [path, list] : state->virtual_lists)
    if (path == p || (path.size() > p.size() && path.starts_with(p) && path[p.size()] == '/')) ++known;
  if (known != lists.size()) return false;
  for (const measure::Listed& l : lists)
    if (windows.contains(l.path) || !l.element->cold->estimate) return false;
  // 3. Each list's window, kept when its rows still hold and it is the one last mounted.
  std::vector<std::pair<std::string, std::vector<bool>>> quiet;
  bool all_kept = true;
  for (const measure::Listed& l : lists) {
    bool rows_hold = false;
    if (const auto it = state->virtual_lists.find(l.path); it != state->virtual_lists.end()) {
      const VirtualList& list = it->second;
      rows_hold = list.last_window.valid && !list.focused_row && (!list.pins || list.pins->rows.empty()) &&
                  (!list.reads || memo::reads::Reads::hold(*list.reads));
    }
    measure::Window w = window(*l.element, l.path, l.scoped ? &l.scope : nullptr, tx.snap_layout, tx.commit_mode,
                               *l.element->cold->estimate, false);
    const auto it = state->virtual_lists.find(l.path);
    if (it == state->virtual_lists.end()) base::panic("windowed");
    VirtualList& list = it->second;
    const VirtualList::LastWindow& last = list.last_window;
    const bool kept = rows_hold && w.keys_kept && list.window_start == last.start && list.window_end == last.end &&
                      list.before == last.before && list.after == last.after && list.lead == last.pad_top &&
                      list.trail == last.pad_bottom;
    if (kept) {
      std::vector<bool> flags;
      flags.reserve(list.window_end - list.window_start);
      for (std::size_t i = list.window_start; i < list.window_end; ++i)
        flags.push_back(list.mounts_quietly(i, state->commits));
      quiet.emplace_back(l.path, std::move(flags));
    }
    all_kept = all_kept && kept;
    windows.insert_or_assign(l.path, std::move(w));
  }
  if (!all_kept) return false;
  // 4. The subtree stays as it was: its rows' reads count for this build and their entries
  // are kept.
  for (const measure::Listed& l : lists) {
    windows.erase(l.path);
    const VirtualList& list = state->virtual_lists.find(l.path)->second;
    if (list.reads) memo::reads::Reads::replay(*list.reads);
    const std::size_t end = std::min(list.window_end, list.keys.size());
    memo::keep_rows(l.path, std::vector<std::string>(list.keys.begin() + static_cast<std::ptrdiff_t>(std::min(list.window_start, end)),
                                                     list.keys.begin() + static_cast<std::ptrdiff_t>(end)));
  }
  for (auto& entry : quiet) row_quiet.push_back(std::move(entry));
  return true;
}

measure::Window Measurement::window(const el::El& e, const std::string& p, const measure::ScrollScope* scope,
                                    bool snap_layout, std::uint8_t commit_mode, float estimate,
                                    bool mount_every_row) {
  // 1. Misuse.
  if (!e.cold->growth) base::panic("`.virtualize(..)` at " + p + " needs `.growth(GrowthSpec)` on the same element");
  if (scope == nullptr) base::panic("virtual stack must be inside a scroll viewport");
  // 2. Stick and offset from the viewport's scroll state.
  scroll::ScrollState* st = state_of(tree, scroll, scope->path);
  bool stick = false;
  double offset = 0;
  if (commit_mode > 2 && scope->stick_to_end) {
    stick = true;
    offset = st != nullptr ? st->offset_y : 0;
  } else if (st != nullptr) {
    stick = stuck(*st);
    offset = st->offset_y;
  } else {
    stick = scope->stick_to_end;
  }
  // 3. The viewport's height: the committed one when there is one.
  float v = std::isfinite(scope->height_hint) ? scope->height_hint : viewport[1];
  if (const auto old = committed_node(scope->path)) {
    const float h = (*old_nodes)[*old].local[3];
    const bool root_sized = snap_layout && !old_nodes->empty() && h == old_nodes->front().local[3];
    if (!root_sized) v = h;
  }
  // 4. The list's state.
  VirtualList& list = state->virtual_lists[p];
  const flexgrid::Style style = veda_layout::style::to_style(e.style);
  // 5. Snapped columns place rows on whole points.
  if (e.style.snap_children() && single_line_column(style)) estimate = std::floor(estimate + 0.5f);
  if (!std::isfinite(estimate) || estimate < 0) estimate = 0;
  // 6.-7. Viewport, paddings and gap.
  list.scroll_path = scope->path;
  if (stage == 0) list.viewport = v;
  list.lead = points_of(style.padding.top);
  list.trail = points_of(style.padding.bottom);
  float gap = 0;
  if (single_line_column(style) && style.row_gap.kind == flexgrid::DimKind::Length) gap = style.row_gap.value;
  if (gap != list.gap) {
    list.gap = gap;
    list.sums_stale = true;
  }
  // 8. The offset inside the list.
  list.pinned = scope->nested;
  const auto [y, y_stick] = list.at(static_cast<float>(offset), stick);
  list.locate(static_cast<float>(offset), stick);
  // 9. Keys.
  const el::virtual_rows::RowSource* source = e.cold->rows ? e.cold->rows.get() : nullptr;
  std::vector<std::string> fresh;
  bool same_keys = false;
  if (source == nullptr) {
    list.indexed = false;
    list.source_version.reset();
    same_keys = e.children.size() == list.keys.size();
    for (std::size_t i = 0; i < e.children.size(); ++i) {
      const el::El& child = e.children[i];
      if (!child.key_text) base::panic("virtual rows require stable keys");
      same_keys = same_keys && *child.key_text == list.keys[i];
    }
    if (!same_keys) {
      fresh.reserve(e.children.size());
      for (const el::El& child : e.children) fresh.push_back(*child.key_text);
    }
  } else {
    if (!e.children.empty())
      base::panic("`.virtual_rows(..)` at " + p + " builds its own rows; it takes no children");
    list.indexed = true;
    if (source->count == list.keys.size()) {
      if (kept) {
        same_keys = true;
      } else if (source->version && list.source_version && *source->version == *list.source_version) {
        same_keys = true;
      } else {
        const States states = driver->states_ref();
        same_keys = true;
        for (std::size_t i = 0; i < source->count && same_keys; ++i) same_keys = (*source->key)(states, i) == list.keys[i];
      }
    }
    list.source_version = source->version;
    if (!same_keys) {
      const States states = driver->states_ref();
      fresh.reserve(source->count);
      for (std::size_t i = 0; i < source->count; ++i) fresh.push_back((*source->key)(states, i));
    }
  }
  measure::Window out;
  // 10. Duplicates are renamed and reported once.
  if (!same_keys) {
    for (const auto& [i, old] : veda::input::key_diagnostics::rename_duplicates(fresh)) {
      report(state->diagnostics,
             "duplicate virtual row key " + quote_key(old) + " under " + quote_key(p) + "; give rows unique keys");
      if (source == nullptr) out.renames.emplace_back(i, fresh[i]);
    }
  }
  std::optional<std::pair<std::string, float>> anchor;
  const std::uint64_t commits = state->commits;
  if (!same_keys) {
    // 11. A new key list.
    bool reanchor = !y_stick && !list.at_end;
    if (reanchor && fresh.size() == list.keys.size() &&
        std::all_of(fresh.begin(), fresh.end(), [&](const std::string& k) { return list.places.get(k, list.keys); }))
      reanchor = commit_mode != 0 || snap_layout || reduce_motion;
    el::virtual_list::Places places;
    places.build(fresh);
    std::vector<std::pair<bool, float>> measured(fresh.size(), {false, 0.0f});
    std::vector<std::uint64_t> born(fresh.size(), commits);
    std::vector<float> extents(fresh.size(), list.estimate);
    bool some_old = false;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      if (places.get(fresh[i], fresh) != i) base::panic("virtual row keys must be unique");
      if (const auto j = list.places.get(fresh[i], list.keys)) {
        some_old = true;
        if (*j < list.measured.size()) measured[i] = list.measured[*j];
        if (*j < list.born.size()) born[i] = list.born[*j];
      }
      extents[i] = measured[i].first ? measured[i].second : list.estimate;
    }
    if (reanchor && !list.keys.empty()) {
      // The old row holding y, then the first old row from there on that stays.
      const el::virtual_list::SumsView old = list.prefix_sums();
      const std::size_t n = list.keys.size();
      std::size_t i = 0;
      while (i < n && old[i + 1] - list.gap <= y - list.lead) ++i;
      for (; i < n; ++i) {
        if (!places.get(list.keys[i], fresh)) continue;
        const float top = list.lead + old[i];
        if (top < y + list.viewport) anchor = std::pair{list.keys[i], top};
        break;
      }
    }
    const bool changed = fresh != list.keys;
    list.keys_changed = changed;
    list.quiet_known = changed;
    if (changed) list.survivors = reanchor ? anchor.has_value() : some_old;
    list.keys = std::move(fresh);
    list.places = std::move(places);
    list.measured = std::move(measured);
    list.born = std::move(born);
    list.extents = std::move(extents);
    list.sums_stale = true;
  } else {
    // 12. The row holding y anchors the view.
    list.keys_changed = false;
    list.quiet_known = false;
    if (!y_stick && !list.at_end && !list.keys.empty()) {
      const el::virtual_list::SumsView s = list.prefix_sums();
      const std::size_t n = list.keys.size();
      std::size_t lo = 0, hi = n;
      while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (s[mid + 1] - list.gap > y - list.lead)
          hi = mid;
        else
          lo = mid + 1;
      }
      if (lo < n) anchor = std::pair{list.keys[lo], list.lead + s[lo]};
    }
  }
  // 13. A new estimate moves only the rows never measured.
  if (estimate != list.estimate) {
    list.estimate = estimate;
    for (std::size_t i = 0; i < list.extents.size(); ++i)
      if (i >= list.measured.size() || !list.measured[i].first) list.extents[i] = estimate;
    list.sums_stale = true;
  }
  // 14. The anchored row stays where it was.
  list.anchor = std::move(anchor);
  const float delta = list.anchor_delta();
  const float y2 = std::max(y + delta, 0.0f);
  if (!stick && st != nullptr) shift_offset(*st, delta);
  // 15. The window.
  const bool quiet_set = stage == 0 && commit_mode < 3 && list.indexed;
  list.select(y_stick, quiet_set ? &list.known_keys : nullptr, y2);
  if (mount_every_row) list.place(0, list.keys.size());
  // 16. Rows that leave their window.
  for (const std::string& key : list.known_keys) {
    const auto i = list.places.get(key, list.keys);
    if (i && (*i < list.window_start || *i >= list.window_end)) state->left_rows.insert(node_path(p, key, 0));
  }
  // 17.
  out.pad_top = list.lead + list.before;
  out.pad_bottom = list.trail + list.after;
  out.keys_kept = same_keys;
  return out;
}

void Measurement::populate_virtual_children(el::El& e, const std::string& p,
                                            const zevo_zovi::Rc<el::virtual_rows::RowSource>& source,
                                            bool blocked, const std::optional<std::string>& owner) {
  const auto it = state->virtual_lists.find(p);
  if (it == state->virtual_lists.end()) base::panic("windowed");
  VirtualList& list = it->second;
  list.owner = owner;
  list.blocked = blocked;
  list.group = walk_group;
  list.unselectable = walk_unselectable;
  // Pinned rows get their texts from this build, mounted or not, so they follow the app.
  if (list.pins) list.pins->clear_texts();
  const auto pin_row = [&](const el::El& row, std::size_t i) {
    if (list.pins && list.pins->pinned(list.keys[i]))
      pins::collect_row_into_pins(list.pins, row, {p, list.keys[i], i, list.group, list.unselectable});
  };
  const std::uint64_t commits = state->commits;
  const std::size_t start = list.window_start, end = std::min(list.window_end, list.keys.size());
  const auto quiet_flag = [&](el::El& row, std::size_t i) {
    if (list.mounts_quietly(i, commits))
      row.flags |= el::flag::QUIET_ROW;
    else
      row.flags &= static_cast<std::uint16_t>(~el::flag::QUIET_ROW);
  };
  std::uint16_t below = 0;
  if (!source) {
    // Children rows: those outside the window are dropped from this build.
    std::vector<el::El> rows;
    rows.reserve(end > start ? end - start : 0);
    if (list.pins)
      for (const std::string& key : list.pins->rows)
        if (const auto i = list.places.get(key, list.keys); i && *i < e.children.size()) pin_row(e.children[*i], *i);
    for (std::size_t i = start; i < end && i < e.children.size(); ++i) {
      quiet_flag(e.children[i], i);
      below |= e.children[i].flags & el::flag::VIRTUAL_BELOW;
      rows.push_back(std::move(e.children[i]));
    }
    // The rows outside the window stay at hand for selections that reach into them.
    list.prepared = std::make_shared<std::vector<el::El>>(std::exchange(e.children, std::move(rows)));
  } else {
    // Index-built rows: only the window is built, and what building them reads is kept.
    const bool recording = memo::reads::begin_recording();
    zevo_zovi::tracked::begin();
    const States states = driver->states_ref();
    e.children.clear();
    e.children.reserve(end > start ? end - start : 0);
    for (std::size_t i = start; i < end; ++i) {
      el::El row = (*source->build)(states, i);
      row.key_text = list.keys[i];
      if (!veda::input::key_diagnostics::clean_with(row))
        for (const auto& d : veda::input::key_diagnostics::repair_at(row, p + "/" + list.keys[i]))
          report(state->diagnostics, d.message);
      quiet_flag(row, i);
      below |= row.flags & el::flag::VIRTUAL_BELOW;
      pin_row(row, i);
      e.children.push_back(std::move(row));
    }
    if (!reuse_paths) list.last_window.valid = false;
    list.row_source = source;
    list.prepared.reset();
    if (list.pins)
      for (const std::string& key : std::vector<std::string>(list.pins->rows))
        if (const auto i = list.places.get(key, list.keys); i && (*i < start || *i >= end))
          pin_row(pins::build_row(*source, states, p, list.keys[*i], *i, &state->diagnostics), *i);
    std::vector<memo::reads::Read> reads;
    if (recording) reads = memo::reads::end_recording();
    for (const auto& [id, version] : zevo_zovi::tracked::end()) reads.push_back(memo::reads::Read::state(id, version));
    memo::reads::dedup_states(reads);
    memo::with_scope([&](memo::Scope& s) { s.note(reads); });
    list.reads = std::make_shared<const std::vector<memo::reads::Read>>(std::move(reads));
  }
  // The list still marks its subtree; rows holding lists mark it too.
  e.flags |= el::flag::VIRTUAL_BELOW | below;
}

bool Measurement::measure_virtuals(const std::vector<Node>& nodes, bool reset) {
  if (state == nullptr) return false;
  bool uncovered = false;
  for (auto& [path, list] : state->virtual_lists) {
    // 1. The list's node in the solved tree.
    const auto li = node_at(tree, index, nodes, path);
    if (!li || nodes[*li].virtual_list == 0) continue;
    const Node& ln = nodes[*li];
    // 2. Measured extents of the mounted rows.
    const std::size_t end = subtree_end(nodes, *li);
    for (std::size_t j = *li + 1; j < end; j = subtree_end(nodes, j)) {
      const Node& row = nodes[j];
      if (!row.key) continue;
      const auto k = list.places.get(*row.key, list.keys);
      if (!k) continue;
      const float h = row.local[3];
      if (*k < list.measured.size()) list.measured[*k] = {true, h};
      if (*k < list.extents.size() && list.extents[*k] != h) {
        list.extents[*k] = h;
        list.sums_stale = true;
      }
    }
    // 3. The viewport and the list's place in its content.
    const auto vi = node_at(tree, index, nodes, list.scroll_path);
    if (!vi || !is_viewport(nodes[*vi])) continue;
    const Node& vn = nodes[*vi];
    list.viewport = vn.local[3];
    list.origin = std::max(ln.rect[1] - vn.rect[1], 0.0f);
    // 4. Content below a nested list.
    if (list.pinned) {
      float bottom = 0;
      for (std::size_t j = *vi + 1, ve = subtree_end(nodes, *vi); j < ve; j = subtree_end(nodes, j))
        bottom = std::max(bottom, nodes[j].rect[1] + nodes[j].local[3]);
      list.tail = std::max(bottom - ln.rect[1] - ln.local[3], 0.0f);
    }
    // 5. Stick and offset; the anchored row stays still.
    const bool sticks_here = *vn.cold->rare.scroll_mode == 1;
    scroll::ScrollState* st = state_of(tree, scroll, list.scroll_path);
    bool stick = false;
    double offset = 0;
    if (reset && sticks_here) {
      stick = true;
      offset = st != nullptr ? st->offset_y : 0;
    } else if (st != nullptr && stuck(*st)) {
      stick = true;
      offset = st->offset_y;
    } else if (st != nullptr) {
      const float delta = list.anchor_delta();
      shift_offset(*st, delta);
      // The correction is spent: a second solve of the same rows moves nothing again.
      if (list.anchor) list.anchor->second += delta;
      offset = st->offset_y;
    } else {
      stick = sticks_here;
    }
    // 6. Uncovered space.
    const auto [y, y_stick] = list.at(static_cast<float>(offset), stick);
    list.locate(static_cast<float>(offset), stick);
    uncovered = list.viewport_uncovered(y_stick, y) || uncovered;
  }
  return uncovered;
}

bool Measurement::windows_hold() {
  if (state == nullptr) return true;
  for (auto& [path, list] : state->virtual_lists) {
    const scroll::ScrollState* st = state_of(tree, scroll, list.scroll_path);
    if (st == nullptr) continue;
    const bool stick = stuck(*st);
    const auto [y, y_stick] = list.at(static_cast<float>(st->offset_y), stick);
    if (list.needs_window(y_stick, y)) return false;
    if (stick || list.keys.empty()) continue;
    // Mounted rows outside the rows wanted around the offset may not outgrow a viewport.
    const float largest = std::max(list.lead + list.total() + list.trail - list.viewport, 0.0f);
    const auto [first, end] = list.overscan(std::min(y, largest));
    const el::virtual_list::SumsView s = list.prefix_sums();
    const std::size_t a = list.window_start, b = std::min(list.window_end, list.keys.size());
    float outside = 0;
    if (first > a) outside += s[std::min(first, b)] - s[a];
    if (b > end) outside += s[b] - s[std::max(end, a)];
    if (outside > list.viewport) return false;
  }
  return true;
}

namespace measure {

bool windowed_lists(const el::El& e, const std::string& path, const ScrollScope* scope, std::vector<Listed>& out,
                    float available) {
  if ((e.flags & el::flag::VIRTUAL_BELOW) == 0) return true;
  // A memo record's children are the ones it recorded; one built anew, or with children of
  // its own besides, is not the subtree that was flattened.
  std::span<const el::El> children = e.children;
  if (e.memo) {
    if ((e.flags & el::flag::MEMO) != 0 || !e.children.empty()) return false;
    children = e.memo->shared ? std::span<const el::El>(e.memo->shared->children) : std::span<const el::El>();
  }
  const bool list = e.cold.present() && e.cold->estimate.has_value();
  if (list) {
    if (!e.cold->rows) return false;
    Listed l;
    l.path = path;
    l.element = &e;
    if (scope != nullptr) l.scope = *scope;
    l.scoped = scope != nullptr;
    out.push_back(std::move(l));
  }
  // The scope and room each child sees, as the build walk hands them down.
  const float bound = el::virtual_list::height_bound(e.style, available);
  ScrollScope own;
  const ScrollScope* below = scope;
  if (is_viewport(e)) {
    own = {path, bound, *e.cold->scroll_mode == 1, false};
    below = &own;
  } else if (scope != nullptr && list && !scope->nested) {
    own = *scope;
    own.nested = true;
    below = &own;
  }
  const auto bounds = el::virtual_list::child_bounds(e.style, is_viewport(e), children, bound);
  for (std::size_t i = 0; i < children.size(); ++i) {
    const el::El& child = children[i];
    if ((child.flags & el::flag::VIRTUAL_BELOW) == 0) continue;
    const float room = bounds ? el::virtual_list::ChildBounds::of(*bounds, child) : UNBOUNDED;
    const std::string child_path =
        node_path(path, child.key_text ? std::optional<std::string_view>(*child.key_text) : std::nullopt, i);
    if (!windowed_lists(child, child_path, below, out, room)) return false;
  }
  return true;
}

}  // namespace measure

}  // namespace veda::runtime::commit
