// The commit's half of growth stacks: each row of a stack gets a growth track whose value is
// the height it shows; the frame step moves the tracks.
#include <veda/runtime/core.hpp>

#include <veda/el/tx.hpp>
#include <veda/el/virtual_list.hpp>
#include <dovu_diradi/scene.hpp>
#include <zevo_zovi/growth.hpp>

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <variant>

namespace veda::runtime {
namespace {

using zevo_zovi::growth::GrowTrack;

constexpr double HOLD_START = 0.12;  // a width change holds new heights back this long
constexpr double HOLD_END = 0.4;     // and lets streaming rows shrink until this
constexpr float DIFFERS = 0.0001f;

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

}  // namespace

void RuntimeCore::apply_growth_stack(std::size_t stack, const std::vector<Node>& fresh, const el::Tx& tx,
                                     const commit::apply::ApplyFlags& flags) {
  const Node& s = fresh[stack];
  const double now = motion_clock;
  auto& tracks = motion.grow_tracks;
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
  // 3. A list whose rows were all replaced keeps nothing of them.
  bool replaced = false;
  if (const auto list = commit.virtual_lists.find(s.path); list != commit.virtual_lists.end())
    replaced = list->second.keys_changed && !list->second.survivors;
  // 4. Rows that left keep their place while they still show and collapse.
  std::vector<NodeId> merged;
  std::unordered_set<NodeId> placed;
  std::size_t next = 0;  // the first current row not placed yet
  const auto place_through = [&](NodeId id) {
    while (next < row_at.size()) {
      const NodeId r = fresh[row_at[next++]].id;
      if (placed.insert(r).second) merged.push_back(r);
      if (r == id) return;
    }
  };
  for (const NodeId id : record.rows) {
    if (current.contains(id)) {
      if (!placed.contains(id)) place_through(id);
      continue;
    }
    const auto t = tracks.find(id);
    if (t != tracks.end() && t->second.position > 0.01f && carried && !quiet && !replaced) {
      merged.push_back(id);
      record.leaving.try_emplace(id, now + 0.15);  // rows without a growth kind wait before closing
      continue;
    }
    if (t != tracks.end()) tracks.erase(t);
    record.leaving.erase(id);
  }
  for (; next < row_at.size(); ++next)
    if (const NodeId r = fresh[row_at[next]].id; placed.insert(r).second) merged.push_back(r);
  // 5. A width change holds new heights back.
  const float width = s.rect[2] - s.rect[0];
  bool viewport_changed = false;
  // A fresh record notes the viewport too, or the next commit would count as a resize.
  if (carried) viewport_changed = record.viewport != viewport;
  record.viewport = viewport;
  if (!carried || flags.first || replaced || reduced_motion) {
    record.hold.reset();
    record.deferred.clear();
  } else if (std::fabs(width - record.width) > 0.25f) {
    record.hold = std::pair{now + HOLD_START, now + HOLD_END};
  }
  record.width = width;
  // 7. Each current row.
  std::erase_if(record.deferred, [&](const auto& d) { return !current.contains(d.first); });
  if (!row_at.empty()) {
    record.edges[0] = fresh[row_at.front()].rect[1] - s.rect[1];
    record.edges[1] = s.rect[3] - fresh[row_at.back()].rect[3];
  } else {
    record.edges[1] = (s.rect[3] - s.rect[1]) - record.edges[0];
  }
  const bool holding = record.hold && now < record.hold->first;
  const bool hold_over = !record.hold || now >= record.hold->second;
  for (const std::size_t i : row_at) {
    const Node& row = fresh[i];
    float t = row.rect[3] - row.rect[1];
    record.offsets[row.id] = row.rect[1] - s.rect[1];
    record.leaving.erase(row.id);
    // 7.2. A new row grows in from nothing unless it enters at full height.
    auto it = tracks.find(row.id);
    if (it == tracks.end()) {
      GrowTrack g;
      if (!(carried && row.flag_4 == 0 && !quiet)) g.position = g.target = t;
      it = tracks.emplace(row.id, g).first;
    }
    GrowTrack& g = it->second;
    // 7.4.
    const bool animates = tx.commit_mode < 3 && carried && !flags.first && !reduced_motion &&
                          !(row.flag_5 == 0 && std::fabs(t - g.target) > DIFFERS && viewport_changed);
    if (!animates) {
      gr_jump(g, t);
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
    if (std::fabs(t - g.target) > DIFFERS) g.retarget(t);
  }
  // 8. Runs are linked by the frame step's growth only for motion this commit allows.
  if (flags.first || tx.commit_mode >= 3 || reduced_motion) record.runs.clear();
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
  const bool may_reorder = carried && !tx.snap_layout && !reduced_motion && !instant;
  record.reorder.measure(may_reorder, record.rows, merged, tracks, record.gap);
  // 15.
  record.rows = std::move(merged);
  motion.stacks[s.id] = std::move(record);
}

}  // namespace veda::runtime
