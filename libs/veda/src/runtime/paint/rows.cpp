// Row motion, prepared before the walk: growth-stack rows drawn one below the other at the
// extents their growth shows though layout placed them at their full ones, content held in
// place while its row's extent changes, settled rows let go, and joined rows kept beside the
// row they move with.
#include "walk.hpp"

#include <veda/el/rare.hpp>
#include <veda/el/virtual_list.hpp>
#include <veda/runtime/commit/state.hpp>
#include <dovu_diradi/scene.hpp>
#include <zevo_zovi/growth.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace veda::runtime::paint::walk {
namespace {

using zevo_zovi::growth::GrowTrack;

constexpr float MOVING = 0.01f;

std::optional<std::size_t> live_at(const TreeState& tree, types::NodeId id) {
  const auto at = tree.index.get(id);
  if (!at || *at >= tree.nodes.size() || tree.nodes[*at].id != id) return std::nullopt;
  return at;
}

bool is_growth_stack(const types::Node& n) {
  if (!n.cold.present()) return false;
  const auto& gs = n.cold->rare.growth_stack;
  return (gs && !gs->empty()) || static_cast<bool>(n.cold->rare.growth);
}

// Whether a row's growth has come to rest: near its target and slow (tighter when it closes
// or has a least duration), no residual, and every node inside it done entering.
bool growth_finished(const RuntimeCore& core, std::size_t row, const GrowTrack& g) {
  if (g.kind == 2 || !g.live) return false;
  const bool tight = g.target == 0 || g.min_duration > 0;
  if (std::fabs(g.target - g.position) > (tight ? 1.0f / 128 : 1.0f / 16)) return false;
  if (std::fabs(g.velocity) > (tight ? 0.5f : 1.5f)) return false;
  if (g.residual() > MOVING) return false;
  const auto& nodes = core.tree.nodes;
  const std::size_t end = std::min(core.paint.tables.ends[row], nodes.size());
  for (std::size_t k = row + 1; k < end; ++k) {
    const auto phase = core.scene.phase(nodes[k].id);
    if (phase && phase->kind == dovu_diradi::scene::Phase::Kind::Entering) return false;
  }
  return true;
}

// The content a row holds in place while a fold or catch-up runs, as the amount its children
// must move back up.
float content_shift(const GrowTrack& g) {
  if (g.ramp == 0) return 0;
  return g.ramp == 1 ? g.ramp_base - g.position : g.ramp_base + g.position * g.ramp_slope;
}

// The list's growth settings: its own, else the defaults.
const el::virtual_list::Spec& list_spec(const types::Node& list) {
  static const el::virtual_list::Spec defaults;
  const auto& spec = list.cold->rare.virtual_spec;
  return spec ? *spec : defaults;
}

float smoothstep(float t) { return t * t * (3 - 2 * t); }

// A node's top as presented this frame: the scene's place, else layout's, moved by its own row
// offset and those of its ancestors.
float presented_top(const RuntimeCore& core, std::size_t i) {
  const auto& nodes = core.tree.nodes;
  const auto* shown = core.scene.presented_ref(nodes[i].id);
  float y = shown ? shown->rect.y : nodes[i].rect[1];
  for (std::optional<std::size_t> up = i; up && *up < nodes.size(); up = nodes[*up].parent) {
    y += core.paint.tables.row_offset[*up];
    if (nodes[*up].parent && *nodes[*up].parent >= *up) break;
  }
  return y;
}

float laid_height(const types::Node& n) { return n.rect[3] - n.rect[1]; }

// Moves the second row of a join so that the gap between the two join nodes follows the row
// being dragged: adjacent rows keep a gap between the laid-out one and the join's own; rows
// another row now separates ease to the laid-out gap as that row arrives.
void place_join(RuntimeCore& core, const types::Join& j) {
  const auto first = core.place_joined_rows(j.first, j.first_node);
  const auto second = core.place_joined_rows(j.second, j.second_node);
  if (!first || !second) return;
  const auto& nodes = core.tree.nodes;
  const types::Node& a = nodes[first->second];
  const types::Node& b = nodes[second->second];
  if (laid_height(a) != j.first_height || laid_height(b) != j.second_height) return;
  const float measured = presented_top(core, second->second) - (presented_top(core, first->second) + j.first_height);
  const float laid = b.rect[1] - a.rect[3];
  float gap = measured;
  if (j.tag == 0) {
    const float e = j.tag_gap;
    const float t = std::fabs(e - laid) < 0.01f ? 0.0f : std::clamp((measured - laid) / (e - laid), 0.0f, 1.0f);
    gap = laid + t * (e - laid);
  } else {
    const auto follows = live_at(core.tree, j.follows);
    if (!follows) return;
    const float distance = std::fabs(presented_top(core, *follows) - nodes[*follows].rect[1]);
    const float t = std::clamp(distance / std::max(laid_height(nodes[*follows]), 1.0f), 0.0f, 1.0f);
    gap = laid + smoothstep(t) * (measured - laid);
  }
  core.paint.tables.row_offset[second->first] += gap - measured;
}

}  // namespace

