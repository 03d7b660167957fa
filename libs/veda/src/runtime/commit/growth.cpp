// The commit's half of growth stacks: each row of a stack gets a growth track whose value is
// the height it shows; the frame step moves the tracks.
#include <veda/runtime/core.hpp>

#include <veda/el/tx.hpp>
#include <veda/el/virtual_list.hpp>
#include <veda/runtime/flight.hpp>
#include <veda/runtime/commit/apply.hpp>
#include <veda/runtime/commit/path.hpp>
#include <veda/runtime/motion/growth_runs.hpp>
#include <dovu_diradi/scene.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <zevo_zovi/growth.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace veda::runtime {
namespace {

using zevo_zovi::growth::GrowTrack;

constexpr double HOLD_START = 0.12;  // a width change holds new heights back this long
constexpr double HOLD_END = 0.4;     // and lets streaming rows shrink until this
constexpr float DIFFERS = 0.0001f;
constexpr std::uint32_t NO_KIND = 2;  // a track's growth kind code for none
constexpr std::uint8_t FOLLOWS_END = 1;  // the scroll mode that follows its content's end

bool gr_settled(const GrowTrack& g) {
  const bool tight = g.min_duration > 0 || g.target == 0;
  const float eps = tight ? 1.0f / 128 : 1.0f / 16, speed = tight ? 0.5f : 1.5f;
  return std::fabs(g.target - g.position) <= eps && std::fabs(g.velocity) <= speed && g.residual() <= 0.01f;
}

void gr_jump(GrowTrack& g, float to) {
  g.position = g.target = to;
  g.velocity = 0;
  g.min_duration = 0;
  g.ramp = 0;
}

bool gr_has_kind(const GrowTrack& g) { return g.kind != NO_KIND; }

bool gr_scroller(const Node& n) {
  if (!n.cold.present()) return false;
  const auto& rare = n.cold->rare;
  return rare.scroll_mode && *rare.scroll_mode != 2 && rare.scroll_flags != 1;
}

std::optional<std::size_t> gr_scroller_above(const std::vector<Node>& nodes, std::size_t i) {
  for (auto p = nodes[i].parent; p; p = nodes[*p].parent)
    if (gr_scroller(nodes[*p])) return p;
  return std::nullopt;
}

std::size_t gr_subtree_end(const std::vector<Node>& nodes, std::size_t i) {
  std::size_t e = i + 1;
  while (e < nodes.size() && nodes[e].parent && *nodes[e].parent >= i) ++e;
  return e;
}

bool gr_names(const Node& n, std::string_view name) { return n.named(name); }

// Whether some segment of a node path matches a key.
bool gr_path_has_key(std::string_view path, std::string_view key) {
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (commit::path::segment_matches_key(path.substr(at, end - at), key)) return true;
    at = end + 1;
  }
  return false;
}

// Where the vertical motion is heading: a glide's target, a wheel curve's end, else the offset.
double gr_destination(const scroll::ScrollState& s) {
  if (const auto* g = std::get_if<scroll::ScrollMode::Glide>(&s.mode.v); g && g->target) return *g->target;
  if (const auto* w = std::get_if<scroll::ScrollMode::Wheel>(&s.mode.v)) return w->curve.to;
  return s.offset_y;
}

float gr_motion_duration(const el::Tx& tx) {
  if (tx.motion_choice == -2) return 0;
  return tx.motion_choice == -1 ? tx.first_spring.first : tx.second_spring.first;
}

}  // namespace

