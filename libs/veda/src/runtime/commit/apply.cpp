// The last stage of a commit: the measured tree becomes the retained one, and everything
// that outlives one tree (scene presence, host requests, the node buffers) is brought in line.
#include <veda/runtime/commit/apply.hpp>
#include <veda/runtime/commit/apply_scratch.hpp>
#include <veda/runtime/commit/commit.hpp>
#include <veda/runtime/commit/exits.hpp>
#include <veda/runtime/commit/flatten.hpp>
#include <veda/runtime/commit/prune.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/motion/live_latch.hpp>
#include <veda/runtime/interaction.hpp>
#include <veda/runtime/interaction/tracker.hpp>

#include <dovu_diradi/scene.hpp>
#include <zevo_zovi/live.hpp>
#include <zevo_zovi/theme.hpp>
#include <rivi_rodu/text_system.hpp>
#include <base/same_bits.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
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
  scales.clear();
  rekeyed.clear();
  walk.clear();
}

namespace {

}  // namespace

std::optional<window_requests::TitleBarRequest> title_bar_request_of(const std::optional<window_requests::TitleBar>& bar) {
  if (!bar) return std::nullopt;
  window_requests::TitleBarRequest r;
  r.title_bar = !bar->hides_caption;
  r.inset = bar->controls_inset;
  r.inset_height = bar->leading_inset;
  return r;
}

