// The last stage of a commit: the measured tree becomes the retained one, and everything
// that outlives one tree (scene presence, host requests, the node buffers) is brought in line.
#include <veda/runtime/commit/apply.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>

#include <dovu_diradi/scene.hpp>
#include <rivi_rodu/text_system.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace veda::runtime::commit::apply {

ApplyFlags apply_flags(std::uint64_t commits_before, std::uint8_t commit_mode, bool revealed) {
  ApplyFlags f;
  f.first = commits_before == 0;
  f.reset = commit_mode >= 3;
  const bool instant_mode = commit_mode >= 1 && commit_mode <= 3;
  f.instant = f.first || instant_mode;
  f.revealed = revealed;
  f.force_snap = f.instant || revealed;
  f.record_instant = !f.first && instant_mode;
  f.keep_running = !f.first && (commit_mode == 1 || commit_mode == 2) && !revealed;
  return f;
}

float content_height_request(float height, float scale) {
  // In double so that a thousandth of a pixel is not lost to float rounding at large sizes.
  const double s = scale > 0 ? scale : 1.0;
  const double h = std::isfinite(height) ? std::max(height, 0.0f) : 0.0;
  return static_cast<float>(std::max(std::ceil(h * s - 0.001) / s, 1.0));
}

std::optional<std::pair<float, float>> content_resize_spring(const el::tx::Tx& tx, bool instant, bool reduced_motion) {
  if (instant || tx.snap_layout || reduced_motion) return std::nullopt;
  if (tx.motion_choice == -2) return CONTENT_SPRING;
  if (tx.motion_choice == -1) return tx.first_spring;
  return tx.second_spring;
}

window_requests::TitleBarReserve title_bar_reserve(const window_requests::TitleBarRequest& request) {
  window_requests::TitleBarReserve r;
  r.title_bar = request.title_bar;
  r.inset = request.inset;
  if (!request.title_bar && !request.inset) return r;
  r.height = request.inset ? request.inset_height.value_or(16.0f) + 46.0f + 14.0f : 67.0f;
  return r;
}

bool request_content_size(window_requests::HostState& host, float viewport_width, float viewport_height,
                          float height, std::optional<std::pair<float, float>> spring) {
  if (height == host.requested_height.value_or(viewport_height)) return false;
  host.requested_height = height;
  window_requests::ContentSize size;
  size.height = height;
  size.width = viewport_width;
  size.animate = spring.has_value();
  size.spring = spring;
  host.content_size = size;
  if (spring && host.content_sizing) host.resize_marker = true;
  return true;
}

bool request_title_bar(window_requests::HostState& host, const std::optional<window_requests::TitleBarRequest>& request) {
  bool again = false;
  if (request != host.title_bar_requested) {
    host.title_bar_requested = request;
    host.title_bar_marked = true;
    const window_requests::TitleBarReserve reserve = title_bar_reserve(request.value_or(window_requests::TitleBarRequest{}));
    if (reserve != host.title_bar_reserve) {
      host.title_bar_reserve = reserve;
      host.reserved_height = reserve.height;
      again = true;
    }
  }
  if (host.keeps_title_bar && host.title_bar_stage != 2) {
    host.title_bar_stage = 2;
    again = true;
  }
  return again;
}

void ApplySets::clear() {
  concealed.clear();
  revealed.clear();
  holds.clear();
  shifted.clear();
  drew.clear();
  drew_nothing.clear();
  removed.clear();
  spans.clear();
  unseen.clear();
  landed.clear();
  candidates.clear();
  walk.clear();
}

namespace {

// The text of a node is concealed: a secure text (or field) showing bullets.
bool shows_concealed(const Node& n) {
  if (n.input && n.input->secure) return true;
  return n.text && n.text->secure;
}

}  // namespace

}  // namespace veda::runtime::commit::apply

namespace veda::runtime {

void RuntimeCore::apply(driver::AppDriver& driver, commit::Measured measured, const el::Tx& tx) {
  (void)driver;  // the focus and modal steps that take the app's state come with their owners
  namespace ap = commit::apply;
  ap::ApplySets& sets = apply_sets;
  sets.clear();
  std::vector<Node>& fresh = measured.nodes;
  // The new tree's index; old nodes are looked up by id against it from here on.
  tree.index.rebuild(fresh);

  // 3. Outputs.
  commit.outputs.marks.reset();
  commit.outputs = std::move(measured.outputs);

  // 6. Motion settings, before any node is reconciled.
  if (measured.time_scale) time_scale = *measured.time_scale;
  const bool reduced_changed = measured.reduced_motion != reduced_motion;
  if (reduced_changed) {
    reduced_motion = measured.reduced_motion;
    scene.set_reduced_motion(reduced_motion);
  }

  // 7. Stage reset.
  const bool reset = tx.commit_mode >= 3;
  if (reset) motion.text_flights.clear();

  // 10. Quiet entry: a subtree that enters quietly enters quietly as a whole.
  for (Node& n : fresh)
    if (n.parent && fresh[*n.parent].flag_4 != 0 && !scene.contains(fresh[*n.parent].id)) n.flag_4 = 1;

  // 11. Commit count.
  const std::uint64_t commits_before = commit.commits;
  ++commit.commits;

  // 12. Revealed secure text.
  for (const Node& n : tree.nodes)
    if (n.moved == 0 && ap::shows_concealed(n)) sets.concealed.push_back(n.id);
  bool revealed = false;
  if (!sets.concealed.empty()) {
    sets.revealed.assign(fresh.size(), 0);
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      if (ap::shows_concealed(fresh[i])) continue;
      if (std::find(sets.concealed.begin(), sets.concealed.end(), fresh[i].id) == sets.concealed.end()) continue;
      revealed = true;
      for (std::optional<std::size_t> at = i; at && sets.revealed[*at] == 0; at = fresh[*at].parent)
        sets.revealed[*at] = 1;
    }
  }