void RuntimeCore::apply_growth_stack(std::size_t stack, const std::vector<Node>& fresh, const el::Tx& tx,
                                     const commit::apply::ApplyFlags& flags, const commit::apply::ApplySets& sets) {
  const Node& s = fresh[stack];
  const double now = motion_clock;
  auto& tracks = motion.grow_tracks;
  const auto& old = tree.nodes;
  // The last frame's drawn boxes, when they belong to the tree before this commit.
  const bool painted = tree.rows_drawn != 0 && paint.drawn.size() == old.size();
  // The index already belongs to the new tree: an old node still at its new place is found at
  // once; one that moved (rows traded places, rows came in above) is looked up by id.
  std::unordered_map<NodeId, std::size_t> moved_old;
  const auto old_at = [&](NodeId id) -> std::optional<std::size_t> {
    if (const auto at = tree.index.get(id); at && *at < old.size() && old[*at].id == id) return at;
    if (moved_old.empty()) {
      moved_old.reserve(old.size());
      for (std::size_t i = 0; i < old.size(); ++i) moved_old.emplace(old[i].id, i);
    }
    const auto it = moved_old.find(id);
    return it == moved_old.end() ? std::nullopt : std::optional<std::size_t>(it->second);
  };
  const auto drawn_of = [&](NodeId id) -> const dovu_diradi::value::Rect* {
    if (!painted) return nullptr;
    const auto at = old_at(id);
    return at ? &paint.drawn[*at] : nullptr;
  };
  // 1. Rows: the stack's children.
  std::vector<std::size_t> row_at;
  for (std::size_t i = stack + 1; i < fresh.size() && fresh[i].parent && *fresh[i].parent >= stack; ++i)
    if (fresh[i].parent == stack) row_at.push_back(i);
  std::unordered_set<NodeId> current;
  for (const std::size_t i : row_at) current.insert(fresh[i].id);
  // 2. The previous record, carried unless the commit shows everything at its final height.
  const auto found = motion.stacks.find(s.id);
  const bool had = found != motion.stacks.end();
  types::Stack record = had ? std::move(found->second) : types::Stack{};
  const bool carried = had && tx.commit_mode < 3;
  const bool instant = s.still != 0 || flags.force_snap;
  const bool quiet = instant || tx.skip_presence;
  // 3. The list this stack windows, and the viewport it scrolls in.
  el::virtual_list::VirtualList* list = nullptr;
  if (const auto it = commit.virtual_lists.find(s.path); it != commit.virtual_lists.end()) list = &it->second;
  bool replaced = false, following = true, reveal_requested = false, revealing = false;
  std::optional<std::size_t> viewport_node;
  if (list) {
    for (std::size_t i = 0; i < fresh.size() && !viewport_node; ++i)
      if (fresh[i].path == list->scroll_path) viewport_node = i;
    const auto id = tree.path_ids.find(list->scroll_path);
    const auto state = id == tree.path_ids.end() ? scroll.states.end() : scroll.states.find(id->second);
    if (state != scroll.states.end()) {
      replaced = list->keys_changed && !list->survivors;
      following = state->second.mode.tag() == FOLLOWS_END;
      for (const auto& r : tx.reveals) {
        if (r.scope && !gr_path_has_key(list->scroll_path, *r.scope)) continue;
        std::optional<std::size_t> target;
        for (std::size_t i = 0; i < fresh.size() && !target; ++i) {
          if (!gr_names(fresh[i], r.target)) continue;
          if (r.scope && !(fresh[i].parent && gr_path_has_key(fresh[*fresh[i].parent].path, *r.scope)))
            continue;
          target = i;
        }
        if (!target) continue;
        const auto area = gr_scroller_above(fresh, *target);
        if (area && fresh[*area].path == list->scroll_path) {
          reveal_requested = true;
          break;
        }
      }
      for (const auto& r : scroll.requests.reveals) revealing = revealing || r.scroller == list->scroll_path;
    }
  }
  // 4. Rows that left keep their place while they still show and collapse.
  std::vector<NodeId> merged, entering, starting_to_leave;
  std::unordered_set<NodeId> placed;
  std::size_t next = 0;  // the first current row not placed yet
  const auto place_through = [&](NodeId id) {
    while (next < row_at.size()) {
      const NodeId r = fresh[row_at[next++]].id;
      if (placed.insert(r).second) merged.push_back(r);
      if (r == id) return;
    }
  };
  const bool windowed_gone = list && !sets.drew_nothing.empty();
  for (const NodeId id : record.rows) {
    if (current.contains(id)) {
      if (!placed.contains(id)) place_through(id);
      continue;
    }
    const auto t = tracks.find(id);
    const bool undrawn = windowed_gone && std::find(sets.drew_nothing.begin(), sets.drew_nothing.end(), id) !=
                                              sets.drew_nothing.end();
    if (t != tracks.end() && t->second.position > 0.01f && carried && !quiet && !replaced && !undrawn) {
      merged.push_back(id);
      if (!record.leaving.contains(id)) {
        // Rows without a growth kind wait a moment before they close.
        if (!gr_has_kind(t->second)) {
          record.leaving.emplace(id, now + 0.15);
        } else {
          record.leaving.emplace(id, now);
          starting_to_leave.push_back(id);
        }
      }
      continue;
    }
    if (t != tracks.end()) tracks.erase(t);
    record.leaving.erase(id);
    motion.slide_paths.erase(id);
  }
  for (; next < row_at.size(); ++next)
    if (const NodeId r = fresh[row_at[next]].id; placed.insert(r).second) merged.push_back(r);
  // 5. A width change holds new heights back.
  const float width = s.rect[2] - s.rect[0];
  bool viewport_changed = false;
  // A fresh record notes the viewport too, or the next commit would count as a resize.
  if (carried) {
    viewport_changed = record.viewport != viewport;
    if (!viewport_changed && stack < sets.holds.size()) viewport_changed = sets.holds[stack] != 0;
  }
  record.viewport = viewport;
  if (!carried || flags.first || replaced || reduced_motion) {
    record.hold.reset();
    record.deferred.clear();
  } else if (std::fabs(width - record.width) > 0.25f) {
    record.hold = std::pair{now + HOLD_START, now + HOLD_END};
  }
  record.width = width;
  // 6. Live tail: a list that ends its viewport, following its end, grows rows in as they come.
  std::pair<std::size_t, std::size_t> visible{0, 0};
  const auto live_request = [&](bool need_flag) {
    return std::any_of(tx.live_growth.begin(), tx.live_growth.end(), [&](const auto& r) {
      return (!need_flag || r.second != 0) && gr_names(s, r.first);
    });
  };
  bool live_tail = carried && !flags.first && !replaced && !reduced_motion && !flags.revealed && !viewport_changed &&
                   !tx.live_growth.empty() && !(record.hold && now < record.hold->first) && tx.commit_mode == 1 &&
                   s.still == 0 && live_request(false) && list && viewport_node && !list->pinned &&
                   !list->keep_keys.empty() && following && s.parent == viewport_node;
  if (live_tail) {
    // Nothing later in the viewport reaches below the list.
    for (std::size_t i = gr_subtree_end(fresh, stack); i < fresh.size() && live_tail; ++i) {
      if (!fresh[i].parent || *fresh[i].parent != *viewport_node) {
        if (!fresh[i].parent || *fresh[i].parent < *viewport_node) break;
        continue;
      }
      if (fresh[i].rect[3] > s.rect[3]) live_tail = false;
    }
  }
  if (live_tail) {
    visible = list->visible_range(true, 0);
    if (!(std::fabs(list->viewport - record.list_viewport) < 1.0f / 64)) {
      // A changed list viewport is live only when a named tail handoff takes over the space.
      std::optional<std::array<std::string, 3>> named;
      for (auto it = tx.tail_handoffs.rbegin(); it != tx.tail_handoffs.rend() && !named; ++it)
        if (s.named((*it)[0])) named = *it;
      live_tail = false;
      if (named) {
        const auto at = list->places.get((*named)[1], list->keys);
        if (at && *at >= visible.first && *at < visible.second)
          if (auto h = tree.tail_handoff(scene, tracks, fresh, stack, *viewport_node, (*named)[1], (*named)[2])) {
            record.handoff = std::move(h);
            live_tail = true;
          }
      }
    }
  }
  if (list) record.list_viewport = list->viewport;
  const bool live_flag = live_tail && live_request(true);
  // 7. Each current row.
  std::erase_if(record.deferred, [&](const auto& d) { return !current.contains(d.first); });
  // The gap between rows as laid out: the least space between two neighbours.
  if (row_at.size() >= 2) {
    float gap = std::numeric_limits<float>::infinity();
    for (std::size_t r = 1; r < row_at.size(); ++r) gap = std::min(gap, fresh[row_at[r]].rect[1] - fresh[row_at[r - 1]].rect[3]);
    record.gap = std::max(gap, 0.0f);
  }
  if (!row_at.empty()) {
    record.edges[0] = fresh[row_at.front()].rect[1] - s.rect[1];
    record.edges[1] = s.rect[3] - fresh[row_at.back()].rect[3];
  } else {
    record.edges[1] = (s.rect[3] - s.rect[1]) - record.edges[0];
  }
  const bool holding = record.hold && now < record.hold->first;
  const bool hold_over = !record.hold || now >= record.hold->second;
  const float pre_roll = 1.15f * gr_motion_duration(tx);
  const std::size_t area_old = scroll.old_offsets.size();
  const bool offsets_current = area_old == old.size();
  struct Growing {
    NodeId row;
    std::size_t index;
    bool damped;
  };
  std::vector<Growing> growing_rows;
  std::vector<std::pair<NodeId, float>> folded;
  float fold_total = 0;
  for (const std::size_t i : row_at) {
    const Node& row = fresh[i];
    float t = row.rect[3] - row.rect[1];
    record.offsets[row.id] = row.rect[1] - s.rect[1];
    record.leaving.erase(row.id);
    auto it = tracks.find(row.id);
    const bool fresh_row = it == tracks.end();
    const bool settled = !fresh_row && gr_settled(it->second) && !record.deferred.contains(row.id);
    const bool held_by_list = !following && ((!reveal_requested && !(revealing && !settled)) ||
                                             (reveal_requested && fresh_row));
    bool in_window = false;
    if (live_tail && row.key)
      if (const auto at = list->places.get(*row.key, list->keys)) in_window = *at >= visible.first && *at < visible.second;
    // 7.1. Streaming text aims at what has been revealed.
    if (row.flag_5 != 0 && carried && !held_by_list && !flags.first && !reduced_motion) {
      const std::size_t end = gr_subtree_end(fresh, i);
      for (std::size_t k = end; k-- > i;) {
        const Node& n = fresh[k];
        if (!n.cold.present() || !(n.cold->rare.stream >= 0)) continue;
        if (n.text_layout) {
          const float w = (n.rect[2] - n.rect[0]) - n.padding[0] - n.padding[2];
          t = std::max(t - n.text_layout->flow().stream_height_lag(w, scale) * scale, 0.0f);
        }
        break;
      }
    }
    // 7.2. A new row grows in from nothing unless it enters at full height.
    if (fresh_row) {
      GrowTrack g;
      if (carried && row.flag_4 == 0 && (!quiet || in_window)) {
        g.position = g.target = 0;
        g.min_duration = pre_roll;
      } else {
        g.position = g.target = t;
      }
      g.kind = NO_KIND;
      it = tracks.emplace(row.id, g).first;
    }
    GrowTrack& g = it->second;
    // 7.3. The row's growth motion, limited where its painted bottom reaches its clip.
    const auto* kind = row.cold.present() && row.cold->rare.grow_kind ? &*row.cold->rare.grow_kind : nullptr;
    zevo_zovi::growth::GrowKind k = kind ? *kind : zevo_zovi::growth::GrowKind{NO_KIND};
    k.limit = std::numeric_limits<float>::infinity();
    if (kind && kind->tag != NO_KIND && g.position > 0.5f)
      if (const auto* d = drawn_of(row.id); d && d->height / g.position > 0.01f) {
        float clip = viewport[1];
        if (const auto area = gr_scroller_above(fresh, i))
          if (const auto* ad = drawn_of(fresh[*area].id)) clip = std::min(clip, ad->y + ad->height);
        k.limit = g.position + (clip - d->y - d->height) * g.position / d->height;
      }
    g.set_kind(row.flag_5 != 0, row.flag_5 == 0 && row.flag_6 != 0, k);
    if (fresh_row && carried && !quiet && row.flag_4 == 0 && gr_has_kind(g)) entering.push_back(row.id);
    // 7.4.
    const bool shifted = std::fabs(t - g.target) > DIFFERS;
    const bool blocked = row.flag_5 == 0 && shifted && (instant ? viewport_changed || !in_window : viewport_changed);
    const bool animates =
        tx.commit_mode < 3 && carried && !flags.first && !reduced_motion && !held_by_list && !blocked;
    if (!animates) {
      // 7.8.
      const bool had_kind = gr_has_kind(g);
      gr_jump(g, t);
      if (!had_kind) g.kind = NO_KIND;
      record.deferred.erase(row.id);
      continue;
    }
    // 7.5. Streaming text does not shrink back once a resize hold is over.
    if (row.flag_5 != 0 && !commit.relayout && hold_over) t = std::max(t, std::min(g.position, g.target));
    if (holding) {
      record.deferred[row.id] = t;
      continue;
    }
    record.deferred.erase(row.id);
    const float before = g.target;
    if (std::fabs(t - g.target) > DIFFERS) {
      g.min_duration = pre_roll;
      g.visible = in_window;
    }
    if (t > g.target + DIFFERS) {
      const bool owes = g.ramp != 0 ? g.residual() > 0 : g.target > DIFFERS && gr_has_kind(g);
      if (owes) growing_rows.push_back({row.id, i, g.damping > 0});
    }
    g.retarget(t);
    // 7.6. A scroll keep inside the row may fold it at once.
    if (!gr_has_kind(g) || tree.rows_drawn == 0 || !offsets_current) continue;
    const std::string under = row.path + "/";
    const std::size_t end = gr_subtree_end(fresh, i);
    const scroll::requests::Keep* holder = nullptr;
    float allowance = 0;
    for (const auto& keep : scroll.requests.keeps) {
      if (!keep.element.starts_with(under)) continue;
      for (std::size_t n = i + 1; n < end && !holder; ++n) {
        if (fresh[n].path != keep.element || fresh[n].rect[3] - row.rect[1] + 0.5f < t) continue;
        const auto at = old_at(fresh[n].id);
        if (at && scroll.old_offsets[*at] > 0.5f) {
          holder = &keep;
          allowance = scroll.old_offsets[*at];
        }
      }
      if (holder) break;
    }
    // 7.7.
    if (holder && t < before - DIFFERS && g.position > g.target + 0.01f) {
      const float v = g.position, d = g.residual();
      const float amount = std::max(std::min(allowance, v - g.target), 0.0f);
      g.position = v - amount;
      g.distance = std::fabs(g.target - g.position);
      g.ramp = 1;
      g.ramp_base = v + d;
      motion.slide_paths[row.id] = holder->element;
      folded.emplace_back(row.id, amount);
      fold_total += amount;
    }
  }
  // 8. Growth runs of the rows that enter or leave together.
  if (!flags.first && tx.commit_mode < 3 && !reduced_motion)
    motion::growth_runs::link_growth_runs(record.runs, tracks, merged, entering, starting_to_leave);
  else
    record.runs.clear();
  // 9. Folded rows hand their height to the scroll offset above them.
  const auto area = gr_scroller_above(fresh, stack);
  scroll::ScrollState* state = nullptr;
  if (area)
    if (const auto st = scroll.states.find(fresh[*area].id); st != scroll.states.end()) state = &st->second;
  if (fold_total > 0 && state) {
    state->offset_y = std::max(state->offset_y - fold_total, 0.0);
    if (auto* glide = std::get_if<scroll::ScrollMode::Glide>(&state->mode.v); glide && glide->target)
      glide->target = std::max(*glide->target - fold_total, 0.0);
    if (auto* wheel = std::get_if<scroll::ScrollMode::Wheel>(&state->mode.v)) {
      wheel->curve.from = std::max(wheel->curve.from - fold_total, 0.0);
      wheel->curve.to = std::max(wheel->curve.to - fold_total, 0.0);
      wheel->curve.last = state->offset_y;
    }
    const double r = (gr_destination(*state) - state->offset_y) - fold_total;
    float e = 0;
    for (const auto& [id, amount] : folded) e += tracks[id].position - tracks[id].target;
    if (e > 1 && r < e)
      for (const auto& [id, amount] : folded) tracks[id].damping = 1.0f - static_cast<float>(std::max(r, 0.0)) / e;
  }
  // 10. Rows that grow under a scroller that follows its end, or that a fold damped.
  for (const Growing& gr : growing_rows) {
    if (!area) continue;
    const bool follows = state && state->mode.tag() == FOLLOWS_END;
    if (!(follows || gr.damped)) continue;
    const std::size_t past = gr_subtree_end(fresh, gr.index);
    const std::string& c_path = fresh[*area].path;
    std::erase_if(scroll.requests.keeps, [&](const scroll::requests::Keep& k) {
      if (k.scroller != c_path) return false;
      for (std::size_t n = 0; n < fresh.size(); ++n)
        if (fresh[n].path == k.element) return n < past;
      return false;
    });
    float paint_scale = 1;
    if (painted)
      if (const auto at = old_at(fresh[*area].id)) paint_scale = std::max(paint.records.size() == old.size()
                                                                               ? paint.records[*at].scale
                                                                               : 1.0f,
                                                                           0.0001f);
    const auto* c_drawn = drawn_of(fresh[*area].id);
    if (!follows && c_drawn && past < fresh.size() && fresh[past].path.starts_with(c_path))
      if (const auto* nd = drawn_of(fresh[past].id)) {
        scroll::requests::Keep keep;
        keep.element = fresh[past].path;
        keep.scroller = c_path;
        keep.view_offset = (nd->y - c_drawn->y) / paint_scale;
        scroll.requests.arrive(std::move(keep), true);
      }
    GrowTrack& g = tracks[gr.row];
    const float v = g.position, target = g.target, d = g.residual();
    float o = 0;
    if (c_drawn && paint_scale > 0.0001f)
      if (const auto* rd = drawn_of(gr.row)) o = std::max((rd->y - c_drawn->y) / paint_scale, 0.0f);
    const float p = std::min(v + std::max(std::max(target - v - d, 0.0f) + o, 0.0f), target);
    if (p - v > 1.0f / 64) {
      g.ramp_slope = ((target - p) - d) / (p - v);
      g.ramp_base = d - v * g.ramp_slope;
    } else {
      g.ramp_base = target - p;
      g.ramp_slope = 0;
    }
    g.ramp = 2;
    g.catch_up_end = p;
    g.distance = p - v;
  }
  if (!row_at.empty() && area && !scene.contains(fresh[row_at.back()].id)) {
    // A reveal held at the end follows the appended row.
    scroll::requests::Event e;
    e.kind = scroll::requests::Event::Kind::Retarget;
    e.scroller = fresh[*area].path;
    e.target = fresh[row_at.back()].path;
    scroll.requests.step(std::move(e));
  }
  // 11. Motion state.
  record.growing = !record.deferred.empty();
  record.moving = record.growing;
  for (const NodeId id : merged) {
    const auto t = tracks.find(id);
    if (t == tracks.end()) continue;
    if (t->second.position + 1.0f / 128 < t->second.target) record.growing = true;
    if (!gr_settled(t->second)) record.moving = true;
  }
  record.moving = record.moving || record.growing;
  std::erase_if(record.offsets,
                [&](const auto& o) { return !current.contains(o.first) && !record.leaving.contains(o.first); });
  // 12. Rows that changed order measure how far they jumped.
  const bool may_reorder = carried && !tx.snap_layout && !reduced_motion && (!instant || live_tail);
  record.reorder.measure(may_reorder, record.rows, merged, tracks, record.gap);
  // 13. Joins.
  const bool same_order = record.rows == merged;
  const bool settled_commit = !flags.first && tx.commit_mode < 3 && s.still == 0 && !reduced_motion &&
                              !flags.revealed && !viewport_changed && following;
  if (same_order) {
    if (!(settled_commit || live_tail)) record.joins.clear();
  } else {
    std::vector<types::Join> before = settled_commit ? std::move(record.joins) : std::vector<types::Join>{};
    record.joins.clear();
    if (live_tail && (!record.reorder.jumps.empty() || !before.empty())) {
      const auto old_record = [&](NodeId a, NodeId b) -> const types::Join* {
        for (const auto& j : before)
          if (j.first == a && j.second == b) return &j;
        return nullptr;
      };
      const auto adjacent_in = [](const std::vector<NodeId>& order, NodeId a, NodeId b) {
        const auto it = std::find(order.begin(), order.end(), a);
        return it != order.end() && it + 1 != order.end() && *(it + 1) == b;
      };
      struct Link {
        std::size_t row;
        std::size_t node;
        float height;
      };
      std::optional<Link> prev;
      for (const std::size_t i : row_at) {
        const Node& row = fresh[i];
        const std::string* name = row.cold.present() && row.cold->rare.join ? &*row.cold->rare.join : nullptr;
        if (name == nullptr || row.flag_6 == 0 || row.flag_5 != 0 || row.still != 0) {
          prev.reset();
          continue;
        }
        std::optional<std::size_t> node;
        for (std::size_t n = i, end = gr_subtree_end(fresh, i); n < end && !node; ++n)
          if (gr_names(fresh[n], *name)) node = n;
        bool ok = node && row.key;
        if (ok) {
          const auto at = list->places.get(*row.key, list->keys);
          ok = at && *at >= visible.first && *at < visible.second &&
               std::find(list->keep_keys.begin(), list->keep_keys.end(), *row.key) != list->keep_keys.end();
        }
        const dovu_diradi::value::Rect* d = ok ? drawn_of(fresh[*node].id) : nullptr;
        const float laid = ok ? fresh[*node].rect[3] - fresh[*node].rect[1] : 0;
        if (!d || !(d->height > 0) || !(std::fabs(d->height - laid) < 0.1f)) {
          prev.reset();
          continue;
        }
        if (prev) {
          const Node& a = fresh[prev->row];
          const auto* da = drawn_of(fresh[prev->node].id);
          const float painted_gap = da ? d->y - (da->y + da->height) : 0;
          const bool adjacent = adjacent_in(merged, a.id, row.id) || adjacent_in(record.rows, a.id, row.id);
          const types::Join* was = old_record(a.id, row.id);
          std::optional<float> gap;
          if (adjacent) {
            if (was)
              gap = was->gap;
            else if (record.reorder.jump(a.id) != 0 || record.reorder.jump(row.id) != 0)
              gap = painted_gap;
          } else if (was) {
            gap = was->gap;
          }
          if (gap) {
            types::Join j;
            j.tag = adjacent_in(merged, a.id, row.id) ? 0 : 1;
            if (j.tag == 0) {
              j.tag_gap = *gap;
            } else {
              const auto it = std::find(merged.begin(), merged.end(), a.id);
              if (it != merged.end() && it + 1 != merged.end()) j.follows = *(it + 1);
            }
            j.first = a.id;
            j.first_node = fresh[prev->node].id;
            j.first_height = prev->height;
            j.second = row.id;
            j.second_node = fresh[*node].id;
            j.second_height = laid;
            j.painted_gap = painted_gap;
            j.gap = *gap;
            record.joins.push_back(j);
          }
        }
        prev = Link{i, *node, laid};
      }
    }
  }
  // 14. Rows of a live tail that the reorder animation moves or holds.
  if (live_tail && !same_order) {
    for (std::size_t r = 0; r < row_at.size(); ++r) {
      const auto jumps_at = [&](std::size_t k) { return record.reorder.jump(fresh[row_at[k]].id) != 0; };
      const bool neighbour = live_flag && ((r > 0 && jumps_at(r - 1)) || (r + 1 < row_at.size() && jumps_at(r + 1)));
      if (const auto lr = live_row(fresh, row_at[r], record.reorder, live_flag, neighbour, *list, visible))
        motion.growth_results[lr->node] = *lr;
    }
  }
  // 15.
  record.rows = std::move(merged);
  motion.stacks[s.id] = std::move(record);
}

}  // namespace veda::runtime
