// Per-frame growth of the growth stacks, the scroll step's share of motion time, and colour
// reads from the scene.
#include <veda/runtime/core.hpp>
#include <veda/runtime/motion/growth_runs.hpp>

#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/store.hpp>
#include <zevo_zovi/growth.hpp>

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>
#include <vector>

namespace veda::runtime {
namespace {

using zevo_zovi::growth::GrowTrack;

// The runtime's growth tuning; the growth setting of an element carries no parameters.
constexpr zevo_zovi::growth::GrowConfig GROWTH_TUNING{1000, 0, 1000, 1, 1};
// The chase spring of linked runs.
constexpr float RUN_DURATION = 0.3f;
constexpr float RUN_BOUNCE = 0;

bool carries_growth_stack(const Node& n) {
  if (!n.cold.present()) return false;
  const auto& gs = n.cold->rare.growth_stack;
  return (gs && !gs->empty()) || static_cast<bool>(n.cold->rare.growth);
}

bool scrolls_vertically(const Node& n) {
  if (!n.cold.present()) return false;
  const auto& rare = n.cold->rare;
  // Scroll flags: 0 vertical only, 1 horizontal only, 2 both.
  return rare.scroll_mode && *rare.scroll_mode != 2 && rare.scroll_flags != 1;
}

std::optional<std::size_t> growth_live_index(const TreeState& tree, NodeId id) {
  const auto at = tree.index.get(id);
  if (!at || *at >= tree.nodes.size() || tree.nodes[*at].id != id) return std::nullopt;
  return at;
}

std::optional<std::size_t> index_of_element(const TreeState& tree, std::string_view path) {
  if (auto at = tree.index_of_path(path)) return at;
  for (std::size_t i = 0; i < tree.nodes.size(); ++i)
    if (tree.nodes[i].path == path) return i;
  return std::nullopt;
}

void zero_track(GrowTrack& t) {
  t.position = 0;
  t.velocity = 0;
  t.target = 0;
  t.rate = 0;
  t.holding = 0;
  t.ramp = 0;
}

struct GrowthJump {
  std::size_t stack = 0;  // the stack's node index
  NodeId item = 0;
  float amount = 0;
};

}  // namespace

bool RuntimeCore::step_growth(float dt) {
  if (motion.stacks.empty()) return false;
  namespace growth = zevo_zovi::growth;
  // Fixed substeps keep the result independent of the frame rate; NaN counts as 0.
  const float c = dt > 0 ? std::min(dt, 1.0f) : 0.0f;
  const std::uint32_t steps = growth::substeps(c);
  float remainder = c - static_cast<float>(steps) * growth::STEP;
  if (!(remainder > 1e-6f)) remainder = 0;
  const double now = motion_clock;

  std::vector<GrowthJump> jumps;
  std::vector<std::pair<NodeId, float>> slid;
  std::vector<NodeId> driven;
  std::vector<std::uint8_t> undrawn;
  bool undrawn_read = false;
  bool any_moving = false;

  for (auto& [stack_id, stack] : motion.stacks) {
    const auto at = growth_live_index(tree, stack_id);
    if (!at || !carries_growth_stack(tree.nodes[*at])) continue;
    driven.clear();
    // A tail handoff keeps what surrounds the new row still while it grows in.
    virtual_list::row_reorder::handoff::Handoff::place(stack.handoff, motion.grow_tracks, scene, tree.nodes,
                                                       tree.index, scroll.states);
    stack.growth += motion::growth_runs::step_growth_runs(stack.runs, steps, GROWTH_TUNING, motion.grow_tracks,
                                                          remainder, RUN_DURATION, RUN_BOUNCE, driven);
    bool moving = !stack.runs.empty();
    bool grown = false;
    for (std::size_t k = 0; k < stack.rows.size(); ++k) {
      const NodeId item = stack.rows[k];
      const auto found = motion.grow_tracks.find(item);
      if (found == motion.grow_tracks.end()) continue;
      GrowTrack& t = found->second;
      const float before = t.position;
      if (const auto due = stack.leaving.find(item); due != stack.leaving.end() && due->second <= now) {
        if (reduced_motion) zero_track(t);
        else t.retarget(0);
      }
      if (std::find(driven.begin(), driven.end(), item) == driven.end()) {
        const bool last = k + 1 == stack.rows.size();
        float left = c;  // motion time still to step
        const auto substep = [&](float h) {
          if (const auto pending = stack.deferred.find(item); pending != stack.deferred.end()) {
            const bool held = stack.hold && stack.hold->second > now - static_cast<double>(left);
            if (!held) {
              const float to = pending->second;
              stack.deferred.erase(pending);
              t.retarget(to);
            }
          }
          t.step_by(GROWTH_TUNING, last, h, t.duration, t.bounce);
          left -= h;
        };
        for (std::uint32_t s = 0; s < steps; ++s) substep(growth::STEP);
        if (remainder > 0) substep(remainder);
      }

      // A row nobody saw last frame has no reader of its smoothed rate.
      if (t.rate > 0) {
        if (!undrawn_read) {
          drew_nothing(undrawn);
          undrawn_read = true;
        }
        const auto row = growth_live_index(tree, item);
        if (row && *row < undrawn.size() && undrawn[*row] != 0) t.rate = 0;
      }
      if (t.jump > 0) {
        jumps.push_back({*at, item, t.jump});
        t.jump = 0;
      }
      if (t.slide) {
        slid.emplace_back(item, (before - t.position) * t.slide_factor);
        if (t.settled_against(t.target)) t.slide = false;
      }

      stack.growth += std::max(0.0f, t.position - before);
      if (!t.settled_against(t.target) || std::abs(t.position - before) > 1e-5f || t.rate > 0.01f) moving = true;
      if (stack.slides.step(item, t, steps, t.duration, t.bounce, remainder)) moving = true;
      if (t.position + 1.0f / 128 < t.target) grown = true;
    }

    // Collapsed rows leave once they are closed.
    std::erase_if(stack.rows, [&](NodeId item) {
      const auto due = stack.leaving.find(item);
      if (due == stack.leaving.end() || due->second > now) return false;
      const auto t = motion.grow_tracks.find(item);
      if (t != motion.grow_tracks.end() && !(t->second.position <= 0.01f && t->second.target <= 0)) return false;
      if (t != motion.grow_tracks.end()) motion.grow_tracks.erase(t);
      return true;
    });
    const auto in_stack = [&](NodeId id) { return std::find(stack.rows.begin(), stack.rows.end(), id) != stack.rows.end(); };
    std::erase_if(stack.leaving, [&](const auto& e) { return !in_stack(e.first); });
    std::erase_if(stack.slides.items, [&](const auto& s) { return !in_stack(s.row); });
    stack.growing = grown;
    stack.moving = moving;
    any_moving = any_moving || moving;
  }

  // Content that grows above the viewport does not push what is visible.
  for (const GrowthJump& j : jumps) {
    const auto item_at = growth_live_index(tree, j.item);
    for (std::optional<std::size_t> up = j.stack; up && *up < tree.nodes.size(); up = tree.nodes[*up].parent) {
      const Node& n = tree.nodes[*up];
      if (!scrolls_vertically(n)) continue;
      const auto st = scroll.states.find(n.id);
      if (st == scroll.states.end() || std::holds_alternative<scroll::ScrollMode::PinnedToEnd>(st->second.mode.v))
        continue;
      st->second.offset_y += j.amount;
      st->second.max_y = std::max(st->second.max_y, st->second.offset_y);
      for (scroll::requests::Keep& keep : scroll.requests.keeps) {
        if (keep.scroller != n.path) continue;
        const auto anchor = index_of_element(tree, keep.element);
        if (anchor && item_at && *anchor <= *item_at) keep.view_offset -= j.amount;
      }
    }
  }
  for (const auto& [item, delta] : slid) {
    const auto path = motion.slide_paths.find(item);
    if (path == motion.slide_paths.end()) continue;
    for (scroll::requests::Keep& keep : scroll.requests.keeps)
      if (keep.element == path->second) keep.view_offset += delta;
  }
  return any_moving;
}

zevo_zovi::Color RuntimeCore::color(NodeId node, dovu_diradi::scene::PropId prop, zevo_zovi::Color fallback) const {
  const auto& store = scene.store();
  const auto track = store.find(node, prop);
  const bool in_scene = scene.slot(node).has_value();
  if (track && in_scene && store.live(store.id_of(*track)))
    if (const auto now = store.get<zevo_zovi::Color>(node, prop)) return *now;
  if (track)
    if (const auto rest = store.target<zevo_zovi::Color>(node, prop)) return *rest;
  if (in_scene)
    if (const auto rest = scene.get_color(node, prop)) return *rest;
  return fallback;
}

}  // namespace veda::runtime