  // 13. Instant commit.
  const ap::ApplyFlags flags = ap::apply_flags(commits_before, tx.commit_mode, revealed);
  if (flags.record_instant) commit.why_seen.bits |= commit::why::CommitWhy::INSTANT;
  if (flags.keep_running) scene.set_retarget_guard(true);

  // 14. Content size.
  if (host.sized_to_content && !fresh.empty()) {
    const float height = ap::content_height_request(fresh[0].local[3], scale);
    ap::request_content_size(host, viewport[0], viewport[1], height,
                             ap::content_resize_spring(tx, flags.instant, reduced_motion));
  }

  // 15. Landing holds.
  const bool may_animate = !flags.force_snap && !tx.snap_layout && !tx.no_new_motion;
  motion.landing_holds(fresh, tree.nodes, sets.drew, scene, may_animate, reduced_motion, sets.holds, sets.shifted);

  // 16. Removals: a placeholder left by memo reuse is never a removal.
  for (const Node& n : tree.nodes)
    if (n.moved == 0 && !tree.index.get(n.id)) sets.removed.push_back(n.id);

  // 18. Time scales: a node's clock runs at its own factor times its parent's.
  bool scales = time_scales_active;
  for (const Node& n : fresh) scales = scales || n.clock_scale != 1;

  // 20. Landing flights.
  if (!motion.landing.empty()) motion.landing_flights(scene, 0.25f / std::max(scale, 1.0f), sets.landed);

  // 21. Per-node reconciliation.
  {
    namespace rc = ap::reconcile;
    rc::WalkInput in;
    in.old_nodes = tree.nodes;
    in.first_apply = flags.first;
    in.force_snap = flags.force_snap;
    in.resting_hint = !flags.first && !flags.reset && !revealed && !reduced_changed;
    in.reduced_motion = reduced_motion;
    in.keep_running = flags.keep_running;
    in.commit_mode = tx.commit_mode;
    in.skip_presence = tx.skip_presence;
    in.snap_layout = tx.snap_layout;
    in.no_new_motion = tx.no_new_motion;
    in.choice = rc::Choice::of(tx);
    in.held = sets.holds;
    in.shifts = sets.shifted;
    in.drew_nothing = sets.drew_nothing;
    in.unseen = sets.unseen;
    in.spans = sets.spans;
    in.landing_flights = sets.landed;
    in.aspect_changed = tree.aspect_changed;
    rc::walk(*this, fresh, in, sets.walk);
    for (const rc::Candidate& c : sets.walk.candidates)
      sets.candidates.push_back({fresh[c.index].id, c.index, c.entering});
  }

  // 22. Shared elements.
  if (!sets.candidates.empty() || !motion.matched.empty()) {
    motion.match_elements(tree.nodes, fresh, scene, sets.candidates, tx, flags.force_snap, reduced_motion);
    sets.candidates.clear();
  }
  if (!motion.launches.list.empty()) motion.launch_elements(fresh, scene, tx, flags.force_snap, scale, reduced_motion);

  sets.walk.clear();

  // 24.-26. Old tree out, exits: the removed nodes leave the scene at once.
  std::vector<Node> old = std::move(tree.nodes);
  for (types::NodeId id : sets.removed) scene.unmount(id);
  old.clear();

  // 27. Whether any node runs on a time scale other than 1.
  time_scales_active = false;
  for (const Node& n : fresh) time_scales_active = time_scales_active || n.clock_scale != 1;
  (void)scales;

  // 29. Install; the emptied old vector is the next build's spare.
  tree.nodes = std::move(fresh);
  tree.spare = std::move(old);

  // 31. Tree bookkeeping.
  tree.find_app_root();
  ++commit.store_generation;
  motion.prune_detached(scene, tree.keys, 64);

  // 32. Paint order is rebuilt by painting itself; clear the drawn-rows mark.
  tree.rows_drawn = 0;

  // 38. Loops.
  motion.sync_loops(tree.nodes, tree.nodes.size(), scene, time_scales_active, false, reset || reduced_motion,
                    motion_clock, clock, time_scale);

  // 39. Layout store, compacted to the installed tree.
  commit.layout = std::move(measured.layout);
  std::uint32_t root_slot = tree.nodes.empty() ? 0 : tree.nodes[0].layout;
  commit.layout.compact_with_root(root_slot, [&](std::uint32_t node, std::uint32_t slot) {
    if (node < tree.nodes.size()) tree.nodes[node].layout = slot;
  });
  commit.measured_scale = scale;
  commit.force_full = false;

  // 40. Text.
  if (text) text->end_commit();

  // 41. Per-commit inputs.
  tree.aspect_changed.clear();
  commit.rebuild = false;
  commit.relayout = false;
  commit.resized = false;
  commit.settle = false;

  // 42. Title bar: the measure does not ask for one of its own yet, so the stored request stands.
  if (ap::request_title_bar(host, host.title_bar_requested)) commit.rebuild = true;

  sets.clear();
}

}  // namespace veda::runtime