namespace {

bool same_float(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool paints_alike(const el::visual::Visual& a, const el::visual::Visual& b) {
  return a.background == b.background && same_float(a.radius, b.radius) && a.opacity == b.opacity &&
         same(a.cold, b.cold) && (ptr_eq(a.shared, b.shared) || a.box() == b.box());
}

// `alike`: what flatten already found of the two (`Node::text_alike`).
bool paints_alike(const zevo_zovi::Rc<el::text_spec::TextSpec>& a, const zevo_zovi::Rc<el::text_spec::TextSpec>& b,
                  std::uint8_t alike) {
  if (ptr_eq(a, b)) return true;
  if (!a || !b) return false;
  if (alike == 2) return true;
  return (alike == 1 || commit::flatten::lays_out_alike(*a, *b)) && a->color == b->color &&
         a->color_set == b->color_set && a->shape_key == b->shape_key;
}

// What paint and its hit lists read of a handler set: which handlers there are, the press
// scale; records with contents of their own (modal, gestures, drops) only when shared. The
// looks flatten noted spare reading the sets themselves.
std::uint32_t looks_of(const Node& n) {
  return n.looks_of == n.handlers.get() ? n.looks : commit::flatten::looks_of(*n.handlers);
}

bool handlers_alike(const Node& n, const Node& o) {
  if (ptr_eq(n.handlers, o.handlers)) return true;
  if (!n.handlers || !o.handlers) return false;
  using Looks = commit::flatten::HandlerLooks;
  // Paint reads no hover delay.
  const std::uint32_t a = looks_of(n) & ~Looks::HOVER_DELAY, b = looks_of(o) & ~Looks::HOVER_DELAY;
  if (((a | b) & Looks::OPAQUE_LOOKS) != 0 || a != b) return false;
  return (a & Looks::HAS_PRESS_SCALE) == 0 || n.handlers->press_scale == o.handlers->press_scale;
}

bool paints_alike(const zevo_zovi::Cold<types::NodeCold>& a, const zevo_zovi::Cold<types::NodeCold>& b) {
  if (same(a, b)) return true;
  if (!a.present() || !b.present()) return false;
  return !a->room && !b->room && ptr_eq(a->run_layout, b->run_layout) && a->picture == b->picture &&
         a->live_version == b->live_version && a->rtl == b->rtl && a->hold == b->hold && a->rare == b->rare;
}

// Role names are static texts: the same one is the same pointer.
bool same_role(std::string_view a, std::string_view b) {
  return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

// A rebuilt node that paint cannot tell from the node it replaces: every field paint reads is
// the same, and its text kept the old layout. It may keep the old paint revision, so that the
// frame copies last frame's output for it instead of painting it again.
bool paints_as_before(const Node& n, const Node& o) {
  if (n.input || o.input || n.moved != 0 || o.moved != 0) return false;
  if (n.text || o.text) {
    // The old node's layout moved to the new one.
    if (o.text_layout || !n.text_layout || n.text_key == 0) return false;
  }
  return n.id == o.id && n.parent.has_value() == o.parent.has_value() && n.elision == o.elision && n.key == o.key &&
         same_role(n.role, o.role) && n.rect == o.rect && n.local == o.local && n.padding == o.padding && n.motion == o.motion &&
         n.layout == o.layout && n.zoom == o.zoom && n.clock_scale == o.clock_scale && n.flag_1 == o.flag_1 &&
         n.still == o.still && n.still_barrier == o.still_barrier && n.flag_5 == o.flag_5 && n.flag_6 == o.flag_6 &&
         n.hidden == o.hidden && n.rtl == o.rtl && n.direction_set == o.direction_set && n.no_mirror == o.no_mirror &&
         n.zoom_animated == o.zoom_animated && n.motion_mark == o.motion_mark && n.flag_4 == o.flag_4 &&
         n.virtual_list == o.virtual_list && n.flag_8 == o.flag_8 && n.flag_7 == o.flag_7 &&
         n.cold_flag == o.cold_flag && n.row_kind == o.row_kind && n.pointer_mode == o.pointer_mode &&
         n.el_byte == o.el_byte && n.interaction == o.interaction && n.title_bar == o.title_bar &&
         n.selection == o.selection && n.text_width == o.text_width && n.content == o.content &&
         n.text_key == o.text_key && ptr_eq(n.focus, o.focus) && ptr_eq(n.hover_motion, o.hover_motion) &&
         paints_alike(n.visual, o.visual) && paints_alike(n.text, o.text, n.text_alike) && handlers_alike(n, o) &&
         paints_alike(n.cold, o.cold);
}

// The text of a node is concealed: a secure text (or field) showing bullets.
bool shows_concealed(const Node& n) {
  if (n.concealed != 0) return n.concealed == 2;
  if (n.input && n.input->secure) return true;
  return n.text && n.text->secure;
}

bool binds_live(const Node& n, std::uint8_t target) {
  if (!n.cold.present()) return false;
  const auto& live = n.cold->rare.live;
  return std::any_of(live.begin(), live.end(), [&](const zevo_zovi::live::Bound& b) { return b.prop == target; });
}

// The binding track of a trim the node's live value drove.
constexpr dovu_diradi::props::PropId TRIM_PROP = 95;
constexpr std::uint8_t SCALAR_CLASS = 1;

// What a live binding the new record no longer has drove goes back to its resting value, so
// that the last latched value does not stay on screen.
void reset_unbound(dovu_diradi::scene::Scene& scene, const Node& old_node, const Node& node) {
  namespace ll = motion::live_latch;
  namespace prop = dovu_diradi::scene::prop;
  if (!scene.contains(node.id)) return;
  for (const zevo_zovi::live::Bound& b : old_node.cold->rare.live) {
    if (binds_live(node, b.prop)) continue;
    if (b.prop == ll::TARGET_OFFSET) {
      const float zero[2] = {0, 0};
      scene.set(node.id, prop::OFFSET, zero);
    } else if (b.prop == ll::TARGET_SCALE) {
      scene.set(node.id, prop::SCALE, SCALAR_CLASS, 1.0f);
    } else if (b.prop == ll::TARGET_TRIM) {
      auto& store = scene.store();
      if (const auto track = store.find(node.id, TRIM_PROP)) {
        store.unlink_node(node.id, *track);
        store.free_track(*track);
      }
    }
  }
}

// A scroll area's state after a commit: created on first sight, then told the new viewport.
// The mode machine takes no step here.
void commit_scroll_state(scroll::ScrollState& st, bool created, const Node& n, bool sticks, bool revealed,
                         std::uint8_t commit_mode, bool follow_tx, std::array<float, 2> viewport) {
  if (created) {
    if (sticks) st.mode.v = scroll::ScrollMode::PinnedToEnd{};
    else st.mode.v = scroll::ScrollMode::Resting{};
  }
  st.x_reversed = n.rtl;
  if (revealed) {
    // Text that was hidden is shown: the area starts over at its top.
    st.offset_x = 0;
    st.offset_y = 0;
    st.viewport = viewport;
  }
  const bool reset = commit_mode >= 3;
  if (!(reset && sticks) && commit_mode == 0 && st.viewport == viewport) {
    if (sticks && follow_tx) st.follow = true;
    return;
  }
  st.viewport = viewport;
  if ((commit_mode == 0 || commit_mode == 4) && sticks && follow_tx) st.follow = true;
}

// The node a kept one replaced, as the walk would have found it: the same record with the
// box, marks and text results of the old tree, and its layout and path gone to the new node.
Node replaced_node(const Node& kept, const Node& stub) {
  Node o = kept;
  o.path.clear();
  o.text_layout = {};
  o.parent = stub.parent;
  o.rect = stub.rect;
  o.local = stub.local;
  o.padding = stub.padding;
  o.zoom_animated = stub.zoom_animated;
  o.motion_mark = stub.motion_mark;
  o.epoch = stub.epoch;
  o.elision = stub.elision;
  o.text_width = stub.text_width;
  o.content = stub.content;
  o.text_key = stub.text_key;
  return o;
}

// Whether the clean spans cover new nodes [first, end) whole; `covering` moves past the spans
// that end before `first`.
bool covered_whole(std::span<const reconcile::Span>::iterator& covering, std::span<const reconcile::Span> clean,
                   std::size_t first, std::size_t end) {
  while (covering != clean.end() && covering->new_start + covering->length <= first) ++covering;
  return covering != clean.end() && covering->new_start <= first && end <= covering->new_start + covering->length;
}

// The box, the local box and the padding, which lie together in a node, each equal as
// same_floats4 finds them, in one reduction.
[[gnu::always_inline]] inline bool same_boxes(const Node& a, const Node& b) {
  using Lanes = float __attribute__((vector_size(16)));
  Lanes a0, a1, a2, b0, b1, b2;
  std::memcpy(&a0, a.rect.data(), 16);
  std::memcpy(&b0, b.rect.data(), 16);
  std::memcpy(&a1, a.local.data(), 16);
  std::memcpy(&b1, b.local.data(), 16);
  std::memcpy(&a2, a.padding.data(), 16);
  std::memcpy(&b2, b.padding.data(), 16);
  const auto equal = (a0 == b0) & (a1 == b1) & (a2 == b2);
  std::array<std::uint64_t, 2> halves;
  std::memcpy(halves.data(), &equal, sizeof halves);
  return (halves[0] & halves[1]) == ~std::uint64_t{0};
}

// Kept subtrees (see flatten): a node whose box moved paints anew, and a node no clean span
// covers goes back into the old tree as the node it replaced, for the walk to compare. Memo
// runs moved over in place only get new epochs where their boxes moved.
// `rekeyed` gains every kept node whose paint epoch is not the one it had.
void settle_kept(std::vector<Node>& fresh, std::vector<Node>& old, std::span<memo_reuse::ReuseSpan> kept,
                 std::span<const reconcile::Span> clean, std::vector<std::uint32_t>& rekeyed) {
  auto covering = clean.begin();
  for (memo_reuse::ReuseSpan& span : kept) {
    if (!span.kept && span.moved && span.paths_kept && span.length != 0) {
      // A memo run moved over in place kept its nodes' epochs: one whose box moved paints anew.
      Node* const nodes = fresh.data() + span.new_start;
      const Node* const stubs = old.data() + span.old_start;
      for (std::size_t k = 0; k < span.length; ++k)
        if (!same_boxes(nodes[k], stubs[k])) nodes[k].epoch = types::next_epoch();
      continue;
    }
    if (!span.kept || span.length == 0) continue;
    Node* const nodes = fresh.data() + span.new_start;
    Node* const stubs = old.data() + span.old_start;
    for (std::size_t k = 0; k < span.length; ++k) {
      if (!same_boxes(nodes[k], stubs[k])) nodes[k].epoch = types::next_epoch();
      // The solve gives a kept text a new epoch when it shows differently.
      if (nodes[k].epoch != stubs[k].epoch) rekeyed.push_back(static_cast<std::uint32_t>(span.new_start + k));
    }
    // Mostly one clean span covers the whole subtree; otherwise node by node.
    if (covered_whole(covering, clean, span.new_start, span.new_start + span.length)) continue;
    bool handed_back = false;
    for (std::size_t k = 0; k < span.length; ++k) {
      const std::size_t at = span.new_start + k;
      while (covering != clean.end() && covering->new_start + covering->length <= at) ++covering;
      if (covering != clean.end() && covering->new_start <= at) continue;
      stubs[k] = replaced_node(nodes[k], stubs[k]);
      handed_back = true;
    }
    // Handed-back nodes are live copies: the old tree releases them like any other.
    if (handed_back) span.moved = false;
  }
}

// This commit's share of the changed list (see CommitState::Changed); false when it cannot
// tell: the tree changed its size, or a reused run sits elsewhere than it did. Every node
// outside the reused runs was built anew, a kept run's nodes are the old ones where they
// stood but for the root's parent (its stub keeps the old one) and the epochs in `rekeyed`,
// and a spliced run has new epochs throughout.
bool list_changed(std::span<const Node> fresh, std::span<const Node> old, std::span<const memo_reuse::ReuseSpan> spans,
                  std::span<const std::uint32_t> rekeyed, std::vector<std::uint32_t>& out) {
  const std::size_t count = fresh.size();
  if (count != old.size()) return false;
  // Past a quarter of the tree a list saves nothing over asking every node.
  const std::size_t most = count / 4 + 16;
  const auto add = [&](std::size_t from, std::size_t to) {
    for (; from < to && out.size() <= most; ++from) out.push_back(static_cast<std::uint32_t>(from));
  };
  std::size_t at = 0;
  for (const memo_reuse::ReuseSpan& span : spans) {
    if (span.length == 0) continue;
    if (span.new_start != span.old_start || span.new_start < at || span.length > count - span.new_start) return false;
    add(at, span.new_start);
    if (!span.kept) add(span.new_start, span.new_start + span.length);
    else if (fresh[span.new_start].parent != old[span.old_start].parent) add(span.new_start, span.new_start + 1);
    at = span.new_start + span.length;
  }
  add(at, count);
  out.insert(out.end(), rekeyed.begin(), rekeyed.end());
  return out.size() <= most;
}

}  // namespace

}  // namespace veda::runtime::commit::apply

namespace veda::runtime {

void RuntimeCore::apply(driver::AppDriver& driver, commit::Measured measured, const el::Tx& tx) {
  (void)driver;  // the focus and modal steps that take the app's state come with their owners
  namespace ap = commit::apply;
  namespace rc = commit::apply::reconcile;
  // 1. Timing, for the commit budget's apply slot and the interaction's apply time.
  const bool telemetry = tooling::interaction::gate::on();
  const bool timed = commit::budget::configured().has_value() || telemetry;
  const auto started = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  ap::ApplySets& sets = apply_sets;
  sets.clear();
  std::vector<Node>& fresh = measured.nodes;
  const std::size_t new_count = fresh.size();
  // The new tree's index; old nodes are looked up by id against it from here on. The solve
  // built it over these nodes already, in the same order.
  if (measured.indexed == new_count && !measured.index.direct.empty())
    std::swap(tree.index, measured.index);
  else
    tree.index.rebuild(fresh);
  // 2. A held press whose element took a new path follows it; the old tree is still in place.
  std::optional<std::string> press_path = press_rebind_path(fresh);

  // 3. Outputs.
  commit.outputs.marks.reset();
  commit.outputs = std::move(measured.outputs);

  // 4. Telemetry: the new tree's nodes that no reuse span carried over were rebuilt.
  // Gathered over the interaction; the tracker empties the list when it finishes.
  if (telemetry && tooling::interaction::ACTIVE && commit.tracker) {
    auto& rebuilt = commit.tracker->rebuilt;
    std::uint64_t at = 0;
    for (const auto& span : measured.spans) {
      if (span.new_start > at) rebuilt.emplace_back(at, span.new_start - at);
      at = std::max(at, span.new_start + span.length);
    }
    if (new_count > at) rebuilt.emplace_back(at, new_count - at);
  }

  // 5. Scratch.
  commit::apply_scratch::ApplyScratch scratch = std::exchange(commit.apply_scratch, {});
  scratch.clear();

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

  // 8. Rows that left their list's window enter afresh when they return.
  if (!commit.left_rows.empty()) {
    std::vector<std::uint8_t>& dropped = scratch.marks;
    dropped.assign(tree.nodes.size(), 0);
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
      const Node& n = tree.nodes[i];
      const bool under = n.parent && *n.parent < i && dropped[*n.parent] != 0;
      if (!under && !commit.left_rows.contains(n.path)) continue;
      dropped[i] = 1;
      scene.unmount(n.id);
      motion.grow_tracks.erase(n.id);
    }
    for (const std::string& path : commit.left_rows)
      if (auto it = tree.path_ids.find(path); it != tree.path_ids.end()) {
        scene.unmount(it->second);
        motion.grow_tracks.erase(it->second);
      }
    dropped.clear();
  }

