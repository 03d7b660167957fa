#include <veda/runtime/motion/growth_runs.hpp>
#include <veda/runtime/scroll/tables.hpp>

#include <algorithm>
#include <cmath>

namespace veda::runtime::motion::growth_runs {
namespace {

using zevo_zovi::growth::GrowTrack;

constexpr float FILL_EPS = 1e-4f;

bool same_growth_motion(const GrowTrack& a, const GrowTrack& b) {
  return a.kind == b.kind && a.duration == b.duration && a.bounce == b.bounce && a.speed_cap == b.speed_cap;
}

// A track that may join a run: not chasing, not holding past its previous extent, and with
// its lead-in spent.
bool growth_linkable(const GrowTrack& t) { return t.kind != 2 && t.holding == 0 && t.residual() == 0.0f; }

}  // namespace

std::optional<GrowthRun> GrowthRun::link(std::span<const NodeId> ids, const GrowTracks& tracks) {
  std::vector<const GrowTrack*> found;
  found.reserve(ids.size());
  for (NodeId id : ids) {
    const auto it = tracks.find(id);
    if (it == tracks.end()) return std::nullopt;
    found.push_back(&it->second);
  }
  if (found.empty() || found.front()->kind == 2) return std::nullopt;
  GrowthRun run;
  const GrowTrack& first = *found.front();
  GrowTrack& t = run.track;
  t.kind = first.kind;
  t.speed_cap = first.speed_cap;
  t.duration = first.duration;
  t.bounce = first.bounce;
  t.min_duration = first.min_duration;
  t.scaled = first.scaled;
  // Each item animates up to its own limit; the run's total gets the room of all of them, so
  // that linked rows never jump where each alone would have animated.
  float value = 0, target = 0, limit = 0;
  for (const GrowTrack* item : found) {
    value += item->position;
    target += item->target;
    limit += item->limit;
    run.extents.push_back(std::fmax(item->position, item->target));
    run.targets.push_back(item->target);
  }
  t.limit = limit;
  t.position = value;
  t.target = value;
  t.retarget(target);
  run.ids.assign(ids.begin(), ids.end());
  return run;
}

bool GrowthRun::commit(std::span<const NodeId> items, GrowTracks& tracks) {
  bool retargeted = false;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto it = tracks.find(ids[i]);
    if (it != tracks.end() && std::fabs(it->second.target - targets[i]) >= FILL_EPS) retargeted = true;
  }
  bool adjacent = true;
  std::optional<std::size_t> previous;
  for (NodeId id : ids) {
    const auto at = std::find(items.begin(), items.end(), id);
    if (at == items.end()) continue;
    const auto pos = static_cast<std::size_t>(at - items.begin());
    if (previous && pos != *previous + 1) adjacent = false;
    previous = pos;
  }
  if (!retargeted && adjacent) return true;
  for (NodeId id : ids) {
    const auto it = tracks.find(id);
    if (it == tracks.end()) continue;
    GrowTrack& item = it->second;
    if (item.position > FILL_EPS && item.position < std::fmax(item.position, item.target) - FILL_EPS)
      item.velocity = track.velocity;
  }
  ids.clear();
  extents.clear();
  targets.clear();
  return false;
}

float GrowthRun::step(std::uint32_t substeps, const zevo_zovi::growth::GrowConfig& config, GrowTracks& tracks,
                      float remainder, float step_duration, float step_bounce) {
  for (std::uint32_t i = 0; i < substeps; ++i)
    track.step_by(config, false, zevo_zovi::growth::STEP, step_duration, step_bounce);
  if (remainder > 0.0f) track.step_by(config, false, remainder, step_duration, step_bounce);
  float m = track.position;
  float total = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const float e = extents[i];
    const float filled = std::clamp(m, 0.0f, e);
    m -= e;
    const auto it = tracks.find(ids[i]);
    if (it == tracks.end()) continue;
    GrowTrack& item = it->second;
    const bool filling = filled > FILL_EPS && filled < e - FILL_EPS;
    item.velocity = filling ? track.velocity : 0.0f;
    item.rate = filling ? track.rate : 0.0f;
    total += std::fmax(filled - item.position, 0.0f);
    item.position = filled;
  }
  return total;
}

bool GrowthRun::settled() const { return track.settled_against(track.target); }

void link_growth_runs(std::vector<GrowthRun>& runs, GrowTracks& tracks, std::span<const NodeId> items,
                      std::span<const NodeId> entering, std::span<const NodeId> leaving) {
  std::erase_if(runs, [&](GrowthRun& run) { return !run.commit(items, tracks); });
  for (NodeId id : leaving)
    if (const auto it = tracks.find(id); it != tracks.end()) it->second.retarget(0.0f);
  for (std::span<const NodeId> list : {entering, leaving}) {
    std::vector<NodeId> group;
    const GrowTrack* previous = nullptr;
    const auto close = [&] {
      if (group.size() >= 2)
        if (auto run = GrowthRun::link(group, tracks)) runs.push_back(std::move(*run));
      group.clear();
      previous = nullptr;
    };
    for (NodeId id : items) {
      const auto it = tracks.find(id);
      const bool listed = std::find(list.begin(), list.end(), id) != list.end();
      if (!listed || it == tracks.end() || !growth_linkable(it->second)) {
        close();
        continue;
      }
      if (previous && !same_growth_motion(*previous, it->second)) close();
      group.push_back(id);
      previous = &it->second;
    }
    close();
  }
}

float step_growth_runs(std::vector<GrowthRun>& runs, std::uint32_t substeps,
                       const zevo_zovi::growth::GrowConfig& config, GrowTracks& tracks, float remainder,
                       float step_duration, float step_bounce, std::vector<NodeId>& driven) {
  float total = 0;
  for (GrowthRun& run : runs) {
    total += run.step(substeps, config, tracks, remainder, step_duration, step_bounce);
    driven.insert(driven.end(), run.ids.begin(), run.ids.end());
  }
  std::erase_if(runs, [](const GrowthRun& run) { return run.ids.empty() || run.settled(); });
  return total;
}

float growth_feather(float amount, float scale, bool edge) {
  // fmax first: a NaN amount counts as 0.
  const float f = std::fmin(std::fmax(amount * scale, 0.0f), 65'504.0f);
  return edge && f > 0 ? -f : f;
}

}  // namespace veda::runtime::motion::growth_runs
