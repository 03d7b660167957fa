// Paint keep: the frame decision, the classification of the nodes, the records the walk
// opens and closes, and the copy of an unchanged subtree from last frame's output.
#include "walk.hpp"
#include "word_hash.hpp"

#include <veda/el/rare.hpp>
#include <veda/el/sticky.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/paint/keep.hpp>
#include <base/panic.hpp>
#include <dovu_diradi/scene.hpp>
#include <rivi_rodu/text_system.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace veda::runtime::paint::keep {

namespace {

bool env_is(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, value) == 0;
}

bool env_is_two() { return env_is("VEDA_PAINT_KEEP_LOG", "2"); }

void add_edges(WordHash& h, const std::array<float, 4>& e) {
  for (const float f : e) h.add(f);
}

}  // namespace

bool disabled() {
  static const bool off = env_is("VEDA_PAINT_KEEP", "0");
  return off;
}

bool logging() {
  static const bool on = std::getenv("VEDA_PAINT_KEEP_LOG") != nullptr && !env_is("VEDA_PAINT_KEEP_LOG", "0");
  return on;
}

bool static_ok(const types::Node& n) {
  if (n.input) return false;
  const auto* rare = n.cold.present() ? &n.cold->rare : nullptr;
  if (rare && (rare->scroll_mode || rare->transition || rare->anchor || (rare->sticky && rare->sticky->edge != 255)))
    return false;
  if (const auto* vc = n.visual.cold.present() ? &*n.visual.cold : nullptr) {
    if (vc->video || vc->pixels || vc->material != 2 || vc->blur > 0 || vc->backdrop_blur > 0)
      return false;
    if (vc->cache_layer || vc->raise || vc->effect.kind != 2) return false;
  }
  if (n.zoom != 1 || n.zoom_animated != 0) return false;
  if (n.text && n.text->cold.present() && !n.text->cold->links.empty()) return false;
  return true;
}

std::uint64_t inh_key(const build::InheritedPaint& ip) {
  WordHash h;
  h.add(ip.alpha_a);
  h.add(ip.alpha_l);
  h.add(ip.alpha_b);
  h.add(ip.pending);
  h.add(ip.scale);
  h.add(ip.shift[0]);
  h.add(ip.shift[1]);
  h.add(std::uint64_t{ip.scale_state});
  h.add(ip.hover);
  h.add(ip.blur);
  h.add(ip.blur_reach);
  h.add(ip.origin[0]);
  h.add(ip.origin[1]);
  h.add(ip.offset[0]);
  h.add(ip.offset[1]);
  add_edges(h, ip.fades);
  add_edges(h, ip.fade_edges);
  add_edges(h, ip.clip);
  h.add(std::uint64_t{ip.rounded ? 1u : 0u});
  add_edges(h, ip.rounded_rect);
  add_edges(h, ip.rounded_radii);
  add_edges(h, ip.clip_radii);
  h.add(std::uint64_t{ip.in_rounded ? 1u : 0u});
  h.add(ip.zoom);
  h.add(std::uint64_t{ip.spring});
  h.add(std::uint64_t{ip.turn});
  h.add(std::uint64_t{ip.effect_tag});
  add_edges(h, ip.hover_box);
  h.add(std::uint64_t{(ip.in_cached ? 1u : 0u) | (ip.suppressed ? 2u : 0u) | (ip.hidden ? 4u : 0u) |
                      (ip.snap_off ? 8u : 0u) | (ip.rest_off ? 16u : 0u)});
  h.add(std::uint64_t{ip.parent_motion});
  ip.snap.hash_bits(h.h);
  return h.h;
}

}  // namespace veda::runtime::paint::keep