  // 9. Virtual lists: a list whose node is no longer one loses its state.
  if (!commit.virtual_lists.empty())
    std::erase_if(commit.virtual_lists, [&](const auto& entry) {
      const auto id = tree.path_ids.find(entry.first);
      if (id == tree.path_ids.end()) return false;
      const auto at = tree.index.get(id->second);
      return at && *at < new_count && fresh[*at].path == entry.first && fresh[*at].virtual_list == 0;
    });
  // Every list remembers the window it mounted, for the next remount's quiet rows.
  for (auto& [path, list] : commit.virtual_lists) {
    list.last_window = {true, list.window_start, list.window_end, list.before, list.after, list.lead, list.trail};
    list.known_keys.clear();
    for (std::size_t i = list.window_start; i < list.window_end && i < list.keys.size(); ++i)
      list.known_keys.insert(list.keys[i]);
  }

  // 10. Quiet entry: a subtree that enters quietly enters quietly as a whole. The same pass
  // notes whether any node has rare fields, which the growth, time-scale and scroll steps ask.
  bool any_rare = false;
  // A parent comes before its children: until some node enters quietly no parent does.
  bool quiet_seen = false;
  for (Node& n : fresh) {
    any_rare = any_rare || n.cold.present();
    if (quiet_seen && n.parent && fresh[*n.parent].flag_4 != 0 && !scene.contains(fresh[*n.parent].id)) n.flag_4 = 1;
    quiet_seen = quiet_seen || n.flag_4 != 0;
  }