void row_motion(RuntimeCore& core) {
  auto& motion = core.motion;
  if (motion.stacks.empty()) {
    motion.slide_paths.clear();
    return;
  }
  auto& t = core.paint.tables;
  t.rows_written = true;
  const auto& tree = core.tree;
  const float px = 64 * (core.scale > 0 ? core.scale : 1.0f);
  std::vector<std::pair<std::size_t, float>> anchored;  // row index, the shift its content takes back
  std::vector<types::NodeId> finished;
  std::vector<const types::Stack*> joined;
  for (auto& [id, stack] : motion.stacks) {
    const auto list = live_at(tree, id);
    if (!list || !is_growth_stack(tree.nodes[*list])) continue;
    // 1.-2. A shift the list carried over from its last commit, on the 1/64 device-pixel grid.
    float s = 0;
    if (const auto vl = core.commit.virtual_lists.find(tree.nodes[*list].path); vl != core.commit.virtual_lists.end())
      s = vl->second.shift;
    t.row_offset[*list] = std::round(px * s) / px;
    const float scale = list_spec(tree.nodes[*list]).scale;
    float p = stack.edges[0] - s;
    bool first = true;
    // 3.-6.
    for (const types::NodeId row : stack.rows) {
      const auto r = live_at(tree, row);
      const auto g = motion.grow_tracks.find(row);
      if (!r || g == motion.grow_tracks.end()) continue;
      GrowTrack& track = g->second;
      if (!first) p += stack.gap;
      first = false;
      const auto base = stack.offsets.find(row);
      t.row_offset[*r] = p - ((base != stack.offsets.end() ? base->second : 0) - s);
      t.row_extent[*r] = track.position;
      p += track.position;
      // A row shown inside the window lets the layout it does not show yet feather it.
      const float laid = laid_height(tree.nodes[*r]);
      const float overhang = std::max(laid - track.target, 0.0f);
      const float residual = track.residual();
      const bool unshown = track.visible && laid > track.position + MOVING;
      const bool resting = track.position >= track.target - MOVING && residual <= MOVING && overhang <= MOVING &&
                           !unshown && (track.kind == 2 || track.position <= track.target + MOVING);
      if (!resting) t.growth[*r] = std::max({residual, std::min(overhang, scale), unshown ? scale : 0.0f});
      if (const float shift = content_shift(track); shift > 0) anchored.emplace_back(*r, shift);
      if (growth_finished(core, *r, track)) finished.push_back(row);
    }
    // 7.
    for (const auto& [node, amount] : stack.shifts)
      if (const auto at = live_at(tree, node)) t.row_offset[*at] += amount;
    // 8.
    t.row_extent[*list] = p + stack.edges[1];
    if (!stack.joins.empty()) joined.push_back(&stack);
  }
  // Content held in place moves back up by what its row's extent moved it down; the content a
  // scroll keep holds (found by its path) is already held, so it takes the shift back.
  for (const auto& [row, shift] : anchored) {
    const std::size_t end = std::min(t.ends[row], tree.nodes.size());
    for (std::size_t k = row + 1; k < end; ++k)
      if (tree.nodes[k].parent == row) t.row_offset[k] -= shift;
    const auto kept = motion.slide_paths.find(tree.nodes[row].id);
    if (kept == motion.slide_paths.end()) continue;
    for (std::size_t k = row + 1; k < end; ++k)
      if (tree.nodes[k].path == kept->second) {
        t.row_offset[k] += shift;
        break;
      }
  }
  // Joined rows measure where their rows are presented once every other offset is known.
  for (const types::Stack* stack : joined)
    for (const types::Join& j : stack->joins) place_join(core, j);
  std::erase_if(motion.slide_paths, [&](const auto& e) {
    return std::none_of(anchored.begin(), anchored.end(),
                        [&](const auto& a) { return tree.nodes[a.first].id == e.first; });
  });
  for (const types::NodeId row : finished) {
    auto& g = motion.grow_tracks[row];
    g.ramp = 0;
    if (g.kind != 2) g.live = false;
  }
}

}  // namespace veda::runtime::paint::walk