namespace veda::runtime::paint::walk {

namespace {

using keep::KeepRecord;
using keep::PaintKeep;

std::uint32_t u32(std::size_t v) { return static_cast<std::uint32_t>(v); }

std::uint64_t own_key(const RuntimeCore& core, std::size_t i) {
  const auto& t = core.paint.tables;
  WordHash h;
  h.add(t.row_offset[i]);
  h.add(t.row_extent[i]);
  h.add(t.growth[i]);
  if (core.paint.track_translucency) h.add(std::uint64_t{t.translucent[i]});
  return h.h;
}

}  // namespace

// Whether something changes the node's paint this frame without a new paint revision.
bool dynamic_ok(const RuntimeCore& core, std::size_t i) {
  return dynamic_ok(core, i, core.scene.presented_ref(core.tree.nodes[i].id));
}

bool dynamic_ok(const RuntimeCore& core, std::size_t i, const dovu_diradi::scene::Presented* shown) {
  const types::Node& n = core.tree.nodes[i];
  for (const auto& r : core.paint.content.selections)
    if (r.node == i) return false;
  if (!core.motion.reveals.empty() && core.motion.reveals.contains(n.id)) return false;
  if (!core.motion.loops.empty() && core.motion.loops.contains(n.id)) return false;
  // An animated icon's frame moves with the clock.
  for (const auto& clock : core.paint.content.icon_clocks)
    if (clock.first.first == n.id) return false;
  if (core.paint.tables.growth[i] >= 0) return false;
  if (shown && shown->rotation != 0) return false;
  return true;
}

namespace {

std::uint64_t frame_key(const RuntimeCore& core) {
  WordHash h;
  h.add(core.scale);
  h.add(core.scale * core.viewport[0]);
  h.add(core.scale * core.viewport[1]);
  h.add(std::uint64_t{core.paint.dark ? 1u : 0u});
  h.add(std::uint64_t{core.paint.gpu_springs ? 1u : 0u});
  h.add(std::uint64_t{core.reduced_motion ? 1u : 0u});
  h.add(std::uint64_t{core.paint.encode});
  if (core.text) h.add(core.text->emit_key());
  h.add(std::uint64_t{core.paint.order.empty() ? 0u : 1u});
  const auto& f = core.keyboard.focus;
  h.add(std::uint64_t{f.focus.focused ? 1u : 0u});
  h.add(std::uint64_t{0xff});
  h.add(std::uint64_t{f.keyboard_visible ? 1u : 0u});
  h.add(std::uint64_t{0xff});
  h.add(std::uint64_t{f.within_visible ? 1u : 0u});
  h.add(std::uint64_t{0xff});
  if (f.focus.path)
    for (const char c : *f.focus.path) h.add(std::uint64_t{static_cast<unsigned char>(c)});
  h.add(std::uint64_t{0xff});
  if (core.paint.show_window_ring && core.paint.window_ring && *core.paint.window_ring < core.tree.nodes.size())
    h.add(core.tree.nodes[*core.paint.window_ring].id);
  // The hover chain and the press look reach nodes through their tracks; the pointer's
  // hovered path also shows in cursors and tints drawn without one.
  if (const auto& hovered = core.pointer.hovered)
    for (const char c : *hovered) h.add(std::uint64_t{static_cast<unsigned char>(c)});
  h.add(std::uint64_t{0xff});
  return h.h;
}

void print_off(const RuntimeCore& core, bool raise) {
  std::fprintf(stderr, "veda: paint keep off: raise %s, text flights %zu, flying %zu, rank %s, modal %s\n",
               raise ? "true" : "false", core.motion.text_flights.size(), core.motion.launches.list.size(), "false",
               core.keyboard.modal ? "true" : "false");
}

}  // namespace

namespace {

// Whether this frame's classification would write what the last full one wrote, which the
// records buffer still holds: the last frames copied the whole tree and took their records
// back whole, so the buffers are the ones it read and wrote; nothing the classification
// reads besides the nodes has changed since (the scene's presented records and tracks, the
// sets that make a node dynamic); and every node is the one last frame recorded at its
// index, under the same parent, at the same revision, with row tables as the reset left
// them. Logging counts every node, so a logged frame classifies afresh.
bool classification_stands(RuntimeCore& core, std::uint64_t presentation) {
  const auto& p = core.paint;
  PaintKeep& k = core.paint.keep;
  auto& c = k.classified;
  const std::size_t n = core.tree.nodes.size();
  if (!c || !k.on || keep::logging()) return false;
  if (c->records != k.records.data() || c->previous != k.previous.data() || c->count != n ||
      k.records.size() != n || k.previous.size() != n || k.prev_index.size() != n || k.keepable.size() != n ||
      k.last.presented.size() < n)
    return false;
  if (c->presentation != presentation || c->tracks_made != core.scene.store().tracks_made()) return false;
  // Row motion leaves the tables as the reset wrote them only without stacks.
  if (!p.content.selections.empty() || !core.motion.reveals.empty() || !core.motion.loops.empty() ||
      !p.content.icon_clocks.empty() || !core.motion.stacks.empty())
    return false;
  const std::uint64_t key = n != 0 ? own_key(core, 0) : 0;
  // The records these frames read are not written while the classification stands: a node
  // list that matched them once matches them while it stands.
  const types::TreeStamp stamp = core.tree_stamp();
  if (c->matched == stamp && c->matched_key == key) return true;
  const auto& nodes = core.tree.nodes;
  for (std::size_t i = 0; i < n; ++i) {
    const types::Node& node = nodes[i];
    const KeepRecord& last = k.previous[i];
    const auto parent = node.parent;
    const std::uint32_t offset = parent && *parent < i ? u32(i - *parent) : 0;
    if (last.node != node.id || last.revision != node.epoch || last.parent_offset != offset || last.own_key != key)
      return false;
  }
  c->matched = stamp;
  c->matched_key = key;
  return true;
}

}  // namespace

namespace {

// What the last walk left that a classification asks of the scene.
struct SceneSeen {
  bool shown_as_recorded = false;
  std::optional<std::uint64_t> walked_at;
};

// What the scene says of node `i`, recorded last frame at `prev`: its shown record, whether
// that lets a node of this staticness be kept (`fit`), whether it may differ from what the
// last walk presented (`early`), and whether it is shown bare. `hint` carries on from the
// last look-up.
struct SceneSays {
  const dovu_diradi::scene::Presented* shown = nullptr;
  bool fit = false, early = false, bare = false;
};

SceneSays scene_says(const RuntimeCore& core, std::size_t i, std::uint32_t prev, bool is_static,
                     const SceneSeen& seen, std::uint32_t& hint) {
  SceneSays says;
  says.shown = core.scene.presented_near(core.tree.nodes[i].id, hint);
  says.fit = is_static && dynamic_ok(core, i, says.shown);
  const auto& presented = core.paint.keep.last.presented;
  says.early = !says.shown || prev >= presented.size() ||
               (!seen.shown_as_recorded &&
                (!seen.walked_at || core.scene.presented_at(hint - 1) > *seen.walked_at) &&
                !(*says.shown == presented[prev]));
  says.bare = says.shown && core.scene.bare_at(hint - 1);
  return says;
}

// Whether node `i`, recorded at its own index last frame as `last`, is as it was on its own,
// before its subtree is asked; the scene asked afresh. Writes the classification's fields of
// `rec`; `passing` tells whether only its own change (a new epoch, a new record in the scene)
// can have made it not, so that a frame without one finds it as it was.
bool own_as_it_was(const RuntimeCore& core, std::size_t i, const KeepRecord& last, KeepRecord& rec,
                   std::uint64_t key, const SceneSeen& seen, bool& passing) {
  const types::Node& node = core.tree.nodes[i];
  rec.is_static = last.revision == node.epoch ? last.is_static : (keep::static_ok(node) ? 1 : 0);
  rec.revision = node.epoch;
  const auto parent = node.parent;
  rec.parent_offset = parent && *parent < i ? u32(i - *parent) : 0;
  rec.own_key = key;
  std::uint32_t hint = 0;
  const SceneSays says = scene_says(core, i, u32(i), rec.is_static != 0, seen, hint);
  // Tracks come and go only with the store's count, which ends a run of frames by the list.
  passing = says.fit && last.node == node.id && says.bare;
  return passing && last.revision == node.epoch && last.parent_offset == rec.parent_offset &&
         last.own_key == rec.own_key && !says.early;
}

// The last classification's per-node answers stand for the tree and scene it was made for.
// Only while the list is enabled: a dev build asks every node again and compares.
void check_by_list(const RuntimeCore& core, std::uint64_t key, const SceneSeen& seen) {
#ifdef NDEBUG
  (void)core, (void)key, (void)seen;
#else
  const PaintKeep& k = core.paint.keep;
  const std::size_t n = core.tree.nodes.size();
  std::vector<std::uint32_t> bad(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    KeepRecord rec = k.records[i];
    bool passing = false;
    const bool ok = own_as_it_was(core, i, k.previous[i], rec, key, seen, passing);
    if (ok != (k.own_ok[i] != 0) || rec.is_static != k.records[i].is_static ||
        rec.revision != k.records[i].revision || rec.parent_offset != k.records[i].parent_offset ||
        rec.own_key != k.records[i].own_key)
      base::panic("paint keep: node " + std::to_string(i) + " classified by the list differs from a full look");
    bad[i] += ok ? 0 : 1;
  }
  for (std::size_t i = n; i-- > 0;) {
    if (bad[i] != k.bad_below[i] || (k.keepable[i] != 0) != (bad[i] == 0))
      base::panic("paint keep: subtree " + std::to_string(i) + " kept by the list differs from a full look");
    if (const std::uint32_t up = k.records[i].parent_offset; up != 0) bad[i - up] += bad[i];
  }
#endif
}

// The classification by the commit's changed list (see PaintKeep::by_list): false, with
// nothing changed, when the list cannot be trusted for this frame.
bool classify_by_list(RuntimeCore& core, std::uint64_t presentation, bool plain, bool last_all) {
  auto& p = core.paint;
  PaintKeep& k = p.keep;
  const auto& nodes = core.tree.nodes;
  const std::size_t n = nodes.size();
  if (!k.by_list || !k.on || keep::logging() || !plain || !k.presentation) return false;
  const keep::ListBase& base = *k.by_list;
  if (p.tables.rows_written || n == 0 || own_key(core, 0) != base.reset_key || n != base.count ||
      core.scene.store().tracks_made() != base.tracks_made)
    return false;
  if (k.previous.size() != n || k.prev_index.size() != n || k.keepable.size() != n || k.own_ok.size() != n ||
      k.bad_below.size() != n || k.last.presented.size() < n)
    return false;
  const auto& changed = core.commit.changed;
  const bool same_tree = base.commits == core.commit.commits && base.generation == core.tree.generation;
  const bool listed = changed.trusted && changed.from_commits == base.commits &&
                      changed.from_generation == base.generation && changed.to_commits == core.commit.commits &&
                      changed.to_generation == core.tree.generation;
  if (!same_tree && !listed) return false;
  const auto scene_changes = core.scene.changes_after(*k.presentation);
  if (!scene_changes) return false;
  auto& ask = k.to_ask;
  ask.assign(k.asked.begin(), k.asked.end());
  if (!same_tree)
    for (const std::uint32_t i : changed.nodes) {
      // A listed node under another parent or in another node's place changes the shape the
      // subtree counts follow.
      if (i >= n) return false;
      const auto parent = nodes[i].parent;
      const std::uint32_t offset = parent && *parent < i ? u32(i - *parent) : 0;
      if (nodes[i].id != k.previous[i].node || offset != k.previous[i].parent_offset) return false;
      ask.push_back(i);
    }
  for (const auto& [version, id] : *scene_changes)
    if (const auto at = core.tree.index.get(id); at && *at < n && nodes[*at].id == id) ask.push_back(u32(*at));
  std::sort(ask.begin(), ask.end());
  ask.erase(std::unique(ask.begin(), ask.end()), ask.end());
  if (ask.size() > n / 4 + 16) return false;

  // Every record as last frame's; the asked nodes' fields written over below. The buffer
  // holds the frame's before, which differs from last frame's where that frame wrote.
  if (last_all) {
    std::copy(k.previous.begin(), k.previous.end(), k.records.begin());
  } else {
    for (const std::uint32_t i : k.last_written) k.records[i] = k.previous[i];
#ifndef NDEBUG
    if (k.records != k.previous) base::panic("paint keep: a record last frame wrote was not copied");
#endif
  }
  k.written_all = false;
  k.written.assign(ask.begin(), ask.end());
  const SceneSeen seen{k.presentation == presentation, k.presentation};
  const std::uint64_t key = base.reset_key;
  k.asked.clear();
  for (const std::uint32_t i : ask) {
    KeepRecord& rec = k.records[i];
    bool passing = false;
    const bool ok = own_as_it_was(core, i, k.previous[i], rec, key, seen, passing);
    if (passing && !ok) k.asked.push_back(i);
    if (ok == (k.own_ok[i] != 0)) continue;
    k.own_ok[i] = ok ? 1 : 0;
    for (std::size_t j = i;;) {
      k.bad_below[j] = ok ? k.bad_below[j] - 1 : k.bad_below[j] + 1;
      k.keepable[j] = k.bad_below[j] == 0 ? 1 : 0;
      if (!nodes[j].parent) break;
      j = *nodes[j].parent;
    }
  }
  check_by_list(core, key, seen);
  k.by_list->commits = core.commit.commits;
  k.by_list->generation = core.tree.generation;
  k.presentation = presentation;
  k.scene_stamp.reset();
  k.in_place = true;
  k.records_copied = true;
  ++k.listed;
  tables_in_place(core);
  k.classified = keep::Classified{k.records.data(), k.previous.data(), n, presentation,
                                  core.scene.store().tracks_made(), {}, 0};
  return true;
}

}  // namespace

void keep_begin(RuntimeCore& core) {
  auto& p = core.paint;
  PaintKeep& k = p.keep;
  const auto& nodes = core.tree.nodes;
  const std::size_t n = nodes.size();
  k.copied = 0;
  k.in_place = false;
  k.lists_whole = false;
  const bool raise = !p.order.empty();
  const bool off = !core.motion.launches.list.empty() || !core.motion.landing.empty() || raise ||
                   !core.motion.text_flights.empty() || core.keyboard.modal.has_value();
  const bool disabled = k.disabled_override.value_or(keep::disabled());
  const std::pair<double, double> step{core.clock, core.motion_clock};
  if (off) {
    k.on = k.recording = false;
    k.frame_key.reset();
    if (keep::logging()) print_off(core, raise);
  } else if (core.all_rings || disabled) {
    k.recording = true;
    k.on = false;
    k.frame_key.reset();
    if (keep::logging()) print_off(core, raise);
  } else {
    const std::uint64_t key = frame_key(core);
    k.recording = true;
    const bool advanced = !k.step || step != *k.step;
    // The records describe the buffer the walk filled, as it left it: a step after the paint
    // that replaced, cut or grew the list leaves nothing they can be copied from.
    const bool intact = p.previous.data() == k.walked_data && p.previous.size() == k.walked_size;
    if (!intact && keep::logging() && !k.records.empty())
      std::fprintf(stderr, "veda: paint keep: last frame's list was changed after its paint\n");
    k.on = k.frame_key && advanced && *k.frame_key == key && !k.records.empty() && intact;
    k.frame_key = key;
  }
  k.step = step;
  std::swap(k.records, k.previous);
  // What last frame wrote; this frame writes every record unless it goes by the list.
  std::swap(k.written, k.last_written);
  k.written.clear();
  const bool last_all = std::exchange(k.written_all, true);
  k.stack.clear();
  k.touches.clear();
  if (!std::exchange(k.whole_swap, false)) k.classified.reset();
  if (!k.recording) {
    k.records.clear();
    k.ends_records = nullptr;
    k.by_list.reset();
    return;
  }
  // Not cleared first: the walk writes every record whole, at its node's visit or in a copy.
  k.records.resize(n);
  k.records_copied = false;
  const std::uint64_t presentation = core.scene.presentation_version();
  if (classification_stands(core, presentation)) {
    // Every node is kept where it stands, as the last classification found.
    k.by_id.clear();
    k.presentation = presentation;
    core.scene.forget_changes(presentation);
    // The tree is the one the list's classification saw, node by node.
    if (k.by_list) {
      k.by_list->commits = core.commit.commits;
      k.by_list->generation = core.tree.generation;
    }
    k.in_place = true;
    ++k.replayed;
    tables_in_place(core);
    return;
  }
  // Without selections, reveals, loops or clocks a node is dynamic by its growth and turn alone.
  const bool plain = p.content.selections.empty() && core.motion.reveals.empty() && core.motion.loops.empty() &&
                     p.content.icon_clocks.empty();
  k.by_id.clear();
  if (classify_by_list(core, presentation, plain, last_all)) {
    core.scene.forget_changes(presentation);
    return;
  }
  // Classification: where each node was last frame, and whether its subtree is as it was.
  k.prev_index.assign(n, PaintKeep::NONE);
  k.keepable.assign(n, 0);
  k.by_id.clear();
  bool mapped = false;
  bool shifted = false;
  std::size_t cursor = 0;
  std::uint32_t hint = 0;
  // No presented record changed since the last walk began: every node that has one shows
  // what that walk recorded of it, so the records need no compare. A node whose record was
  // last written before that walk began shows what it recorded.
  const SceneSeen seen{k.presentation == presentation, k.presentation};
  k.presentation = presentation;
  const bool log = keep::logging();
  // Row tables nothing wrote since their reset give every node the key of the reset values.
  const bool rows_reset = !p.tables.rows_written && n != 0;
  const std::uint64_t reset_key = rows_reset ? own_key(core, 0) : 0;
  // The scene's answers of the last look-ups stand while nothing in the scene changed since.
  const std::pair<std::uint64_t, std::uint64_t> scene_now{presentation, core.scene.store().tracks_made()};
  const bool answers_stand = k.on && plain && seen.shown_as_recorded && k.scene_stamp == scene_now &&
                             k.scene_ids.size() == n && k.scene_bits.size() == n;
  if (k.on) {
    k.scene_ids.resize(n);
    k.scene_bits.resize(n);
    k.scene_stamp = scene_now;
  } else {
    k.scene_stamp.reset();
  }
  // The tables are read and written through locals: a byte written through a table could
  // otherwise be any of them, and every look-up would read the vectors again.
  const bool on = k.on;
  const KeepRecord* const previous = k.previous.data();
  const std::size_t previous_count = k.previous.size(), presented_count = k.last.presented.size();
  KeepRecord* const records = k.records.data();
  std::uint32_t* const prev_index = k.prev_index.data();
  std::uint8_t* const keepable = k.keepable.data();
  std::uint64_t* const scene_ids = k.scene_ids.data();
  std::uint8_t* const scene_bits = k.scene_bits.data();
  const float* const growth = p.tables.growth.data();
  // A later frame may go by the commit's list from this classification (see `by_list`).
  const bool list_base = on && plain && rows_reset && !log && previous_count == n && presented_count >= n;
  k.by_list.reset();
  k.asked.clear();
  if (list_base) {
    k.own_ok.resize(n);
    k.bad_below.resize(n);
  }
  std::uint8_t* const own_ok = k.own_ok.data();
  for (std::size_t i = 0; i < n; ++i) {
    const types::Node& node = nodes[i];
    std::uint32_t prev = PaintKeep::NONE;
    if (cursor < previous_count && previous[cursor].node == node.id) {
      shifted |= cursor != i;
      prev = u32(cursor++);
    } else if (previous_count != 0) {
      if (!mapped) {
        for (std::size_t r = 0; r < previous_count; ++r) k.by_id.try_emplace(previous[r].node, u32(r));
        mapped = true;
      }
      if (const auto it = k.by_id.find(node.id); it != k.by_id.end()) {
        prev = it->second;
        cursor = std::size_t{prev} + 1;
        shifted |= prev != i;
      }
    }
    prev_index[i] = prev;
    const KeepRecord* last = prev != PaintKeep::NONE ? &previous[prev] : nullptr;
    auto& rec = records[i];
    rec.is_static = last && last->revision == node.epoch ? last->is_static : (keep::static_ok(node) ? 1 : 0);
    rec.revision = node.epoch;
    const auto parent = node.parent;
    rec.parent_offset = parent && *parent < i ? u32(i - *parent) : 0;
    rec.own_key = rows_reset ? reset_key : own_key(core, i);
    if (!on) continue;
    // Keepable: static, in the same place under the same parent, shown as it was.
    bool fit = false, moved = false, bare_shown = false;
    const std::uint8_t known = answers_stand && scene_ids[i] == node.id ? scene_bits[i] : 0;
    if ((known & PaintKeep::KNOWN) != 0) {
      fit = rec.is_static != 0 && !(growth[i] >= 0) && (known & PaintKeep::TURNED) == 0;
      moved = (known & PaintKeep::SHOWN) == 0 || prev >= presented_count || (known & PaintKeep::BARE) == 0;
      bare_shown = (known & PaintKeep::SHOWN) != 0 && (known & PaintKeep::BARE) != 0;
    } else {
      const SceneSays says = scene_says(core, i, prev, rec.is_static != 0, seen, hint);
      fit = says.fit;
      moved = says.early || !says.bare;
      bare_shown = says.bare;
      // Known only where the scene was asked all a later frame would ask it.
      std::uint8_t bits = 0;
      if (!says.shown)
        bits = PaintKeep::KNOWN;
      else if (!says.early)
        bits = static_cast<std::uint8_t>(PaintKeep::KNOWN | PaintKeep::SHOWN | (says.bare ? PaintKeep::BARE : 0) |
                                         (says.shown->rotation != 0 ? PaintKeep::TURNED : 0));
      scene_ids[i] = node.id;
      scene_bits[i] = bits;
    }
    bool ok = fit && last && last->revision == node.epoch && last->parent_offset == rec.parent_offset &&
              last->own_key == rec.own_key;
    if (ok && rec.parent_offset != 0) {
      const std::uint32_t pp = prev_index[*parent];
      ok = pp != PaintKeep::NONE && std::size_t{pp} + rec.parent_offset == prev;
    }
    ok = ok && !moved;
    keepable[i] = ok ? 1 : 0;
    if (list_base) {
      own_ok[i] = ok ? 1 : 0;
      // Not as it was for a change of its own only: the next frame asks it again.
      if (fit && last && last->node == node.id && bare_shown && !ok) k.asked.push_back(u32(i));
    }
    // As it was: its record is last frame's whole, as a copy of its run would leave it.
    if (ok && prev == i) rec = *last;
    if (log) {
      auto& c = k.counters;
      const char* line = nullptr;
      if (!fit) ++c.unfit;
      else if (!last) ++c.fresh;
      else if (moved) ++c.moved, line = "moved";
      else if (last->revision != node.epoch) ++c.rebuilt, line = "rebuilt";
      else if (last->own_key != rec.own_key) ++c.rows;
      else ++c.as_they_were;
      if (line && keep::env_is_two()) std::fprintf(stderr, "veda: paint keep:   %s %s\n", line, node.path.c_str());
    }
  }
  // A subtree is copied whole, so every node in it must be as it was. The records hold each
  // node's parent offset, which spares a second pass over the nodes.
  if (on)
    for (std::size_t i = n; i-- > 0;)
      if (const std::uint32_t up = records[i].parent_offset; up != 0 && keepable[i] == 0) keepable[i - up] = 0;
  if (list_base && !shifted && !mapped && k.asked.size() <= n / 4 + 16) {
    std::uint32_t* const bad = k.bad_below.data();
    for (std::size_t i = 0; i < n; ++i) bad[i] = own_ok[i] != 0 ? 0 : 1;
    for (std::size_t i = n; i-- > 0;)
      if (const std::uint32_t up = records[i].parent_offset; up != 0) bad[i - up] += bad[i];
    k.by_list = keep::ListBase{core.commit.commits, core.tree.generation, core.scene.store().tracks_made(), reset_key, n};
  }
  core.scene.forget_changes(presentation);
  k.in_place = k.on && !shifted;
  k.records_copied = on;
  if (k.in_place) tables_in_place(core);
  // Stands for the next frame only should this one's walk copy the whole tree.
  if (k.in_place && !mapped && k.previous.size() == n)
    k.classified = keep::Classified{k.records.data(), k.previous.data(), n, presentation,
                                    core.scene.store().tracks_made(), {}, 0};
  else
    k.classified.reset();
}

void tables_in_place(RuntimeCore& core) {
  auto& p = core.paint;
  PaintKeep& k = p.keep;
  const std::size_t n = core.tree.nodes.size();
  // The frame began by handing last frame's tables to the copy source: they come back, and
  // the frame writes over them.
  const auto back = [n](auto& table, auto& last) {
    std::swap(table, last);
    table.resize(n);
  };
  back(p.tables.inherited, k.last.inherited);
  back(p.drawn, k.last.drawn);
  back(core.hit.clips, k.last.clips);
  back(p.records, p.last_records);
  back(k.presented, k.last.presented);
}

}  // namespace veda::runtime::paint::walk