  // 11. Commit count. The frame host keeps no copy of it yet.
  const std::uint64_t commits_before = commit.commits;
  ++commit.commits;

  // 12. Revealed secure text. The same walk over the old tree notes what steps 16 and 25 ask
  // of it: whether some node left the tree, whether some node binds live values.
  bool removed = false;
  bool old_live = false;
  // Blocks moved out hold placeholders only: they are stepped over whole while the spans come
  // in the old tree's order, as flatten leaves them.
  const bool spans_in_order = std::is_sorted(measured.spans.begin(), measured.spans.end(),
                                             [](const auto& a, const auto& b) { return a.old_start < b.old_start; });
  auto next_moved = measured.spans.begin();
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    if (spans_in_order) {
      while (next_moved != measured.spans.end() && (!next_moved->moved || next_moved->old_start + next_moved->length <= i))
        ++next_moved;
      if (next_moved != measured.spans.end() && next_moved->old_start <= i) {
        i = next_moved->old_start + next_moved->length - 1;
        continue;
      }
    }
    const Node& n = tree.nodes[i];
    if (n.moved != 0) continue;
    if (ap::shows_concealed(n)) sets.concealed.push_back(n.id);
    // The node at the same place in the new tree is the common answer; the index the rest.
    if (!removed && !(i < new_count && fresh[i].id == n.id) && !tree.index.get(n.id)) removed = true;
    if (!old_live && n.cold.present() && !n.cold->rare.live.empty()) old_live = true;
  }
  bool revealed = false;
  if (!sets.concealed.empty()) {
    sets.revealed.assign(new_count, 0);
    for (std::size_t i = 0; i < new_count; ++i) {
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

  // The tree summary's tally follows the nodes this commit rebuilt in place; the passes
  // below and pruning read it instead of every node.
  {
    auto& facts = tree_facts;
    const bool from_old = facts.tally_commits == commits_before &&
                          facts.tally_generation == commit.changed.started_generation &&
                          facts.tally_size == tree.nodes.size();
    facts.tally_followed =
        from_old && commit::prune::follow_tally(facts, tree.nodes, fresh, measured.spans, new_count / 4 + 16);
    if (facts.tally_followed) {
      facts.tally_commits = commit.commits;
      facts.tally_generation = tree.generation;
      facts.tally_size = new_count;
    } else {
      facts.tally_commits = ~std::uint64_t{0};
    }
  }

  // 14. Content size.
  if (host.sized_to_content && !fresh.empty()) {
    const float height = ap::content_height_request(fresh[0].local[3], scale);
    ap::request_content_size(host, viewport[0], viewport[1], height,
                             ap::content_resize_spring(tx, flags.instant, reduced_motion));
  }

  // Per old node: how far the vertical scroll areas above it had moved it.
  scroll.old_offsets.assign(tree.nodes.size(), 0.0f);
  // Without a scroll state nothing has moved any of them.
  for (std::size_t i = 0; i < tree.nodes.size() && !scroll.states.empty(); ++i) {
    const Node& n = tree.nodes[i];
    if (!n.parent || *n.parent >= i) continue;
    const Node& p = tree.nodes[*n.parent];
    float up = scroll.old_offsets[*n.parent];
    if (p.cold.present() && p.cold->rare.scroll_mode && *p.cold->rare.scroll_mode != 2 && p.cold->rare.scroll_flags != 1)
      if (const auto st = scroll.states.find(p.id); st != scroll.states.end()) up += static_cast<float>(st->second.offset_y);
    scroll.old_offsets[i] = up;
  }

  // 15. Landing holds.
  const bool may_animate = !flags.force_snap && !tx.snap_layout && !tx.no_new_motion;
  // Only a node with a hold lands held; the tally, when it counts these nodes, knows of any.
  const bool holds = !tree_facts.tally_followed || commit::prune::tallied(tree_facts, commit::prune::share::HOLDS);
  motion.landing_holds(fresh, tree.nodes, sets.drew, scene, may_animate && holds, reduced_motion, sets.holds,
                       sets.shifted);

  // 16. Removals (found in step 12); a placeholder left by memo reuse is never one.
  bool reordered = false;
  for (const auto& [path, list] : commit.virtual_lists) reordered = reordered || list.keys_changed;
  if (removed || reordered) {
    drew_nothing(scratch.drew_nothing);
    if (!commit.virtual_lists.empty())
      for (std::size_t i = 0; i < scratch.drew_nothing.size() && i < tree.nodes.size(); ++i)
        if (scratch.drew_nothing[i] != 0) sets.drew_nothing.push_back(tree.nodes[i].id);
  }

  // 17. Growth stacks, in tree order.
  motion.growth_results.clear();
  for (std::size_t i = 0; i < new_count && any_rare; ++i)
    if (fresh[i].cold.present() && fresh[i].cold->rare.growth) apply_growth_stack(i, fresh, tx, flags, sets);

  // 18. Time scales, first pass: only while some node runs at a scale other than 1 (a scale
  // is a rare field).
  bool scales = time_scales_active;
  for (std::size_t i = 0; i < new_count && !scales && any_rare; ++i) scales = fresh[i].clock_scale != 1;
  if (scales) motion.sync_time_scales(scene, fresh, new_count, sets.scales, false);

  // 19. Spans of reused subtrees that need no per-node work.
  const bool resting_hint = !flags.first && !reset && !revealed && !reduced_changed && scene.trace() == nullptr;
  commit.clean_apply_spans(tree, scene, motion, fresh, measured.spans, resting_hint, *this, commit.apply_spans);
  for (const auto& [at, from, length] : commit.apply_spans)
    sets.spans.push_back({static_cast<std::size_t>(at), static_cast<std::size_t>(from), static_cast<std::size_t>(length)});

  ap::settle_kept(fresh, tree.nodes, measured.spans, sets.spans, sets.rekeyed);

  // 20. Unseen presence and landing flights.
  unseen_before_and_after(tree.nodes, fresh, scratch.drew_nothing, measured.spans, scratch.old_index, scratch.unseen);
  if (!motion.landing.empty()) motion.landing_flights(scene, 0.25f / std::max(scale, 1.0f), sets.landed);

  // 21. Per-node reconciliation.
  {
    rc::WalkInput in;
    in.old_nodes = tree.nodes;
    in.first_apply = flags.first;
    in.force_snap = flags.force_snap;
    in.resting_hint = resting_hint;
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
    in.unseen = scratch.unseen;
    in.spans = sets.spans;
    in.landing_flights = sets.landed;
    in.aspect_changed = tree.aspect_changed;
    in.matches = measured.matches;
    in.paints_as_before = ap::paints_as_before;
    rc::walk(*this, fresh, in, sets.walk);
    for (const rc::Candidate& c : sets.walk.candidates)
      sets.candidates.push_back({zevo_zovi::Rc<std::string>::make(c.element), c.index, c.entering, c.spring});
  }

  // 22. Shared elements.
  const bool shared_elements = !sets.candidates.empty() || !motion.matched.empty() || !motion.launches.list.empty();
  // Matching may write nodes the tally counted.
  if (shared_elements) tree_facts.tally_followed = false;
  if (!sets.candidates.empty() || !motion.matched.empty()) {
    motion.match_elements(tree, paint, scene, nullptr, fresh, sets.candidates, tx, flags.force_snap, reduced_motion);
    sets.candidates.clear();
  }
  if (!motion.launches.list.empty())
    motion.launch_elements(tree, paint, scene, fresh, tx, flags.force_snap, scale, reduced_motion);

  // 23. Scroll states: one per scroll area, kept by id.
  for (std::size_t i = 0; i < new_count && any_rare; ++i) {
    const Node& n = fresh[i];
    if (!n.cold.present() || !n.cold->rare.scroll_mode || *n.cold->rare.scroll_mode == 2) continue;
    const auto [it, created] = scroll.states.try_emplace(n.id);
    const bool marked = i < sets.revealed.size() && sets.revealed[i] != 0;
    ap::commit_scroll_state(it->second, created, n, *n.cold->rare.scroll_mode == 1, marked, tx.commit_mode,
                            tx.viewport_follow, viewport);
  }

  // Nodes rebuilt exactly as they were keep their paint revision. The walk asked while it had
  // both nodes at hand; shared elements may have changed nodes since, and are asked again.
  if (!shared_elements) {
    for (const auto& [n, epoch] : sets.walk.kept_epochs) fresh[n].epoch = epoch;
  } else {
    for (const auto& [o, n] : measured.matches)
      if (o < tree.nodes.size() && n < new_count && ap::paints_as_before(fresh[n], tree.nodes[o]))
        fresh[n].epoch = tree.nodes[o].epoch;
  }

  // The commit's changed nodes, for the frame's passes: a pass that last saw the old tree
  // may go by them.
  {
    auto& changed = commit.changed;
    changed.nodes.clear();
    changed.from_commits = commits_before;
    changed.from_generation = changed.started_generation;
    changed.trusted = !shared_elements &&
                      ap::list_changed(fresh, tree.nodes, measured.spans, sets.rekeyed, changed.nodes);
    if (!changed.trusted) changed.nodes.clear();
    changed.same_shape =
        changed.trusted && std::all_of(changed.nodes.begin(), changed.nodes.end(),
                                       [&](std::uint32_t i) { return fresh[i].parent == tree.nodes[i].parent; });
    changed.to_commits = commits_before + 1;
    changed.to_generation = tree.generation;
  }

  // 24. Old tree out.
  std::vector<Node> old = std::exchange(tree.nodes, {});

  // 25. Live bindings carry what they latched to the new record of their element; a reset
  // latches everything afresh.
  if (reset)
    for (Node& n : fresh)
      if (n.cold.present() && !n.cold->rare.live.empty())
        for (zevo_zovi::live::Bound& b : n.cold.deref_mut().rare.live) b.last.reset();
  // The colours they drive were carried into the new nodes by the walk.
  if (old_live) {
    for (const Node& o : old) {
      if (o.moved != 0 || !o.cold.present() || o.cold->rare.live.empty()) continue;
      const auto at = tree.index.get(o.id);
      if (!at || *at >= new_count) continue;
      Node& n = fresh[*at];
      if (n.cold.present() && same(o.cold, n.cold)) continue;
      ap::reset_unbound(scene, o, n);
      if (!n.cold.present() || n.cold->rare.live.empty()) continue;
      for (zevo_zovi::live::Bound& b : n.cold.deref_mut().rare.live)
        for (const zevo_zovi::live::Bound& ob : o.cold->rare.live)
          if (ob.source == b.source && ob.prop == b.prop) {
            if (reset) b.last.reset();
            else b.last = ob.last;
            break;
          }
    }
  }

  // 26. Exits: removed nodes keep drawing at the tail while they leave.
  if (!removed) {
    commit::apply_scratch::idle_old_nodes(old, measured.spans);
  } else {
    commit::apply::exits::retire_removed_nodes(tree.index, scene, motion.landing, text.get(), fresh, old, new_count,
                                               scale, tx, flags.force_snap, scratch.drew_nothing,
                                               sets.walk.growing_exit_parents, scratch, scratch.gone);
    if (pointer.hovered || !pointer.within.empty() || !pointer.hover_delays.entries.empty())
      for (const Node& n : scratch.gone)
        if (pointer.prune_hover(n)) frame.actions.push(input::action::Action{input::action::HoverChange{n.path, false}});
    scratch.gone.clear();
    commit::apply_scratch::idle_old_nodes(old, {});
  }
  sets.walk.clear();

  // 27. Time scales, second pass: leaving nodes take their new parent's scale.
  if (scales) {
    motion.sync_time_scales(scene, fresh, fresh.size(), sets.scales, false);
    time_scales_active = std::any_of(sets.scales.begin(), sets.scales.end(), [](float f) { return f != 1; });
  }

  // 28. Scratch back, emptied.
  scratch.clear();
  commit.apply_scratch = std::move(scratch);

  // 29. Install; the old vector, its nodes idle, is the next build's spare.
  tree.nodes = std::move(fresh);
  tree.keep_idle_spare(std::move(old));

  // 30. Memo commit.
  commit.memo.commit_flattened(tree.nodes, new_count, std::move(measured.pending), std::move(measured.spans),
                               std::move(measured.matches));

  // 31. Tree bookkeeping.
  tree.find_app_root();
  ++commit.store_generation;
  const bool declares_loops = prune_detached_tables(true);
  motion.prune_detached(scene, tree.index, 64);

  // Sticky shifts and containing-block records of the installed layout.
  if (!fill_sticky_lists_by_list()) fill_sticky_lists();

  // 32. Painting orders its layers from the tree each frame; clear the drawn-rows mark.
  tree.rows_drawn = 0;

  // 33. Live subscriptions.
  frame.subscribe_live(tree.nodes, scene, clock, commit::prune::tallied(tree_facts, commit::prune::share::LIVE));

  // 34. and 36. The held press names its element by its new path, and drags with the
  // element's current handler or ends.
  if (press_path) pointer.rebind_press_path(std::move(*press_path));
  recheck_press_handler();

  // 38. Loops.
  motion.sync_loops(tree.nodes, tree.nodes.size(), scene, time_scales_active, declares_loops,
                    reset || reduced_motion, motion_clock, clock, time_scale);

  // 39. Layout store, compacted to the installed tree.
  commit.layout = std::move(measured.layout);
  std::uint32_t root_slot = tree.nodes.empty() ? 0 : tree.nodes[0].layout;
  commit.layout.compact_with_root(root_slot, [&](std::uint32_t node, std::uint32_t slot) {
    if (node < tree.nodes.size()) tree.nodes[node].layout = slot;
  });
  commit.measured_scale = scale;
  commit.measured_blending = zevo_zovi::theme::blends_srgb() ? 1 : 0;
  commit.force_full = false;

  // 40. Text.
  if (text) text->end_commit();

  // 41. Per-commit inputs.
  tree.aspect_changed.clear();
  commit.rebuild = false;
  commit.relayout = false;
  commit.resized = false;
  commit.settle = false;

  // 42. Title bar.
  if (measured.title_bar != host.title_bar_request) host.title_bar_request = measured.title_bar;
  if (ap::request_title_bar(host, ap::title_bar_request_of(measured.title_bar))) commit.rebuild = true;

  // 43. Timing, end.
  if (timed) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (commit::budget::configured()) commit::budget::add(commit::budget::APPLY, ms);
    if (telemetry && tooling::interaction::ACTIVE) tooling::interaction::add(5, ms);
  }

  sets.clear();
}

}  // namespace veda::runtime
