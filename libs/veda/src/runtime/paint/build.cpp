// The paint build: one pass over the committed tree in painter's order that emits the frame's
// instance list. Frame setup, preparation passes, the walk and the steps after it.
#include "walk.hpp"
#include "slide_walk.hpp"

#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/anchor.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/sticky.hpp>
#include <veda/runtime/anchor.hpp>
#include <veda/runtime/commit/path.hpp>
#include <veda/runtime/commit/prune.hpp>
#include <veda/runtime/commit/text_layout.hpp>
#include <veda/runtime/motion/growth_runs.hpp>
#include <veda/runtime/paint/content.hpp>
#include <veda/runtime/paint/blend.hpp>
#include <veda/runtime/paint/helpers.hpp>
#include <veda/runtime/paint/slots.hpp>
#include <veda/runtime/paint/soft_edges.hpp>
#include <veda/runtime/turn.hpp>
#include <veda/render/system_material/materials.hpp>
#include <veda/runtime/scroll/edge.hpp>
#include <veda/runtime/scroll/sticky.hpp>
#include <base/panic.hpp>
#include <dudo_veru/text_edit.hpp>
#include <fmt/format.h>
#include <rivi_rodu/paragraphs.hpp>
#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/store.hpp>
#include <rivi_rodu/text_system.hpp>
#include <veda_media/native_surface.hpp>
#include <veda_media/video/shared.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace veda::runtime::paint {

void build::FrameTables::reset(std::size_t count) {
  // Every visit writes its node's record before any child reads it.
  inherited.resize(count);
  scale.assign(count, 1.0f);
  flags.assign(count, 0);
  visible.assign(count, 0);
  row_offset.assign(count, 0.0f);
  row_extent.assign(count, -1.0f);
  growth.assign(count, -1.0f);
  translucent.assign(count, 0);
  ends.assign(count, 0);
  stuck.assign(count, 0.0f);
  ends_for = {};
  rows_written = false;
}

bool build::FrameTables::reset_kept(std::size_t count, const types::TreeStamp& tree) {
  inherited.resize(count);
  scale.assign(count, 1.0f);
  flags.assign(count, 0);
  visible.assign(count, 0);
  if (rows_written || row_offset.size() != count || row_extent.size() != count || growth.size() != count ||
      translucent.size() != count || stuck.size() != count) {
    row_offset.assign(count, 0.0f);
    row_extent.assign(count, -1.0f);
    growth.assign(count, -1.0f);
    translucent.assign(count, 0);
    stuck.assign(count, 0.0f);
    rows_written = false;
  }
  if (ends_for == tree && ends.size() == count) return true;
  ends.assign(count, 0);
  ends_for = {};
  return false;
}

float build::snap_to_content(float near, float far, float content, float device_scale) {
  if (!(content > 0)) return far;
  const float whole = std::round(content);
  return std::fabs((far - near) - whole) * device_scale < 1.0f / 32 ? near + whole : far;
}

build::ContentFit build::content_fit(std::array<float, 2> box, std::array<float, 2> content, bool keep_natural) {
  if (!(content[0] > 0) || !(content[1] > 0)) return {};
  if (keep_natural) return {true, 1, 0, (box[1] - content[1]) * 0.5f};
  const float k = std::max({box[0] / content[0], box[1] / content[1], 0.001f});
  return {true, k, (box[0] - content[0] * k) * 0.5f, (box[1] - content[1] * k) * 0.5f};
}

namespace walk {

bool on_path(std::string_view ancestor, std::string_view path) {
  return path.starts_with(ancestor) && (path.size() == ancestor.size() || path[ancestor.size()] == '/');
}

bool focus_shown(const RuntimeCore& core) {
  const auto& f = core.keyboard.focus;
  return f.focus.focused && f.keyboard_visible;
}

std::optional<std::string_view> focused_path(const RuntimeCore& core) {
  const auto& f = core.keyboard.focus.focus;
  if (!f.focused || !f.path) return std::nullopt;
  return std::string_view(*f.path);
}

std::array<std::uint32_t, 4> fade_words(const Rect4& fades, const Rect4& edges, const Rect4& clip) {
  std::uint32_t bits = 0;
  for (const float f : fades) bits |= std::bit_cast<std::uint32_t>(f);
  if (bits == 0) return {};
  return render::instance::pack_fade(fades, edges, clip);
}

void Tracks::gather(const dovu_diradi::store::AnimationStore& s, types::NodeId id) {
  store = &s;
  present = 0;
  for (std::uint32_t t = s.first_track_of(id); t != dovu_diradi::store::NO_LINK; t = s.meta(t).next_of_node) {
    const auto& m = s.meta(t);
    if (!m.alive || m.prop < FIRST || m.prop >= FIRST + COUNT) continue;
    const unsigned k = m.prop - FIRST;  // a property has one track at most
    present |= 1u << k;
    slot[k] = t;
  }
}

std::span<const float> Tracks::lanes(std::uint16_t prop) const {
  if (!has(prop)) return {};
  return store->current(slot[prop - FIRST]);
}

zevo_zovi::Color Tracks::color(std::uint16_t prop, zevo_zovi::Color fallback) const {
  if (!has(prop)) return fallback;
  const std::uint32_t t = slot[prop - FIRST];
  store->check_lanes(t, dovu_diradi::value::Animatable<zevo_zovi::Color>::LANES);
  return dovu_diradi::value::Animatable<zevo_zovi::Color>::read_lanes(store->current(t));
}

std::optional<float> Tracks::number(std::uint16_t prop) const {
  if (!has(prop)) return std::nullopt;
  const std::uint32_t t = slot[prop - FIRST];
  store->check_lanes(t, 1);
  return store->current(t)[0];
}

bool Tracks::animating(std::uint16_t prop) const { return has(prop) && store->is_active(slot[prop - FIRST]); }

}  // namespace walk

namespace {

using build::InheritedPaint;
using build::ScopeEntry;
using render::instance::Instance;
using render::instance::UNBOUNDED;
using walk::Rect4;
using walk::Visit;

using render::instance::CONTINUOUS_REACH;
constexpr float UNIT_SCALE = 1e-5f;
constexpr double SCALE_SETTLE = 0.1;  // seconds a scale change counts as recent

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Loop kinds by what they drive: pulses, cycles and sequences the opacity (a sequence its
// scale too), slides and sways the offset.
bool loop_fades(const dovu_diradi::looping::LoopSpec& s) {
  const auto t = s.kind.tag();
  return t == 1 || t == 2 || t == 3;
}
bool loop_sequence(const dovu_diradi::looping::LoopSpec& s) { return s.kind.tag() == 3; }
bool loop_moves(const dovu_diradi::looping::LoopSpec& s) {
  const auto t = s.kind.tag();
  return t == 0 || t == 5;
}
float q64(float x) { return pixel_snap::round_away(x * 64) / 64; }

Rect4 meet(const Rect4& a, const Rect4& b) {
  return {std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])};
}
bool inside(const Rect4& inner, const Rect4& outer) {
  return inner[0] >= outer[0] && inner[1] >= outer[1] && inner[2] <= outer[2] && inner[3] <= outer[3];
}
bool empty(const Rect4& r) { return !(r[2] > r[0] && r[3] > r[1]); }
Rect4 edges_of(const Rect4& xywh) { return {xywh[0], xywh[1], xywh[0] + xywh[2], xywh[1] + xywh[3]}; }

// The corners of a rounded clip in radius order, each with its inward directions.
std::array<helpers::Corner, 4> corners_of(const Rect4& r) {
  return {{{r[0], r[1], 1, 1}, {r[2], r[1], -1, 1}, {r[2], r[3], -1, -1}, {r[0], r[3], 1, -1}}};
}

const el::visual::VisualCold* cold_of(const types::Node& n) {
  return n.visual.cold.present() ? &*n.visual.cold : nullptr;
}

// The element's four corner radii in points: top-left, top-right, bottom-right, bottom-left.
Rect4 corner_radii(const types::Node& n) {
  const float r = n.visual.radius;
  if (r == r) return {r, r, r, r};
  return n.visual.box().radii;
}

// The radii of the clip a node hands its children, or none when it does not clip.
std::optional<Rect4> clip_radii_of(const types::Node& n, bool scrolls) {
  const auto* vc = cold_of(n);
  const bool clips = scrolls || (vc && (vc->clip_radius || vc->clip_corners));
  if (!clips) return std::nullopt;
  if (vc && vc->clip_corners) return *vc->clip_corners;
  // The element's corners, as magnitudes: their sign only marks continuous corners.
  const Rect4 own = corner_radii(n);
  if (own != Rect4{}) return Rect4{std::fabs(own[0]), std::fabs(own[1]), std::fabs(own[2]), std::fabs(own[3])};
  const float u = vc && vc->clip_radius ? *vc->clip_radius : 0.0f;
  return Rect4{u, u, u, u};
}

// A rounded clip that no content can reach the corners of is only its rectangle.
bool rounded_redundant(const Rect4& rect, const Rect4& radii, const Rect4& clip) {
  const Rect4 i = meet(rect, clip);
  if (empty(i)) return true;
  auto ext = [&](int k) { return radii[k] < 0 ? std::fabs(radii[k]) * CONTINUOUS_REACH : radii[k]; };
  const Rect4 across{rect[0] + std::max(ext(0), ext(3)), rect[1], rect[2] - std::max(ext(1), ext(2)), rect[3]};
  const Rect4 down{rect[0], rect[1] + std::max(ext(0), ext(1)), rect[2], rect[3] - std::max(ext(2), ext(3))};
  return inside(i, across) || inside(i, down);
}

class Walker {
 public:
  explicit Walker(RuntimeCore& core) : core_(core), nodes_(core.tree.nodes), tables_(core.paint.tables) {}

  void run() {
    auto& p = core_.paint;
    p.scopes.clear();
    const auto& order = p.order;
    if (order.size() != nodes_.size()) {
      const bool landing = !core_.motion.landing.empty();
      for (std::size_t i = 0; i < nodes_.size();) {
        if (landing && detached(i)) close_all();
        i = visit(i);
      }
    } else {
      // Nodes painted out of their place leave every scope of the place they came from.
      for (const std::size_t i : order) {
        if (detached(i)) close_all();
        visit(i);
      }
    }
    keep_close(std::nullopt);
    walk::slide_close(core_);
    close_all();
    keep_end();
  }

 private:
  RuntimeCore& core_;
  const std::vector<types::Node>& nodes_;
  build::FrameTables& tables_;
  std::uint32_t slot_hint_ = 0;
  // The inherited record of a run root a copy may carry over while `PaintKeep::in_place`
  // holds: the visit works on it here, so that the table keeps last frame's entry (and its
  // presented record) unless the copy fails; `copied_` once the copy took them.
  InheritedPaint carry_ip_;
  const dovu_diradi::scene::Presented* carry_shown_ = nullptr;
  bool carrying_ = false, copied_ = false;
  // The last record keyed for a copy and its key: siblings mostly inherit the same record.
  InheritedPaint keyed_ip_;
  std::uint64_t keyed_ = 0;
  bool keyed_any_ = false;

  std::optional<std::size_t> parent_of(std::size_t i) const {
    const auto p = nodes_[i].parent;
    return p && *p < i ? p : std::nullopt;
  }
  bool is_ancestor(std::size_t a, std::size_t i) const { return a < i && i < tables_.ends[a]; }
  // Whether the element of a live node asks for its help to show without the pointer.
  bool asks_default_help(NodeId id) const {
    const auto& tree = core_.tree;
    const auto at = tree.index.get(id);
    if (!at || *at >= tree.nodes.size() || tree.nodes[*at].id != id) return false;
    const auto& n = tree.nodes[*at];
    return n.cold.present() && n.cold->rare.default_help;
  }
  bool detached(std::size_t i) const {
    const auto& n = nodes_[i];
    const auto* vc = cold_of(n);
    if (vc && vc->raise) return true;
    const auto& landing = core_.motion.landing;
    if (std::any_of(landing.begin(), landing.end(), [&](const auto& l) { return l.first == n.id; })) return true;
    const auto& up = core_.paint.anchor_raised;
    return std::binary_search(up.begin(), up.end(), i);
  }

  void close_top() {
    auto& p = core_.paint;
    auto& scopes = p.scopes;
    const ScopeEntry e = scopes.back();
    scopes.pop_back();
    if (e.cached && p.recording) {
      const auto record = *p.recording;
      p.recording.reset();
      p.close_cached_layer(core_.instances, p.spring_ids, p.gpu_springs, record, core_.surfaces, e.surfaces, p.elided,
                           core_.commit.store_generation, std::nullopt);
      ++p.cached_layer_count;
      return;
    }
    render::instance::end_layer(core_.instances, core_.surfaces, core_.paint.spring_ids, e.opener, e.surfaces);
  }
  void close_all() {
    while (!core_.paint.scopes.empty()) close_top();
  }

  // Paint keep. Closes the records of the nodes the walk has left: every open record that is
  // not an ancestor of the node whose parent is `parent` (none: every record).
  void keep_close(std::optional<std::size_t> parent) {
    auto& p = core_.paint;
    auto& k = p.keep;
    if (!k.recording) return;
    auto& scopes = p.scopes;
    while (!k.stack.empty()) {
      const std::size_t t = k.stack.back();
      if (parent && *parent >= t) break;
      while (!scopes.empty() && scopes.back().owner >= t) {
        const std::size_t before = core_.instances.size();
        const ScopeEntry e = scopes.back();
        close_top();
        const std::size_t after = core_.instances.size();
        if (after + 1 == before) {
          // Folded into its one child: what follows the opener moved down by one.
          k.written_all = true;
          for (std::size_t j = e.owner; j < tables_.ends[e.owner] && j < k.records.size(); ++j) {
            auto& r = k.records[j].instances;
            if (r.start > e.opener) --r.start;
            if (r.end > e.opener) --r.end;
          }
        } else if (after != before + 1) {
          k.records[e.owner].copyable = 0;
        }
      }
      k.stack.pop_back();
      auto& rec = k.records[t];
      rec.instances.end = u32(core_.instances.size());
      rec.targets.end = u32(core_.hit.targets.size());
      rec.gestures.end = u32(core_.hit.gesture_starts.size());
      rec.regions.end = u32(core_.hit.input_regions.size());
      rec.help.end = u32(core_.hit.help_targets.size());
      rec.drops.end = u32(core_.hit.drop_zones.size());
      rec.touches.end = u32(k.touches.size());
      rec.cached.end = u32(p.cached_layer_count);
      if (const auto up = parent_of(t)) k.records[*up].copyable &= rec.copyable;
    }
  }

  static std::uint32_t u32(std::size_t v) { return static_cast<std::uint32_t>(v); }

  void keep_open(std::size_t i) {
    auto& p = core_.paint;
    auto& k = p.keep;
    if (!k.recording) return;
    auto& rec = k.records[i];
    if (!k.written_all) k.written.push_back(u32(i));
    rec.node = nodes_[i].id;
    rec.inh_key = 0;
    rec.instances = {u32(core_.instances.size()), u32(core_.instances.size())};
    rec.targets = {u32(core_.hit.targets.size()), u32(core_.hit.targets.size())};
    rec.gestures = {u32(core_.hit.gesture_starts.size()), u32(core_.hit.gesture_starts.size())};
    rec.regions = {u32(core_.hit.input_regions.size()), u32(core_.hit.input_regions.size())};
    rec.help = {u32(core_.hit.help_targets.size()), u32(core_.hit.help_targets.size())};
    rec.drops = {u32(core_.hit.drop_zones.size()), u32(core_.hit.drop_zones.size())};
    rec.touches = {u32(k.touches.size()), u32(k.touches.size())};
    rec.cached = {u32(p.cached_layer_count), u32(p.cached_layer_count)};
    rec.subtree_end = 0;
    rec.copyable = rec.is_static != 0 ? 1 : 0;  // keep_shown adds what the scene shows
    k.stack.push_back(i);
  }

  // Once the visit has the node's presence: whether anything changes its paint unrevised.
  void keep_shown(std::size_t i, const dovu_diradi::scene::Presented* shown) {
    auto& k = core_.paint.keep;
    if (!k.recording) return;
    auto& rec = k.records[i];
    if (rec.copyable != 0) rec.copyable = walk::dynamic_ok(core_, i, shown) ? 1 : 0;
  }

  // After the node's own paint: what it drew decides whether it may be copied next frame;
  // its glyphs' pages are noted so that a copy keeps them resident.
  void keep_painted(std::size_t i, bool copyable) {
    auto& k = core_.paint.keep;
    if (!k.recording) return;
    auto& rec = k.records[i];
    const auto& list = core_.instances;
    for (std::size_t at = rec.instances.start; at < list.size(); ++at) {
      const Instance& inst = list[at];
      const auto kind = inst.kind();
      if (kind == render::instance::Kind::Image || kind == render::instance::Kind::Effect ||
          kind == render::instance::Kind::BackdropBlur) {
        copyable = false;
        continue;
      }
      if (kind != render::instance::Kind::Glyph) continue;
      if (inst.radii[3] > 0) {
        copyable = false;
        continue;
      }
      const float page_f = std::max(inst.params[2], 0.0f);
      const auto page = static_cast<std::uint16_t>(std::min(page_f, 65535.0f));
      const auto texels = static_cast<std::uint32_t>(inst.rect[2] * inst.rect[3] * (inst.radii[0] == 1 ? 3 : 1));
      auto own = std::find_if(k.touches.begin() + rec.touches.start, k.touches.end(),
                              [&](const keep::AtlasTouch& t) { return t.page == page; });
      if (own != k.touches.end()) own->texels += texels;
      else k.touches.push_back({page, texels});
    }
    if (!copyable) rec.copyable = 0;
  }

  // The copy of a subtree that is as it was: last frame's output for it, appended whole.
  bool keep_copy(std::size_t i, const InheritedPaint& ip) {
    auto& p = core_.paint;
    auto& k = p.keep;
    if (!k.recording) return false;
    auto& rec = k.records[i];
    if (rec.copyable == 0) return false;
    // The same bytes hash alike; padding that differs only asks the hash again.
    if (!keyed_any_ || std::memcmp(static_cast<const void*>(&keyed_ip_), static_cast<const void*>(&ip), sizeof ip) != 0) {
      keyed_ = keep::inh_key(ip);
      std::memcpy(static_cast<void*>(&keyed_ip_), static_cast<const void*>(&ip), sizeof ip);
      keyed_any_ = true;
    }
    rec.inh_key = keyed_;
    if (!k.on || k.keepable[i] == 0) return false;
    const std::uint32_t prev = k.prev_index[i];
    const keep::KeepRecord& last = k.previous.at(prev);
    const std::size_t size = tables_.ends[i] - i;
    if (last.inh_key != rec.inh_key || last.copyable == 0 || last.subtree_end - prev != size) return false;
    // Last frame's lists must still hold what its records say; when one was changed after its
    // paint, nothing of that frame is copied and the nodes paint afresh.
    const auto inside = [](const keep::Range& r, std::size_t length) { return r.start <= r.end && r.end <= length; };
    auto& hit = core_.hit;
    const bool sound = inside(last.instances, p.previous.size()) && inside(last.targets, k.targets.size()) &&
                       inside(last.gestures, k.gestures.size()) && inside(last.regions, k.regions.size()) &&
                       inside(last.help, k.help.size()) && inside(last.drops, k.drops.size()) &&
                       inside(last.touches, k.last_touches.size()) &&
                       prev + size <= (k.in_place ? tables_.inherited.size() : k.last.inherited.size()) &&
                       prev + size <= (k.in_place ? p.records.size() : p.last_records.size()) &&
                       prev + size <= k.previous.size();
    if (!sound) {
      k.on = false;
      k.by_list.reset();
      if (keep::logging()) std::fprintf(stderr, "veda: paint keep: last frame's lists no longer match its records\n");
      return false;
    }
    k.stack.pop_back();
    auto& list = core_.instances;
    const std::size_t at = list.size();
    if (p.gpu_springs) {
      p.spring_ids.resize(at, 0);
      const bool ids = last.instances.end <= k.spring_ids.size();
      for (std::uint32_t j = last.instances.start; j < last.instances.end; ++j)
        p.spring_ids.push_back(ids ? k.spring_ids[j] : 0);
    }
    // Last frame's whole list, taken back rather than copied: nothing reads the copy source
    // after a copy of the whole tree, and the next frame takes this buffer as its source again.
    if (i == 0 && size == core_.tree.nodes.size() && at == 0 && last.instances.start == 0 &&
        last.instances.end == p.previous.size()) {
      list.swap(p.previous);
      p.list_taken = list.data();
    } else
      list.insert(list.end(), p.previous.begin() + last.instances.start, p.previous.begin() + last.instances.end);
    const auto mark_shift = static_cast<std::int64_t>(hit.targets.size()) - last.targets.start;
    const std::size_t targets_at = hit.targets.size(), gestures_at = hit.gesture_starts.size(),
                      regions_at = hit.input_regions.size(), help_at = hit.help_targets.size(),
                      drops_at = hit.drop_zones.size(), touches_at = k.touches.size();
    hit.targets.insert(hit.targets.end(), k.targets.begin() + last.targets.start, k.targets.begin() + last.targets.end);
    hit.gesture_starts.insert(hit.gesture_starts.end(), k.gestures.begin() + last.gestures.start,
                              k.gestures.begin() + last.gestures.end);
    hit.input_regions.insert(hit.input_regions.end(), k.regions.begin() + last.regions.start,
                             k.regions.begin() + last.regions.end);
    k.lists_whole = targets_at == 0 && last.targets.start == 0 && last.targets.end == k.targets.size() &&
                    gestures_at == 0 && last.gestures.start == 0 && last.gestures.end == k.gestures.size() &&
                    regions_at == 0 && last.regions.start == 0 && last.regions.end == k.regions.size();
    for (std::uint32_t j = last.help.start; j < last.help.end; ++j) {
      auto h = k.help[j];
      h.mark = static_cast<std::uint64_t>(static_cast<std::int64_t>(h.mark) + mark_shift);
      hit.help_targets.push_back(h);
      if (!hit.default_help && h.item_tag == 0 && asks_default_help(h.node)) hit.default_help = h.node;
    }
    for (std::uint32_t j = last.drops.start; j < last.drops.end; ++j) {
      auto d = k.drops[j];
      d.mark = static_cast<std::uint64_t>(static_cast<std::int64_t>(d.mark) + mark_shift);
      hit.drop_zones.push_back(d);
    }
    for (std::uint32_t j = last.touches.start; j < last.touches.end; ++j) {
      const auto& t = k.last_touches[j];
      k.touches.push_back(t);
      if (core_.text) core_.text->atlas.touch_page(t.page, t.texels);
    }
    p.cached_layer_count += last.cached.end - last.cached.start;
    // The whole tree as it was: last frame's tables are this frame's. Nothing reads the copy
    // source after this, and the next frame takes these tables as its source again.
    const auto whole = [&](const auto& table, const auto& source) {
      return i == 0 && prev == 0 && table.size() == size && source.size() == size;
    };
    // One copy of the run per table: element by element, each record's copy costs more
    // than its bytes.
    const auto run = [&](auto& table, const auto& source) {
      std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(prev), size,
                  table.begin() + static_cast<std::ptrdiff_t>(i));
    };
    if (k.in_place) {
      // The carried tables hold last frame's entries where they stand, the root's own too:
      // its visit worked on a record of its own (`carry_ip_`).
      copied_ = true;
      if (whole(tables_.scale, k.last.scale) && whole(tables_.flags, k.last.flags) &&
          whole(tables_.visible, k.last.visible)) {
        std::swap(tables_.scale, k.last.scale);
        std::swap(tables_.flags, k.last.flags);
        std::swap(tables_.visible, k.last.visible);
      } else {
        run(tables_.scale, k.last.scale);
        run(tables_.flags, k.last.flags);
        run(tables_.visible, k.last.visible);
      }
    } else if (whole(tables_.inherited, k.last.inherited) && whole(tables_.scale, k.last.scale) &&
        whole(tables_.flags, k.last.flags) && whole(tables_.visible, k.last.visible) &&
        whole(p.drawn, k.last.drawn) && whole(core_.hit.clips, k.last.clips) && whole(p.records, p.last_records) &&
        whole(k.presented, k.last.presented)) {
      std::swap(tables_.inherited, k.last.inherited);
      std::swap(tables_.scale, k.last.scale);
      std::swap(tables_.flags, k.last.flags);
      std::swap(tables_.visible, k.last.visible);
      std::swap(p.drawn, k.last.drawn);
      std::swap(core_.hit.clips, k.last.clips);
      std::swap(p.records, p.last_records);
      std::swap(k.presented, k.last.presented);
    } else {
      run(tables_.inherited, k.last.inherited);
      run(tables_.scale, k.last.scale);
      run(tables_.flags, k.last.flags);
      run(tables_.visible, k.last.visible);
      run(p.drawn, k.last.drawn);
      run(core_.hit.clips, k.last.clips);
      run(p.records, p.last_records);
      run(k.presented, k.last.presented);
    }
    // Records whose lists start where they did are last frame's as they stand; only a run
    // that moved has every range shifted.
    const std::size_t cached_at = p.cached_layer_count - (last.cached.end - last.cached.start);
    const bool in_place = i == prev && at == last.instances.start && targets_at == last.targets.start &&
                          gestures_at == last.gestures.start && regions_at == last.regions.start &&
                          help_at == last.help.start && drops_at == last.drops.start &&
                          touches_at == last.touches.start && cached_at == last.cached.start;
    k.copied += size;
    if (in_place && i == 0 && size == k.records.size() && size == k.previous.size()) {
      // `last` lies in the buffer that moves into `records`; nothing reads it after this.
      std::swap(k.records, k.previous);
      k.whole_swap = true;
      k.written_all = true;
      return true;
    }
    const auto first = k.records.begin() + static_cast<std::ptrdiff_t>(i);
    // Every node of a kept run was found as it was, and its record copied whole where the
    // classification did that at its index; the root's the walk has written over since.
    if (k.records_copied && i == prev) {
      *first = k.previous[prev];
    } else {
      std::copy_n(k.previous.begin() + static_cast<std::ptrdiff_t>(prev), size, first);
      k.written_all = true;
    }
    if (in_place) return true;
    // Past an eighth of the records one copy of them all is the cheaper.
    if (!k.written_all && k.written.size() + size > k.records.size() / 8) k.written_all = true;
    if (!k.written_all)
      for (std::size_t j = i; j < i + size; ++j) k.written.push_back(u32(j));
    const auto shift = [](std::size_t now, std::uint32_t then) { return static_cast<std::int64_t>(now) - then; };
    const std::int64_t d_instances = shift(at, last.instances.start), d_targets = shift(targets_at, last.targets.start),
                       d_gestures = shift(gestures_at, last.gestures.start),
                       d_regions = shift(regions_at, last.regions.start), d_help = shift(help_at, last.help.start),
                       d_drops = shift(drops_at, last.drops.start), d_touches = shift(touches_at, last.touches.start),
                       d_cached = shift(cached_at, last.cached.start), d_end = static_cast<std::int64_t>(i) - prev;
    const auto move = [](keep::Range& range, std::int64_t d) {
      range.start = static_cast<std::uint32_t>(range.start + d);
      range.end = static_cast<std::uint32_t>(range.end + d);
    };
    for (auto r = first; r != first + static_cast<std::ptrdiff_t>(size); ++r) {
      move(r->instances, d_instances);
      move(r->targets, d_targets);
      move(r->gestures, d_gestures);
      move(r->regions, d_regions);
      move(r->help, d_help);
      move(r->drops, d_drops);
      move(r->touches, d_touches);
      move(r->cached, d_cached);
      r->subtree_end = static_cast<std::uint32_t>(r->subtree_end + d_end);
    }
    return true;
  }

  // After the walk: every record's subtree end, and the statistics line.
  void keep_end() {
    auto& k = core_.paint.keep;
    if (!k.recording) {
      k.records.clear();
      k.ends_records = nullptr;
      return;
    }
    // Records taken back whole are those the last frame ended with, ends written.
    const types::TreeStamp stamp = core_.tree_stamp();
    if (!(k.whole_swap && k.ends_records == k.records.data() && k.ends_written == stamp)) {
      for (std::size_t i = 0; i < k.records.size(); ++i) k.records[i].subtree_end = u32(tables_.ends[i]);
      k.ends_records = k.records.data();
      k.ends_written = stamp;
    }
    if (!keep::logging()) return;
    auto& c = k.counters;
    std::fprintf(stderr,
                 "veda: paint keep: %llu of %zu nodes copied (on: %s; unfit %llu, new %llu, moved %llu, rebuilt %llu, "
                 "rows %llu, as they were %llu)\n",
                 static_cast<unsigned long long>(k.copied), nodes_.size(), k.on ? "true" : "false",
                 static_cast<unsigned long long>(c.unfit), static_cast<unsigned long long>(c.fresh),
                 static_cast<unsigned long long>(c.moved), static_cast<unsigned long long>(c.rebuilt),
                 static_cast<unsigned long long>(c.rows), static_cast<unsigned long long>(c.as_they_were));
    c = {};
  }

  void open_scope(std::size_t owner, const Rect4& box_xywh, const Rect4& clip, const Rect4* radii,
                  const Rect4& fades, const Rect4& edges, float alpha, float plus, float blur) {
    Instance o;
    o.rect = box_xywh;
    o.fill = {0, 0, 0, alpha};
    o.params = {plus, 8, blur, 0};
    o.clip = clip;
    o.fade = walk::fade_words(fades, edges, clip);
    o.fade[3] = radii ? render::instance::pack_clip_radii(clip, *radii) : 0;
    core_.paint.scopes.push_back(ScopeEntry{owner, core_.instances.size(), core_.surfaces.size(), false});
    core_.instances.push_back(o);
  }

  void write_record(std::size_t i, const Visit* v) {
    auto& record = core_.paint.records[i];
    auto& drawn = core_.paint.drawn[i];
    if (!v) {
      record = {};
      drawn = {};
      return;
    }
    record.window_origin = {v->box_pt[0], v->box_pt[1]};
    record.layout_origin = {nodes_[i].rect[0], nodes_[i].rect[1]};
    record.scale = v->ip.scale;
    record.opacity = v->opacity;
    record.drawn = true;
    record.content_offset = {v->content_shift[0], v->content_shift[1]};
  }

  // Step 14: opacity, hover and press amounts, scale and grouping.
  void opacity_and_scale(Visit& v) {
    const types::Node& n = *v.node;
    const auto* vc = cold_of(n);
    InheritedPaint& ip = v.ip;
    // 1. A flying node follows the content offset that moves under its flight.
    if (!core_.motion.launches.list.empty()) {
      const auto fix = core_.motion.launches.offset_fix(core_.scene, n.id, {ip.offset[0], ip.offset[1]},
                                                        core_.commit.store_generation);
      ip.offset[0] += fix.x;
      ip.offset[1] += fix.y;
    }
    float a = v.shown->opacity;
    float hover_full_alpha = a;
    if (vc && vc->group_opacity) {
      auto [rest, hover] = *vc->group_opacity;
      if (const auto live = v.tracks.number(walk::prop::GROUP_REST)) rest = *live;
      float h = ip.hover;
      const auto focused = walk::focused_path(core_);
      if (walk::focus_shown(core_) && focused && walk::on_path(n.path, *focused)) h = 1;
      hover_full_alpha = a * hover;
      a *= rest + h * (hover - rest);
    }
    if (walk::hover_group(n)) ip.hover = clamp01(v.tracks.number(walk::prop::HOVER).value_or(0));
    if (walk::press_group(n)) {
      ip.press = clamp01(v.tracks.number(walk::prop::PRESS).value_or(0));
      ip.press_present = true;
    }
    v.opacity_bare = clamp01(a * ip.alpha_a);
    // 5. Loops: the opacity loops scale the alpha, a sequence its scale too.
    const auto& loops = core_.motion.loops;
    float loop_scale = 1;
    if (!loops.empty())
      if (const auto it = loops.find(n.id); it != loops.end()) {
        v.loop = &it->second;
        v.loop_time = core_.scene.store().node_time(n.id);
        if (loop_fades(v.loop->spec)) {
          const float k = v.loop->sample_at(core_.reduced_motion, v.loop_time);
          a *= k;
          hover_full_alpha *= k;
        }
        if (loop_sequence(v.loop->spec))
          if (const auto pose = v.loop->pose(core_.reduced_motion, v.loop_time)) loop_scale = pose->level;
      }
    v.opacity = clamp01(a * ip.alpha_a);
    v.hover_full = clamp01(hover_full_alpha * ip.alpha_b);
    v.layer_alpha = a * (vc ? vc->layer_opacity : 1.0f);
    // 8. The node's own scale: its press scale, its scene scale, the element's scale (its
    // track while one animates it) and its sequence's; the accumulated scale takes the
    // parent's in.
    float press = 1;
    if (n.handlers && n.handlers->press_scale) press = v.tracks.number(walk::prop::PRESS_SCALE).value_or(1);
    float element = n.zoom;
    if (n.zoom_animated)
      if (const auto live = v.tracks.number(walk::prop::SCALE)) element = *live;
    v.own_scale = press * v.shown->scale.x * element * loop_scale * v.anchor_zoom;
    if (!(v.own_scale >= 0) || !std::isfinite(v.own_scale)) v.own_scale = 0;  // NaN draws nothing
    v.own_unit = std::fabs(v.own_scale - 1) <= UNIT_SCALE;
    if (!v.own_unit) ip.scale *= v.own_scale;
    tables_.scale[v.index] = ip.scale;
    scale_state(v);
    v.pixel_scale = core_.scale * ip.scale;
    v.blur = std::max((vc && vc->blur_kind != 2 ? vc->blur : 0.0f) + v.shown->blur, 0.0f);
    ip.blur_reach += 3 * core_.scale * v.blur * ip.scale;
    // Grouping: a translucent node whose parts would otherwise blend twice.
    const auto parent = parent_of(v.index);
    const bool next_is_child = v.index + 1 < nodes_.size() && nodes_[v.index + 1].parent == v.index;
    const bool marked = tables_.translucent[v.index] != 0 || (parent && tables_.translucent[*parent] != 0);
    const bool partly = v.layer_alpha > NOTHING_OPACITY && v.layer_alpha < 1;
    v.layered = v.opacity > NOTHING_OPACITY &&
                (marked || v.blur > 0 ||
                 (partly && (next_is_child ||
                             (vc && vc->layer_opacity < 1 && paint::helpers::own_paints(n) > 1))));
  }

  static constexpr float NOTHING_OPACITY = walk::NOTHING_OPACITY;

  // Recent scale changes, and whether the node's scale is moving (2) or an ancestor's is (1).
  void scale_state(Visit& v) {
    auto& p = core_.paint;
    const float own = v.own_scale;
    const bool unit = v.own_unit;
    bool recent = false;
    if (!unit || (!p.scale_changes.empty() && p.scale_changes.contains(v.node->id))) {
      constexpr double never = -std::numeric_limits<double>::infinity();
      const auto [it, fresh] = p.scale_changes.try_emplace(v.node->id, state::PaintState::ScaleChange{0, own, never});
      auto& e = it->second;
      if (!fresh && p.settle_scales) e = {0, own, never};
      else if (!fresh && std::fabs(own - e.scale) > UNIT_SCALE) e = {1, own, core_.clock};
      recent = core_.clock - e.at < SCALE_SETTLE;
      if (recent) p.scale_changed_lately = true;
    }
    std::uint8_t& st = v.ip.scale_state;
    st = st != 0 ? 1 : 0;  // what the parent's state makes of the node's
    const bool sequence_runs =
        v.loop && loop_sequence(v.loop->spec) && !core_.reduced_motion && v.loop->active(v.loop_time);
    if (recent || sequence_runs || v.tracks.animating(walk::prop::SCALE) ||
        (v.node->handlers && v.node->handlers->press_scale && v.tracks.animating(walk::prop::PRESS_SCALE)))
      st = 2;
  }

  // Step 15, placement: the snapped box, turn, drawn bounds and culling.
  bool place(Visit& v, const InheritedPaint& parent_ip) {
    const types::Node& n = *v.node;
    InheritedPaint& ip = v.ip;
    const float s = core_.scale;
    const auto& shown = *v.shown;
    // The scene's box with the walk's offsets, through the ancestors' scales.
    const float k = parent_ip.scale;
    const auto& sh = parent_ip.shift;
    const auto map_x = [&](float x) { return (x + ip.offset[0]) * k + sh[0]; };
    const auto map_y = [&](float y) { return (y + ip.offset[1]) * k + sh[1]; };
    Rect4 r{map_x(shown.rect.x), map_y(shown.rect.y), map_x(shown.rect.x + shown.rect.width),
            map_y(shown.rect.y + shown.rect.height)};
    // 2. A box within 1/32 px of its content's whole-point size takes that size exactly.
    if (n.content[0] > 0) r[2] = build::snap_to_content(r[0], r[2], n.content[0] * k, s);
    if (n.content[1] > 0) r[3] = build::snap_to_content(r[1], r[3], n.content[1] * k, s);
    // 3. A landed flight's content covers the box it arrived in.
    if (v.flying && k > 0 && !core_.scene.travelling(n.id)) {
      const auto* vc = cold_of(n);
      v.fit = build::content_fit({(r[2] - r[0]) / k, (r[3] - r[1]) / k}, n.content, vc && vc->keep_natural);
    }
    // 4. The node's own scale about its pivot, or about its own origin fractions.
    const Rect4 unscaled = r;
    std::array<float, 2> pivot{map_x(shown.pivot.x), map_y(shown.pivot.y)};
    if (const auto* vc = cold_of(n); vc && vc->zoom_origin)
      pivot = {r[0] + (*vc->zoom_origin)[0] * (r[2] - r[0]), r[1] + (*vc->zoom_origin)[1] * (r[3] - r[1])};
    if (v.anchor_pivot) pivot = {map_x((*v.anchor_pivot)[0]) - ip.offset[0] * k, map_y((*v.anchor_pivot)[1]) - ip.offset[1] * k};
    v.scale_origin = pivot;
    const bool own_scaled = !v.own_unit;
    if (own_scaled) {
      const float o = v.own_scale;
      r = {pivot[0] + (r[0] - pivot[0]) * o, pivot[1] + (r[1] - pivot[1]) * o, pivot[0] + (r[2] - pivot[0]) * o,
           pivot[1] + (r[3] - pivot[1]) * o};
    }
    v.box_pt = r;
    const Rect4 painted{q64(r[0] * s), q64(r[1] * s), q64(r[2] * s), q64(r[3] * s)};
    const Rect4 reference =
        own_scaled ? Rect4{q64(unscaled[0] * s), q64(unscaled[1] * s), q64(unscaled[2] * s), q64(unscaled[3] * s)}
                   : painted;
    const pixel_snap::Point origin{ip.origin[0] * s, ip.origin[1] * s};
    const float bleed = ip.blur_reach + 2;
    const float angle = v.shown->rotation;
    const bool has_turn = std::isfinite(angle) && std::isnormal(angle) && std::fabs(angle) > 1e-6f;
    const auto* own = cold_of(n);
    bool snapping = !ip.snap_off && !(own && own->unsnapped) && !has_turn;
    if (snapping && !ip.in_cached) {
      const Rect4 grown{painted[0] - bleed, painted[1] - bleed, painted[2] + bleed, painted[3] + bleed};
      snapping = !empty(meet(grown, ip.clip));
    }
    const pixel_snap::Payload* inherit = parent_ip.snap.payload ? &*parent_ip.snap.payload : nullptr;
    Rect4 placed = painted;
    ip.snap.payload.reset();
    if (snapping) {
      // A scaled node composites its subtree as one layer that settles onto the grid.
      if (own_scaled) ip.snap.layer = core_.paint.glides.layer(n.id, {painted, reference}, origin, ip.in_cached);
      pixel_snap::Result res;
      if (const auto rest = core_.scene.rest_at(v.slot)) {
        pixel_snap::Motion m;
        m.target = {q64(map_x(rest->x) * s), q64(map_y(rest->y) * s), q64(map_x(rest->x + rest->width) * s),
                    q64(map_y(rest->y + rest->height) * s)};
        for (int e = 0; e < 4; ++e) m.offsets[e] = reference[e] - m.target[e];
        m.tag = 1;
        res = core_.paint.glides.snapped(n.id, &m, {painted, reference}, origin, ip.snap.layer, inherit, ip.scale);
      } else if (own_scaled) {
        res = core_.paint.glides.snapped(n.id, nullptr, {painted, reference}, origin, ip.snap.layer, inherit, ip.scale);
      } else {
        res = core_.paint.glides.at_rest(n.id, painted, origin, inherit);
      }
      placed = res.drawn;
      ip.snap.payload = res.payload;
    }
    Rect4 box{placed[0], placed[1], std::max(placed[2] - placed[0], 0.0f), std::max(placed[3] - placed[1], 0.0f)};
    if (own && own->hairline) hairline(box, v.hairline);
    v.placed = box;
    // Turn.
    std::optional<turn::Turn> composed;
    if (has_turn) {
      turn::TurnSpec spec;
      spec.box = edges_of(box);
      spec.clip = ip.clip;
      spec.pivot = {box[0] + box[2] * 0.5f, box[1] + box[3] * 0.5f};
      auto [t, index] = turn::compose_turn(core_.paint.turns, ip.turn, true, spec, angle);
      composed = t;
      ip.turn = index;
      v.turned = true;
    }
    mask(v);
    const Rect4 bounds = composed ? composed->bbox(edges_of(box)) : edges_of(box);
    core_.paint.drawn[v.index] = {bounds[0] / s, bounds[1] / s, (bounds[2] - bounds[0]) / s,
                                  (bounds[3] - bounds[1]) / s};
    const Rect4 grown{bounds[0] - bleed, bounds[1] - bleed, bounds[2] + bleed, bounds[3] + bleed};
    v.visible = !empty(ip.clip) && !empty(meet(grown, ip.clip)) ;
    // A zero-size box still meets a clip it lies in.
    if (!v.visible && !empty(ip.clip)) v.visible = grown[0] <= ip.clip[2] && grown[2] >= ip.clip[0] &&
                                                   grown[1] <= ip.clip[3] && grown[3] >= ip.clip[1];
    tables_.visible[v.index] = v.visible ? 1 : 0;
    if (v.loop) loop_liveness(v, composed ? &*composed : nullptr, k);
    if (own && own->cache_layer) cache_candidate(v, composed ? &*composed : nullptr, bleed);
    return true;
  }

  // 10. Whether a node flagged as a cached layer caches its subtree this frame: not while it
  // animates, is scaled afresh or reaches past what a texture holds.
  void cache_candidate(Visit& v, const turn::Turn* composed, float bleed) {
    auto& p = core_.paint;
    const types::Node& n = *v.node;
    const auto& L = p.liveness;
    const bool animating = v.index < L.animating.size() && L.animating[v.index] != 0;
    bool spoiled = false;
    if (const auto it = p.caches.find(n.id); it != p.caches.end()) {
      if (animating) it->second.valid = 0;
      spoiled = cache_layer::spoiled_by_scale(it->second, v.pixel_scale, core_.commit.store_generation, core_.clock);
      if (spoiled) p.scale_changed_lately = true;
    }
    // One cached layer records at a time: one inside another paints as an ordinary node.
    if (v.fit.present || v.ip.suppressed || v.ip.in_cached || p.recording || animating || spoiled) return;
    if (!(v.opacity > NOTHING_OPACITY) || !(v.placed[2] > 0 && v.placed[3] > 0)) return;
    const float m = cache_layer::cache_margin(cold_of(n)->shadows, v.pixel_scale);
    Rect4 b = edges_of(v.placed);
    b = {b[0] - m, b[1] - m, b[2] + m, b[3] + m};
    if (composed) b = composed->bbox(b);
    v.cached = cache_layer::fits_cache(b, v.ip.clip, bleed);
  }

  // A cached layer opened: decides whether the renderer's texture stands in for the subtree.
  void open_cached(Visit& v) {
    auto& p = core_.paint;
    const types::Node& n = *v.node;
    ScopeEntry& scope = p.scopes.back();
    scope.cached = true;
    const auto& L = p.liveness;
    const auto it = p.caches.find(n.id);
    cache_layer::Opening o;
    o.entry = it != p.caches.end() ? &it->second : nullptr;
    if (o.entry) {
      const auto held = p.cached_content.find(n.id);
      o.texture = held != p.cached_content.end() && held->second == o.entry->hash;
    }
    o.key = cache_layer::content_key(L.interaction[v.index], L.salt, v.inherited_hover);
    o.pending = L.pending[v.index] != 0;
    o.pixel_scale = v.pixel_scale;
    o.device_scale = core_.scale;
    o.settle = p.settle_scales;
    o.own_scale_moving = v.ip.scale_state == 2;
    o.generation = core_.commit.store_generation;
    o.now = core_.clock;
    const auto r = cache_layer::reuse(o);
    if (r.scale_changed_lately) p.scale_changed_lately = true;
    cache_layer::LayerRecord record;
    record.elided = r.elided;
    record.count = r.elided ? o.entry->count : 0;
    record.scale = r.state;
    record.node = v.index;
    record.id = n.id;
    record.opener = scope.opener;
    record.box = v.placed;
    record.key = o.key;
    record.pixel_scale = v.pixel_scale;
    record.device_scale = core_.scale;
    p.recording = record;
    v.ip.in_cached = true;
    if (r.elided) {
      v.elided = true;
      v.ip.suppressed = true;
    }
  }

  // A layer always covers the surfaces composited inside it.
  void cover_surface(const Visit& v) {
    const Rect4 b = edges_of(v.placed);
    const Rect4& c = v.ip.clip;
    for (const ScopeEntry& e : core_.paint.scopes) {
      Instance& o = core_.instances[e.opener];
      const Rect4 r = edges_of(o.rect);
      const Rect4 g{std::min(r[0], std::max(b[0], c[0])), std::min(r[1], std::max(b[1], c[1])),
                    std::max(r[2], std::min(b[2], c[2])), std::max(r[3], std::min(b[3], c[3]))};
      o.rect = {g[0], g[1], g[2] - g[0], g[3] - g[1]};
    }
  }

  // 9. A visible loop keeps frames coming while it runs, and wakes the window for its delayed
  // start. Visible is judged without the displacement the loop itself gives the node.
  void loop_liveness(const Visit& v, const turn::Turn* composed, float parent_scale) {
    if (core_.frame.live.state == motion::live_latch::HIDDEN || core_.reduced_motion) return;
    if (!(v.opacity_bare >= 1.0f / 255)) return;
    const types::Node& n = *v.node;
    Rect4 b = edges_of(v.placed);
    if (loop_moves(v.loop->spec))
      if (const auto off = core_.scene.store().get<dovu_diradi::value::Vec2>(n.id, dovu_diradi::scene::prop::OFFSET)) {
        const float k = core_.scale * parent_scale;
        b = {b[0] - off->x * k, b[1] - off->y * k, b[2] - off->x * k, b[3] - off->y * k};
      }
    const float reach = v.ip.blur_reach;
    b = {b[0] - reach, b[1] - reach, b[2] + reach, b[3] + reach};
    if (composed) b = composed->bbox(b);
    const Rect4& c = v.ip.clip;
    if (!(b[2] >= c[0] && b[0] <= c[2] && b[3] >= c[1] && b[1] <= c[3])) return;
    const double t = core_.time_scale;
    const double c_scale = core_.scene.store().node_time_scale(n.id);
    if (!(t > 0 && c_scale > 0)) return;
    auto& p = core_.paint;
    p.loop_frames = p.loop_frames || v.loop->active(v.loop_time);
    if (v.loop->pending_start(v.loop_time)) {
      const double at_motion = core_.motion_clock + (v.loop->start - v.loop_time) / c_scale;
      const double at_wall = core_.clock + (at_motion - core_.motion_clock) / t;
      if (!core_.next_wake || at_wall < core_.next_wake->first) core_.next_wake = std::pair{at_wall, at_motion};
      p.wake_set = true;
    }
  }

  // A motion mask narrows the clip to the box less its insets and fades toward its edges.
  static void mask(Visit& v) {
    const auto& m = v.shown->mask;
    if (m.is_none()) return;
    const float ps = v.pixel_scale;
    const Rect4 b = edges_of(v.placed);
    const Rect4 rect{b[0] + m.insets[0] * ps, b[1] + m.insets[1] * ps, b[2] - m.insets[2] * ps, b[3] - m.insets[3] * ps};
    v.ip.clip = meet(v.ip.clip, rect);
    Rect4 widths;
    for (int k = 0; k < 4; ++k) widths[k] = std::clamp(m.feathers[k] * ps, -65504.0f, 65504.0f);
    soft_edges::inherit_fade(v.ip.fades, v.ip.fade_edges, rect, widths);
  }

  static void hairline(Rect4& box, float& factor) {
    const float w = std::max(box[2], 0.0f), h = std::max(box[3], 0.0f);
    const float t = std::min(w, h);
    const float n = std::max(std::floor(t + 0.5f), 1.0f);
    const bool across = w >= h;  // a horizontal line: its top moves
    const int near = across ? 1 : 0, size = across ? 3 : 2;
    if (n >= 2) {
      box[near] += t / 4;
      box[size] = n / 2;
    } else {
      box[size] = 1;
      factor = 0.5f;
    }
  }

  // Step 15, clips: the clip state of the node's instances and of its children, the scopes it
  // opens and its turned layer.
  void clips(Visit& v, bool scrolls) {
    const types::Node& n = *v.node;
    InheritedPaint& ip = v.ip;
    const Rect4 box = edges_of(v.placed);
    const Rect4 clip_in = ip.clip;
    bool pending = ip.rounded;
    const Rect4 pending_rect = ip.rounded_rect, pending_radii = ip.rounded_radii;
    std::optional<Rect4> own_radii;
    Rect4 cur = clip_in;
    if (const auto radii = clip_radii_of(n, scrolls)) {
      const float half = 0.5f * std::min(v.placed[2], v.placed[3]);
      Rect4 rr{};
      bool round = false;
      for (int k = 0; k < 4; ++k) {
        rr[k] = std::min(std::max((*radii)[k], 0.0f) * v.pixel_scale, std::max(half, 0.0f));
        if (v.continuous && rr[k] > 0) rr[k] = -rr[k];
        round = round || rr[k] != 0;
      }
      cur = meet(box, clip_in);
      if (round) own_radii = rr;
      tables_.flags[v.index] |= build::node_flag::CLIPS;
    }
    if (pending && rounded_redundant(pending_rect, pending_radii, cur)) pending = false;
    if (own_radii && rounded_redundant(box, *own_radii, cur)) own_radii.reset();
    bool scoped = false;
    const bool play = own_radii || pending;
    const Rect4 play_rect = own_radii ? box : pending_rect;
    if (play && !inside(play_rect, cur)) {
      open_scope(v.index, v.placed, cur, nullptr, ip.fades, ip.fade_edges, 1, 0, 0);
      cur = UNBOUNDED;
      scoped = true;
    }
    bool closed_pending = false;
    if (own_radii && pending && (pending_rect != box || pending_radii != *own_radii)) {
      open_scope(v.index, v.placed, pending_rect, &pending_radii, scoped ? Rect4{} : ip.fades, ip.fade_edges, 1, 0,
                 0);
      cur = UNBOUNDED;
      scoped = true;
      closed_pending = true;
    }
    if (scoped) {
      ip.fades = {};
      ip.fade_edges = UNBOUNDED;
    }
    // The node's own instances.
    v.fades = ip.fades;
    v.fade_edges = ip.fade_edges;
    if (pending && !closed_pending) {
      v.clip = scoped ? pending_rect : meet(clip_in, pending_rect);
      v.rounded = true;
      v.rounded_radii = pending_radii;
    } else {
      v.clip = scoped ? UNBOUNDED : clip_in;
      v.rounded = false;
    }
    // What the children inherit.
    const bool clips_children = (tables_.flags[v.index] & build::node_flag::CLIPS) != 0;
    ip.clip = clips_children ? meet(box, cur) : (pending && !closed_pending ? v.clip : cur);
    if (own_radii) {
      ip.rounded = true;
      ip.rounded_rect = box;
      ip.rounded_radii = *own_radii;
    } else {
      ip.rounded = pending && !closed_pending;
    }
    // Turned layer.
    if (v.turned && !ip.suppressed) {
      const std::size_t before = core_.instances.size();
      turn::LayerPaint lp;
      lp.clip = v.clip;
      if (v.rounded) {
        lp.subtree_clip = v.clip;
        lp.clip_radii = v.rounded_radii;
      }
      const auto& t = core_.paint.turns[ip.turn - 1];
      std::vector<turn::LayerRecord> records;
      turn::open_turned_layer(core_.instances, records, n.id, ip.turn, v.placed,
                              {t.angle, t.pivot[0], t.pivot[1]}, lp);
      for (std::size_t k = before; k < core_.instances.size(); ++k)
        if (core_.instances[k].kind() == render::instance::Kind::Layer)
          core_.paint.scopes.push_back(ScopeEntry{v.index, k, core_.surfaces.size(), false});
      v.clip = UNBOUNDED;
      v.fades = {};
      v.fade_edges = UNBOUNDED;
      v.rounded = false;
      ip.clip = clips_children ? box : UNBOUNDED;
      ip.fades = {};
      ip.fade_edges = UNBOUNDED;
      ip.rounded = own_radii.has_value();
      tables_.flags[v.index] |= build::node_flag::TURNED;
    }
  }

  // Step 15, backdrop blur slot.
  void backdrop(Visit& v) {
    const auto* vc = cold_of(*v.node);
    if (!vc || !(vc->backdrop_blur > 0) || v.ip.suppressed || !v.visible) return;
    if (core_.paint.backdrop_blurs >= 4 || !(v.opacity > NOTHING_OPACITY)) return;
    const float alpha = v.layer_alpha * v.ip.alpha_l * vc->opacity_factor;
    if (!(alpha > NOTHING_OPACITY)) return;
    slots::BlurShape shape;
    shape.rect = v.placed;
    for (int k = 0; k < 4; ++k) shape.radii[k] = std::fabs(v.radii[k]);
    shape.continuous = v.continuous;
    slots::BlurClip clip{v.clip, v.fades, v.fade_edges};
    std::optional<slots::RoundedClip> rounded;
    if (v.rounded) rounded = slots::RoundedClip{v.clip, v.rounded_radii};
    v.backdrop_radius = slots::push_backdrop_blur(core_.instances, shape, clip, rounded, vc->backdrop_blur,
                                                  v.pixel_scale, std::min(alpha, 1.0f));
    v.backdrop = true;
  }

  // A node under a soft edge whose box reaches into a fade zone and that paints two things
  // (or one and then its children) would fade each of them apart; a layer fades them as one.
  bool fades_apart(const Visit& v) const {
    if (!(v.opacity > NOTHING_OPACITY) || !v.visible) return false;
    const Rect4& f = v.fades;
    if (f[0] == 0 && f[1] == 0 && f[2] == 0 && f[3] == 0) return false;
    Rect4 w;
    for (int k = 0; k < 4; ++k) w[k] = soft_edges::fade_length(f[k]);
    const Rect4 b = edges_of(v.placed);
    const Rect4& e = v.fade_edges;
    const Rect4& c = v.clip;
    const bool zone = (w[0] > 0 && e[0] + w[0] > b[0] && b[2] > c[0]) || (w[1] > 0 && e[1] + w[1] > b[1] && b[3] > c[1]) ||
                      (w[2] > 0 && b[2] > e[2] - w[2] && c[2] > b[0]) || (w[3] > 0 && b[3] > e[3] - w[3] && c[3] > b[1]);
    if (!zone) return false;
    const std::uint32_t own = paint::helpers::own_paints(*v.node);
    const bool child_next = v.index + 1 < nodes_.size() && nodes_[v.index + 1].parent == v.index;
    return own >= 2 || (own == 1 && child_next);
  }

  // The drawn box then the laid-out box, device pixels, as the text clip takes them.
  std::array<float, 8> frame_box(const Visit& v) const {
    const float s = core_.scale;
    const auto& r = v.node->rect;
    return {v.placed[0], v.placed[1], v.placed[0] + v.placed[2], v.placed[1] + v.placed[3],
            r[0] * s,    r[1] * s,    r[2] * s,                  r[3] * s};
  }

  // A truncated or truncation-faded text that may reach past the corners of the rounded clip
  // in force: its layer clips it as a whole.
  bool text_leaves_rounded(const Visit& v) const {
    const types::Node& n = *v.node;
    if (!n.text || !(n.text->fade_truncate || n.elision)) return false;
    const auto tc = core_.text_clip(v.index, frame_box(v), v.clip, v.ip.scale);
    if (!tc) return true;
    const Rect4& c = tc->clip;
    if (empty(c)) return false;
    const Rect4& rr = v.ip.rounded_rect;
    return !inside(c, rr) || !helpers::inside_rounded(c, corners_of(rr), v.ip.rounded_radii);
  }

  // Step 15, the node's own layer.
  void own_layer(Visit& v) {
    const types::Node& n = *v.node;
    InheritedPaint& ip = v.ip;
    v.alpha = clamp01(v.layer_alpha * ip.alpha_l);
    const bool single_line_input = n.input && n.input->single_line;
    const bool layer = v.cached || v.layered || (ip.rounded && text_leaves_rounded(v)) ||
                       ((v.rounded || ip.rounded) && single_line_input) || fades_apart(v);
    if (!layer || ip.suppressed) return;
    const float blur = std::clamp(v.blur * v.pixel_scale, 0.0f, 64.0f);
    const float plus = tables_.translucent[v.index] != 0 ? 1.0f : 0.0f;
    open_scope(v.index, v.placed, v.clip, v.rounded ? &v.rounded_radii : nullptr, v.fades, v.fade_edges, v.alpha,
               plus, blur);
    if (v.cached) open_cached(v);
    v.own_layer = true;
    v.alpha = 1;
    v.clip = UNBOUNDED;
    v.fades = {};
    v.fade_edges = UNBOUNDED;
    v.rounded = false;
    ip.clip = (tables_.flags[v.index] & build::node_flag::CLIPS) != 0 ? edges_of(v.placed) : UNBOUNDED;
    ip.fades = {};
    ip.fade_edges = UNBOUNDED;
    tables_.flags[v.index] |= build::node_flag::LAYERED;
  }

  // Step 16, the effect slot after the box.
  void effect(Visit& v) {
    const auto* vc = cold_of(*v.node);
    if (!vc || vc->effect.kind == 2) return;
    const std::uint32_t tag = vc->effect_tag != 0 ? vc->effect_tag : v.ip.effect_tag;
    slots::SlotGeometry g{v.placed, v.radii, v.clip, walk::fade_words(v.fades, v.fade_edges, v.clip)};
    const auto [wrapped, at] = slots::push_effect(core_.instances, vc->effect, tag, g, v.pixel_scale, v.alpha);
    (void)wrapped;
    v.effect_slot = at;
  }

  // What hit testing reads of the node: the clip it gives its content and, under a turn, its
  // box in the turn's frame. Kept apart from the instance clips, which scopes reset.
  void hit_clip(const Visit& v, std::optional<std::size_t> parent) {
    auto& hit = core_.hit;
    input::hit::NodeClip& out = hit.clips[v.index];
    out = {};
    const float s = core_.scale > 0 ? core_.scale : 1.0f;
    const Rect4 box = edges_of(v.placed);
    const bool clips_children = (tables_.flags[v.index] & build::node_flag::CLIPS) != 0;
    const input::hit::NodeClip* up = parent ? &hit.clips[*parent] : nullptr;
    const std::uint32_t t = v.ip.turn;
    out.turn = t;
    if (t == 0) {
      Rect4 c = up && up->screen_clip ? *up->screen_clip : UNBOUNDED;
      if (clips_children) c = meet(c, box);
      out.screen_clip = c;
      return;
    }
    const bool same_frame = !v.turned && up && up->turn == t;
    if (v.turned) {
      // The node starts the turn: the clip the turn lies under, on screen.
      Rect4 on_screen = UNBOUNDED;
      if (up && up->turn == 0 && up->screen_clip) on_screen = *up->screen_clip;
      if (up && up->turn != 0 && up->turn <= hit.turns.size()) {
        const auto& outer = core_.paint.turns[up->turn - 1];
        on_screen = meet(turn::unbounded(up->turn_clip) ? UNBOUNDED : outer.bbox(up->turn_clip),
                         hit.turns[up->turn - 1].clip);
      }
      const auto& m = core_.paint.turns[t - 1].matrix;
      hit.turns.resize(t - 1);  // turns are composed in walk order; none is skipped
      hit.turns.push_back({on_screen, m[0], m[1], m[2], m[3], m[4], m[5]});
    }
    out.unturned = Rect4{box[0] / s, box[1] / s, box[2] / s, box[3] / s};
    Rect4 c = same_frame ? up->turn_clip : UNBOUNDED;
    if (clips_children) c = meet(c, box);
    out.turn_clip = c;
  }

  // Step 21: the regions through which input reaches the node, in paint order. B is the
  // node's box in points, C the clip its parent gives (the root has none).
  void hit_lists(const Visit& v, std::optional<std::size_t> parent) {
    const types::Node& n = *v.node;
    const std::size_t i = v.index;
    // Content shown only while its group is hovered stays reachable, inside the group's box.
    Rect4 b = v.box_pt;
    float alpha = v.opacity;
    if (!(alpha > 0.001f)) {
      if (parent) b = meet(b, tables_.inherited[*parent].hover_box);
      alpha = v.hover_full;
    }
    if (!v.visible || !(alpha > 0.001f) || core_.subtree_exiting(i)) return;
    const auto& modal = core_.keyboard.modal;
    if (modal && (i >= modal->mask.size() || !modal->mask[i])) return;
    auto& hit = core_.hit;
    const float s = core_.scale > 0 ? core_.scale : 1.0f;
    Rect4 c = input::hit::UNBOUNDED_CLIP;
    if (parent && *parent < hit.clips.size() && hit.clips[*parent].screen_clip) {
      const Rect4& pc = *hit.clips[*parent].screen_clip;
      c = {pc[0] / s, pc[1] / s, pc[2] / s, pc[3] / s};
    }
    const Rect4 bc = parent ? meet(b, c) : b;
    const std::uint64_t mark = hit.targets.size();
    // 1. Hit targets: whatever has handlers, looks that follow the pointer, or takes presses,
    // focus or selection. A node shrinking under a press keeps its full-size target.
    bool targeted = false;
    const auto& look = n.visual.box();
    if (n.handlers || look.hover_color.a > 0 || look.press_color.a > 0 || core_.pointer_target(i)) {
      Rect4 p = b;
      const float press = n.handlers && n.handlers->press_scale ? v.tracks.number(walk::prop::PRESS_SCALE).value_or(1) : 1;
      if (std::fabs(press - 1) > UNIT_SCALE && press > 0) {
        const auto [ox, oy] = v.scale_origin;
        p = {ox + (b[0] - ox) / press, oy + (b[1] - oy) / press, ox + (b[2] - ox) / press, oy + (b[3] - oy) / press};
      }
      const Rect4 q = parent ? meet(p, c) : p;
      // A text that is not selectable takes the pointer only over its links.
      const bool by_links = !n.input && n.text && n.text->cold.present() && !n.text->cold->links.empty() &&
                            !core_.is_selectable(i);
      if (by_links) {
        for (const auto& [k, box] : core_.link_boxes(i, p)) {
          (void)k;
          const Rect4 l = meet(box, q);
          if (empty(l)) continue;
          hit.targets.push_back({n.id, l});
          hit.input_regions.push_back(core_.hit_screen_rect(n.id, l));
        }
      } else {
        hit.targets.push_back({n.id, q});
        if (!empty(q)) hit.input_regions.push_back(core_.hit_screen_rect(n.id, q));
      }
      targeted = true;
    }
    // 2. Gesture starts.
    const auto* rare = n.cold.present() ? &n.cold->rare : nullptr;
    const bool scrolls = (!core_.scroll.states.empty() && core_.scroll.states.contains(n.id)) ||
                         (rare && rare->scroll_mode);
    const bool gestures = n.handlers && n.handlers->gestures;
    if ((targeted || scrolls || gestures || (rare && (rare->anchor || rare->sticky))) && !empty(bc))
      hit.gesture_starts.push_back({n.id, bc});
    // 3. The element's help.
    if (rare && rare->help && !rare->help->empty() && !empty(bc)) {
      hit.help_targets.push_back({bc, n.id, mark, 0, 0});
      if (rare->default_help && !hit.default_help) hit.default_help = n.id;
    }
    // 4. Help of the text's own links, over their boxes.
    if (n.text && n.text->cold.present() && !empty(bc)) {
      const auto& links = n.text->cold->links;
      if (std::any_of(links.begin(), links.end(), [](const auto& l) { return l.help && !l.help->empty(); }))
        for (const auto& [k, box] : core_.link_boxes(i, b)) {
          if (k >= links.size() || !links[k].help || links[k].help->empty()) continue;
          const Rect4 r = parent ? meet(box, c) : box;
          if (!empty(r)) hit.help_targets.push_back({r, n.id, mark, 1, k});
        }
    }
    // 5. Dropped files.
    if (n.handlers && n.handlers->drop && !empty(bc)) hit.drop_zones.push_back({bc, n.id, mark});
  }

  // Step 15, the caret of a focused text input: hidden while its text still flies to its
  // place; a caret also places the frame's input-method rectangle.
  bool caret(const Visit& v, paint::content::ContentFrame& f) {
    const types::Node& n = *v.node;
    if (!n.input || !n.input->edit || !n.text || !n.text_layout || !core_.can_focus(v.index)) return false;
    const auto focused = walk::focused_path(core_);
    if (!focused || *focused != n.path) return false;
    for (const auto& fl : core_.motion.text_flights) {
      if (!n.named(fl.name)) continue;
      const bool far = std::fabs(fl.source[0] - fl.current[0]) > 2 || std::fabs(fl.source[1] - fl.current[1]) > 2;
      if (paint::content::caret_hidden_by_flight(core_.motion_clock, fl.start, fl.progress.sample(core_.motion_clock),
                                                 core_.reduced_motion, far))
        return false;
    }
    const auto& edit = *n.input->edit;
    const auto& spec = *n.text;
    const rivi_rodu::paragraphs::TextFlow flow = n.text_layout->flow();
    helpers::CaretInput in;
    in.flow = &flow;
    if (const auto* whole = n.text_layout->whole(); whole && *whole) in.layout_width = (*whole)->width();
    else if (const auto* p = n.text_layout->paragraphs()) in.layout_width = p->width;
    in.single_line = n.input->single_line;
    in.align = spec.align;
    in.rtl = flow.flow().is_rtl();
    in.padding_left = n.padding[0];
    in.padding_top = n.padding[1];
    in.padding_right = n.padding[2];
    const float s = core_.scale, z = v.ip.scale;
    if (in.single_line)
      if (const auto* whole = n.text_layout->whole(); whole && *whole) {
        const float room = (v.placed[2] - (n.padding[0] + n.padding[2]) * z * s) / std::max(z, 1e-4f);
        in.scroll = commit::text_layout::single_line_scroll(core_.paint.content.input_scroll, n.path, edit, true,
                                                            **whole, s, room);
      }
    in.text_length = spec.text.size();
    in.caret = commit::text_layout::caret_index(edit, in.text_length);
    in.upstream = edit.upstream;
    in.line_height = spec.style.line_height > 0 ? spec.style.line_height : 1.25f * spec.style.size;
    in.composition = edit.preedit_target();
    const Rect4 box = edges_of(v.placed);
    const auto c = helpers::input_caret(in, box, false, z, s);
    if (!c) return false;
    // Blinking restarts whenever the caret, the selection or the text changes.
    const auto [sel_a, sel_b] = edit.range();
    auto& moved = core_.paint.content.caret_move;
    const double now = core_.motion_clock;
    if (!moved || moved->path != n.path || moved->anchor != sel_a || moved->caret != sel_b ||
        moved->length != in.text_length)
      moved = paint::content::ContentState::CaretMove{n.path, sel_a, sel_b, in.text_length, now};
    const auto blink = paint::content::caret_blink(moved->since, now);
    f.caret_on = blink.on ? 1 : 0;
    if (sel_a == sel_b || edit.is_composing())
      if (!core_.painter_deadline || blink.next < *core_.painter_deadline) core_.painter_deadline = blink.next;
    f.caret = {c->x, c->top, c->width, c->height};
    core_.paint.content.ime = {true, c->input_rect};
    return true;
  }

  // Step 18, the node's content through content painting.
  void content(const Visit& v) {
    const types::Node& n = *v.node;
    const float s = core_.scale;
    paint::content::ContentFrame f;
    f.box = edges_of(v.placed);
    f.layout_box = {n.rect[0] * s, n.rect[1] * s, n.rect[2] * s, n.rect[3] * s};
    f.icon_size = {n.rect[2] - n.rect[0], n.rect[3] - n.rect[1]};
    f.parent_origin = {v.ip.origin[0] * s, v.ip.origin[1] * s};
    f.radii = v.radii;
    f.zoom = v.ip.scale;
    f.opacity = v.alpha;
    // The content moves to its group colour as its hover group is hovered.
    f.group_mix = v.ip.hover;
    f.clip = v.clip;
    f.fade = v.fades;
    f.band_top = std::max(v.clip[1], 0.0f);
    f.band_bottom = std::min(v.clip[3], core_.viewport[1] * s);
    if (v.fit.present) {
      f.placement = 1;
      f.width_scale = v.fit.scale * v.ip.scale;
      f.offset = {v.fit.x * v.ip.scale, v.fit.y * v.ip.scale};
    }
    caret(v, f);
    auto& cs = core_.paint.content;
    core_.paint_content(v.index, f, cs.selections, cs.marks, cs.glyphs);
  }

  struct TextFade {
    Rect4 clip;
    std::array<std::uint32_t, 4> fade;
  };
  // A text that overflows and fades when it does: its glyphs' clip and the fade at the end
  // of its line, merged into the node's fades.
  std::optional<TextFade> text_fade(const Visit& v) const {
    const types::Node& n = *v.node;
    if (!n.text || !n.text->fade_truncate || !n.text_layout) return std::nullopt;
    const auto tc = core_.text_clip(v.index, frame_box(v), v.clip, v.ip.scale);
    if (!tc || !tc->overflow) return std::nullopt;
    const Rect4& b = tc->box;
    float len = n.text->fade_width * v.ip.scale * core_.scale;
    len = std::clamp(std::min(len, std::max(b[2] - b[0], 0.0f)), 0.0f, 65504.0f);
    // The text's direction as the commit resolved it: the given one, else its content's.
    const bool rtl = n.text->rtl;
    Rect4 fades = v.fades, edges = v.fade_edges;
    soft_edges::inherit_fade(fades, edges, b, rtl ? Rect4{len, 0, 0, 0} : Rect4{0, 0, len, 0});
    return TextFade{tc->clip, render::instance::pack_fade(fades, edges, tc->clip)};
  }

  // Whether the node's text box stays clear of the rounded corners of the clip it lies in.
  bool glyphs_clear(const Visit& v) const {
    if (!v.node->text) return false;
    const Rect4 b = edges_of(v.placed);
    return inside(b, v.clip) && helpers::inside_rounded(b, corners_of(v.clip), v.rounded_radii);
  }

  // Step 18, after the content: fades, clip radii and spring ids of the node's instances.
  void finish(Visit& v) {
    auto& list = core_.instances;
    const auto fade = walk::fade_words(v.fades, v.fade_edges, v.clip);
    const auto text = v.first < list.size() ? text_fade(v) : std::nullopt;
    // Glyphs well inside the clip's corners need no corner test.
    const bool exempt = v.rounded && glyphs_clear(v);
    for (std::size_t k = v.first; k < list.size(); ++k) {
      const auto kind = list[k].kind();
      if (kind == render::instance::Kind::Layer || kind == render::instance::Kind::LayerEnd) continue;
      if (kind == render::instance::Kind::BackdropBlur) continue;
      const bool glyph = kind == render::instance::Kind::Glyph;
      if (glyph && text) {
        list[k].clip = text->clip;
        list[k].fade = text->fade;
      } else {
        list[k].fade = fade;
      }
      if (v.rounded && !(glyph && exempt))
        list[k].fade[3] = render::instance::pack_clip_radii(list[k].clip, v.rounded_radii);
    }
    if (v.rounded) {
      v.ip.in_rounded = true;
      v.ip.clip_radii = v.rounded_radii;
      for (std::size_t k = v.surfaces; k < core_.surfaces.size(); ++k)
        core_.surfaces[k].fade[3] = render::instance::pack_clip_radii(v.clip, v.rounded_radii);
    }
    if (v.effect_slot) {
      const std::size_t at = *v.effect_slot;
      list[at].fade = {};
      if (at > 0 && list[at - 1].kind() == render::instance::Kind::Layer) list[at - 1].fade = {};
    }
    if (core_.paint.gpu_springs) {
      auto& ids = core_.paint.spring_ids;
      if (ids.size() < list.size()) ids.resize(list.size(), v.ip.spring);
    }
  }

  // Step 10: an anchored element is drawn beside its anchor wherever that is drawn this frame.
  // Answers false when no anchor resolves: the element is then not drawn at all.
  bool anchored(Visit& v) {
    const types::Node& n = *v.node;
    const el::anchor::Anchor* a = anchor::anchor_of(n);
    if (!a) return true;
    auto& p = core_.paint;
    // Only nodes before the element count; one that is leaving yields to one that is not.
    std::optional<std::size_t> target;
    for (std::size_t j = 0; j < v.index; ++j) {
      if (!nodes_[j].key || *nodes_[j].key != a->key) continue;
      if (!target) target = j;
      if (!core_.subtree_exiting(j)) {
        target = j;
        break;
      }
    }
    std::optional<state::Placement> place;
    std::uint8_t scale_state = 0;
    if (target) {
      const float z = std::max(anchor::inherited_zoom(nodes_, v.index), 0.001f);
      const auto& d = p.drawn[*target];
      state::Placement at{{}, z};
      if (d.x != 0 || d.y != 0 || d.width != 0 || d.height != 0)
        at.anchor = {d.x, d.y, d.x + d.width, d.y + d.height};
      else if (z == 1)
        at.anchor = scroll::sticky::anchored_target(nodes_, core_.scroll.states, *target, core_.viewport[0],
                                                    core_.viewport[1]);
      else
        at.anchor = anchor::zoomed_rect(nodes_, *target, core_.scroll, nodes_[*target].rect, core_.viewport);
      if (const auto up = parent_of(*target)) scale_state = tables_.inherited[*up].scale_state;
      p.placements[n.id] = at;
      place = at;
    } else if (core_.subtree_exiting(v.index)) {
      if (const auto it = p.placements.find(n.id); it != p.placements.end()) place = it->second;
    }
    if (!place) {
      // Keys carry the app's text: quoted, so that they cannot forge a line of their own.
      if (p.reported.emplace(n.path, a->key).second)
        std::fputs(fmt::format("veda: anchored overlay {:?} could not resolve anchor {:?}; suppressed (never drawn at "
                               "origin)\n",
                               n.path, a->key)
                       .c_str(),
                   stderr);
      v.ip.hidden = true;
      v.ip.alpha_a = v.ip.alpha_l = 0;
      return false;
    }
    const auto& shown = v.shown->rect;
    const std::array<float, 4> box{n.rect[0], n.rect[1], n.rect[2] - n.rect[0], n.rect[3] - n.rect[1]};
    const std::array<float, 2> drawn_at{shown.x + v.ip.offset[0], shown.y + v.ip.offset[1]};
    const auto t = anchor::anchored_inh_at(*a, place->anchor, scale_state, box, drawn_at, place->zoom, core_.viewport);
    for (int k = 0; k < 2; ++k) {
      v.ip.offset[k] += t.offset[k];
      v.ip.origin[k] += t.offset[k];
    }
    v.ip.zoom = place->zoom;
    if (t.scale != 1) {
      v.anchor_zoom = t.scale;
      v.anchor_pivot = t.pivot;
    }
    return true;
  }

  static const el::sticky::Sticky* sticky_of(const types::Node& n) {
    if (!n.cold.present() || !n.cold->rare.sticky) return nullptr;
    const auto& s = *n.cold->rare.sticky;
    return s.edge == 255 ? nullptr : &s;
  }

  // The node's box as the walk will place it, before its own scale: shown, less its animated
  // offset, with the offsets handed down. Points: left, top, right, bottom.
  Rect4 shown_box(const types::Node& n, const dovu_diradi::scene::Presented& shown, const InheritedPaint& ip,
                  std::size_t i) const {
    Rect4 r{shown.rect.x + ip.offset[0], shown.rect.y + ip.offset[1], 0, 0};
    if (const auto moved = core_.scene.get_vec2(n.id, 2)) {
      r[0] -= moved->x;
      r[1] -= moved->y;
    }
    const float extent = tables_.row_extent[i];
    r[2] = r[0] + shown.rect.width;
    r[3] = r[1] + (extent >= 0 ? extent : shown.rect.height);
    return r;
  }

  // A node's sticky settings: the scroll tables' entry for its path, else its own.
  const el::sticky::Sticky* sticky_spec(const types::Node& n) const {
    if (const auto& list = core_.scroll.sticky; !list.empty())
      if (const auto* s = core_.scroll.sticky_by_path(n.path)) return s->edge == 255 ? nullptr : s;
    return sticky_of(n);
  }

  // Where a sticky child of `parent` may sit, points: the area's visible edges and the block's
  // limits. They come from this frame's drawn boxes of the area and the block, so they move as
  // those are drawn; the block bounds only when it is not the area itself.
  struct StickyEdges {
    float top = 0, bottom = 0, left = 0;
    float block_top = -std::numeric_limits<float>::infinity();
    float block_bottom = std::numeric_limits<float>::infinity();
    float block_right = std::numeric_limits<float>::infinity();
  };
  StickyEdges sticky_edges(std::size_t parent, const scroll::StickySpan& span) const {
    StickyEdges e;
    const auto& area = core_.paint.drawn[span.area];
    const auto& pad = nodes_[span.area].padding;
    e.top = area.y + pad[1];
    e.bottom = area.y + area.height - pad[3];
    e.left = area.x + pad[0];
    if (span.area != parent) {
      const auto& pn = nodes_[parent];
      const auto& pd = core_.paint.drawn[parent];
      e.block_top = pd.y + (span.lower - pn.rect[1]);
      e.block_bottom = pd.y + (span.upper - pn.rect[1]);
      e.block_right = pd.x + (span.frame.right - pn.rect[0]);
    }
    return e;
  }

  // How far a top-sticky box with top `t` and height `h` sticks: down to the area's edge, never
  // past the bottom of its block; 0 when unbounded.
  static float stuck_down(const StickyEdges& e, float inset, float t, float h) {
    const float amount = std::max(std::min(e.top + inset - t, e.block_bottom - (t + h)), 0.0f);
    return std::isfinite(amount) ? amount : 0.0f;
  }

  // Step 11: a sticky element is moved by how far it sticks inside its scroll area, never out
  // of the block that contains it.
  void stick(Visit& v) {
    const types::Node& n = *v.node;
    const auto* spec = sticky_spec(n);
    const auto parent = parent_of(v.index);
    if (!spec || !core_.paint.track_scroll_frames || !parent) return;
    const bool horizontal = spec->edge == 2;
    const scroll::StickySpan span = core_.sticky_frame_of(v.index, horizontal);
    if (!span.found || span.area >= v.index) return;
    InheritedPaint& ip = v.ip;
    const auto& area_node = nodes_[span.area];
    const StickyEdges edges = sticky_edges(*parent, span);
    const float top = edges.top;
    const Rect4 b = shown_box(n, *v.shown, ip, v.index);
    const float inset = spec->far_edge ? spec->inset - (b[3] - b[1]) : spec->inset;
    float amount = 0;
    if (spec->edge == 0) amount = stuck_down(edges, inset, b[1], b[3] - b[1]);
    else if (spec->edge == 1) amount = std::min(std::max(edges.bottom - inset - b[3], edges.block_top - b[1]), 0.0f);
    else amount = std::max(std::min(edges.left + inset - b[0], edges.block_right - b[2]), 0.0f);
    if (!std::isfinite(amount)) amount = 0;
    tables_.stuck[v.index] = amount;
    tables_.rows_written = true;
    // The next top-sticky sibling pushes a header out as it arrives under it.
    if (spec->edge == 0 && spec->pushed) {
      for (std::size_t j = tables_.ends[v.index]; j < nodes_.size() && is_ancestor(*parent, j); j = tables_.ends[j]) {
        const auto* next = sticky_spec(nodes_[j]);
        if (!next || next->edge != 0) continue;
        const auto* shown = core_.scene.presented_ref(nodes_[j].id);
        if (!shown) continue;
        const float next_top = shown_box(nodes_[j], *shown, ip, j)[1];
        const float extent = std::max(b[3] - b[1], 0.001f);
        const float f = (next_top - (top + inset)) / extent;
        v.push = std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 1.0f;
        break;
      }
    }
    const int axis = horizontal ? 0 : 1;
    ip.origin[axis] += amount;
    ip.offset[axis] += amount;
    // Stuck at the area's faded edge, it fades as the area's content does there.
    if (area_node.cold.present() && area_node.cold->rare.scroll_edges.fade_width > 0) {
      const std::size_t edge = spec->edge == 0 ? 1 : spec->edge == 1 ? 3 : 0;
      const auto [width, at] = core_.sticky_fade(*parent, span.area, edge, true);
      ip.fades[edge] = width;
      ip.fade_edges[edge] = at;
    }
  }

  // Step 19: a growing row shows its content only down to the extent it has grown to, with a
  // feather at that edge.
  void growth_clip(Visit& v) {
    const float g = tables_.growth[v.index];
    if (!(g >= 0)) return;
    InheritedPaint& ip = v.ip;
    const float extent = tables_.row_extent[v.index];
    const float bottom = v.placed[1] + (extent >= 0 ? extent * v.pixel_scale : v.placed[3]);
    ip.clip[3] = std::min(ip.clip[3], bottom);
    const float width = motion::growth_runs::growth_feather(g, v.pixel_scale, false);
    if (width > 0) {
      const Rect4 edges{ip.fade_edges[0], ip.fade_edges[1], ip.fade_edges[2], bottom};
      soft_edges::inherit_fade(ip.fades, ip.fade_edges, edges, {0, 0, 0, width});
    }
  }

  // Step 19: a scroll area draws its content at its offset on whole device pixels. A settling
  // glide that turns back by less than 1/64 px keeps the offset it drew, so that it does not
  // flip between two pixels as it comes to rest.
  void scroll_content(Visit& v) {
    const types::Node& n = *v.node;
    if (!n.cold.present() || !n.cold->rare.scroll_mode || *n.cold->rare.scroll_mode == 2) return;
    auto& states = core_.scroll.states;
    const auto it = states.find(n.id);
    if (it == states.end()) return;
    scroll::ScrollState& st = it->second;
    auto& d = st.drawn;
    const float s = std::max(core_.scale, 1e-3f);
    const auto pixels = [&](double raw) { return pixel_snap::round_away(static_cast<float>(raw * s)) / s; };
    const std::uint8_t axes = n.cold->rare.scroll_flags;  // 0 vertical, 1 horizontal, 2 both
    InheritedPaint& ip = v.ip;
    const double bottom = static_cast<double>(v.shown->rect.y) + v.shown->rect.height;
    const auto stuck = axes != 1 ? core_.stuck_offset(v.index, bottom) : std::nullopt;
    // Content fades out toward the edges it scrolls past.
    if (n.cold->rare.scroll_edges.fade_width > 0) {
      const auto f = core_.scroll.edge_fade(n, {0, 0, 0, 0}, edges_of(v.placed), stuck, s * ip.scale);
      soft_edges::inherit_fade(ip.fades, ip.fade_edges, f.edges, f.widths);
    }
    if (axes != 1) {
      const double p = stuck.value_or(st.offset_y);
      bool at_end = false;
      if (const auto content = core_.scroll_content(v.index))
        if (const auto lag = core_.stuck_lag(v.index, *content, bottom))
          at_end = std::fabs(p - (core_.scroll_overflow(v.index).first + *lag)) < 0.5;
      const float raw = static_cast<float>(p);
      float o = pixels(raw);
      const bool glide = st.mode.tag() == 3;
      bool held = false;
      if (glide && (d.mode == 2 || (d.mode == 1 && d.settling))) {
        // Where the glide comes to rest: a hold never keeps the area from it.
        const auto* g = std::get_if<scroll::ScrollMode::Glide>(&st.mode.v);
        const float rest = pixels(g && g->target ? *g->target : st.offset_y);
        const int sign = o > d.y ? 1 : o < d.y ? -1 : 0;
        held = o != rest && sign != 0 && sign == -d.direction && std::fabs(raw - d.raw_y) * s < 1.0f / 64;
      }
      if (held) {
        o = d.y;
      } else if (o != d.y || d.mode == 0) {
        d.direction = static_cast<std::int8_t>(d.mode == 0 ? 0 : o > d.y ? 1 : -1);
        d.settling = glide;
      }
      d.mode = held ? 2 : 1;
      d.y = o;
      d.raw_y = raw;
      d.at_end = at_end;
      ip.origin[1] -= o;
      ip.offset[1] -= o;
      v.content_shift[1] = -o;
    }
    if (axes != 0) {
      const double h = n.rtl ? -st.offset_x : st.offset_x;
      const float o = pixels(h);
      d.x = o;
      ip.origin[0] -= o;
      ip.offset[0] -= o;
      v.content_shift[0] = -o;
    }
  }

  // Step 19: a scaled node's children take its scale in their mapping; the shift keeps them
  // scaled about its pivot rather than about the window's origin. Below 0.0001 nothing of them
  // shows, and they are scaled as the parent's mapping is.
  void zoom_children(Visit& v, const InheritedPaint& parent_ip) {
    if (v.own_unit) return;
    const float o = v.own_scale;
    const auto& sh = parent_ip.shift;
    const auto& pivot = v.scale_origin;
    const bool about_pivot = o > 0.0001f;
    for (int k = 0; k < 2; ++k) v.ip.shift[k] = sh[k] * o + (about_pivot ? pivot[k] * (1 - o) : 0.0f);
  }

  // Step 19: the content a node holds under the top-sticky header it starts with is cut at
  // the header's bottom and fades in below it, instead of being drawn over the header. The
  // header itself is drawn under the clip the node had (see `visit`).
  void fade_below_headers(Visit& v) {
    if (!core_.paint.track_scroll_frames) return;
    const std::size_t i = v.index, h = i + 1;
    if (h >= nodes_.size() || nodes_[h].parent != i) return;
    const types::Node& header = nodes_[h];
    const auto* spec = sticky_spec(header);
    if (!spec || spec->edge != 0 || !spec->fade_below) return;
    const scroll::StickySpan span = core_.sticky_frame_of(h, false);
    if (!span.found || span.area > i) return;
    const auto& area = nodes_[span.area];
    if (!area.cold.present() || !(area.cold->rare.scroll_edges.fade_width > 0)) return;
    const auto* shown = core_.scene.presented_ref(header.id);
    if (!shown) return;
    InheritedPaint& ip = v.ip;
    const StickyEdges edges = sticky_edges(i, span);
    // The header as its own visit will place it, less its stuck amount d.
    const Rect4 b = shown_box(header, *shown, ip, h);
    const float row = tables_.row_offset[h];
    const float t = b[1] + row, hh = b[3] - b[1];
    const float inset = spec->far_edge ? spec->inset - hh : spec->inset;
    const float d = stuck_down(edges, inset, t, hh);
    if (!(d > 0)) return;
    const auto& box = core_.paint.drawn[i];
    if (box.y + box.height - (edges.top + inset) < hh) return;  // its block is leaving
    const scroll::edge::Settings ramp = scroll::edge::settings_of(area.cold->rare.scroll_edges).own;
    const float s = core_.scale;
    const float k = s * ip.scale;
    const scroll::edge::Ramp r = scroll::edge::edge_ramp(ramp, ramp.length * k, d, k);
    if (r.code == 0) return;
    // The stuck header's bottom, device pixels, mapped as the children are.
    const auto map_y = [&](float y) { return (y * ip.scale + ip.shift[1]) * s; };
    float e = map_y(t + d + hh);
    const bool moving = ip.scale_state != 0 || core_.scene.rest_at(v.slot).has_value() ||
                        core_.scene.get_vec2(header.id, 2).has_value();
    const bool scaled = std::fabs(ip.scale - 1) > UNIT_SCALE;
    if (!moving && !scaled && !ip.snap_off) {
      // At rest it lies on the pixel the header's own box is snapped to.
      const auto map_x = [&](float x) { return (x * ip.scale + ip.shift[0]) * s; };
      const pixel_snap::Edges stuck{q64(map_x(b[0])), q64(map_y(t + d)), q64(map_x(b[2])), q64(e)};
      const pixel_snap::Point origin{ip.origin[0] * s, (ip.origin[1] + row + d) * s};
      e = pixel_snap::snap(stuck, {}, origin, ip.snap.payload ? &*ip.snap.payload : nullptr).drawn[3];
    }
    core_.paint.fade_edges.push_back({i, ip.clip[1], ip.fades[1], ip.fade_edges[1]});
    ip.clip[1] = std::max(ip.clip[1], e);
    ip.fades[1] = r.code;
    ip.fade_edges[1] = e - scroll::edge::width_of(r.code) * r.shift;
  }

  // Visits the node at `i`; answers the next position (past its subtree when it was copied).
  std::size_t visit(std::size_t i) {
    const auto& k = core_.paint.keep;
    carrying_ = k.in_place && k.keepable[i] != 0;
    copied_ = false;
    const std::size_t next = visit_node(i);
    if (carrying_ && !copied_) {
      tables_.inherited[i] = carry_ip_;
      if (k.recording) core_.paint.keep.presented[i] = carry_shown_ ? *carry_shown_ : dovu_diradi::scene::Presented{};
    }
    carrying_ = false;
    return next;
  }

  std::size_t visit_node(std::size_t i) {
    const types::Node& n = nodes_[i];
    const auto parent = parent_of(i);
    keep_close(parent);
    keep_open(i);
    // 4. Scopes whose owner the node is not under end here.
    while (!core_.paint.scopes.empty() && !is_ancestor(core_.paint.scopes.back().owner, i)) close_top();
    // 5.
    walk::slide_reached(core_, i);
    // 7. Presence.
    const auto* shown = core_.scene.presented_near(n.id, slot_hint_);
    const std::uint32_t slot = slot_hint_ - 1;  // the hint moved past the node's slot
    keep_shown(i, shown);
    // 8. The inherited record, copied once into the node's own entry; the visit works on it.
    InheritedPaint& ip = carrying_ ? carry_ip_ : tables_.inherited[i];
    static const InheritedPaint root_record{};
    const InheritedPaint& parent_ip = parent ? tables_.inherited[*parent] : root_record;
    ip = parent_ip;
    if (!parent && core_.host.content_offset) ip.offset[1] -= *core_.host.content_offset;
    // A header whose parent fades content below it is drawn under the parent's own top edge.
    if (const auto& cut = core_.paint.fade_edges; parent && *parent + 1 == i && !cut.empty()) {
      const auto f = std::find_if(cut.rbegin(), cut.rend(), [&](const auto& e) { return e.node == *parent; });
      if (f != cut.rend()) {
        ip.clip[1] = f->clip_top;
        ip.fades[1] = f->fade;
        ip.fade_edges[1] = f->fade_edge;
      }
    }
    if (carrying_) carry_shown_ = shown;
    else if (core_.paint.keep.recording) core_.paint.keep.presented[i] = shown ? *shown : dovu_diradi::scene::Presented{};
    if (!shown || ip.hidden) {
      write_record(i, nullptr);
      core_.hit.clips[i] = {};
      keep_painted(i, false);
      return i + 1;
    }
    Visit v(ip);
    v.index = i;
    v.slot = slot;
    v.node = &n;
    v.shown = shown;
    v.srgb = core_.paint.encode != 0;
    // Most nodes have no track at all, which the scene knows without the store's map.
    if (core_.scene.bare_at(slot)) {
      v.tracks.store = &core_.scene.store();
      v.tracks.present = 0;
    } else {
      v.tracks.gather(core_.scene.store(), n.id);
    }
    // 9. The first child takes the factor its parent left for it.
    if (parent && *parent + 1 == i && ip.pending < 1) {
      ip.alpha_a *= ip.pending;
      ip.alpha_l *= ip.pending;
    }
    ip.pending = 1;
    // An element that fades in as its parent sticks; without sticking tracked it just shows.
    if (const auto* spec = n.cold.present() && n.cold->rare.sticky ? &*n.cold->rare.sticky : nullptr;
        spec && spec->fade_in > 0 && parent && core_.paint.track_scroll_frames) {
      const float f = std::clamp(std::fabs(tables_.stuck[*parent]) / spec->fade_in, 0.0f, 1.0f);
      ip.alpha_a *= f;
      ip.alpha_l *= f;
    }
    v.inherited_hover = ip.hover;
    ip.origin[1] += tables_.row_offset[i];
    ip.offset[1] += tables_.row_offset[i];
    // 10.
    if (!anchored(v)) {
      write_record(i, nullptr);
      tables_.flags[i] = 0;
      core_.hit.clips[i] = {};
      keep_painted(i, false);
      return i + 1;
    }
    // 11.
    stick(v);
    if (const auto& landing = core_.motion.landing; !landing.empty())
      v.flying = std::any_of(landing.begin(), landing.end(), [&](const auto& l) { return l.first == n.id; });
    // 13. A flying node starts afresh: clipped only where the screen clips it, at its own
    // zoom, without what its old ancestors handed down.
    if (v.flying) {
      const input::hit::NodeClip* up = parent ? &core_.hit.clips[*parent] : nullptr;
      ip.clip = up && up->turn == 0 && up->screen_clip ? *up->screen_clip : UNBOUNDED;
      ip.fades = {};
      ip.fade_edges = UNBOUNDED;
      ip.rounded = false;
      ip.alpha_a = ip.alpha_l = 1;
      ip.scale = 1;  // its own scale brings its zoom in
      ip.shift = {};
      ip.scale_state = 0;
      ip.blur = ip.blur_reach = 0;
      ip.snap.layer = 0;
      ip.parent_motion = 0;
      ip.turn = 0;
    }
    // 12. A subtree that is as it was is copied from last frame.
    if (keep_copy(i, ip)) return tables_.ends[i];
    // 14.
    opacity_and_scale(v);
    // 15.
    const Rect4 radii_pt = corner_radii(n);
    v.continuous = radii_pt[0] < 0 || radii_pt[1] < 0 || radii_pt[2] < 0 || radii_pt[3] < 0;
    place(v, parent_ip);
    if (walk::hover_group(n)) ip.hover_box = v.box_pt;
    for (int k = 0; k < 4; ++k) v.radii[k] = (v.continuous ? -1.0f : 1.0f) * std::fabs(radii_pt[k]) * v.pixel_scale;
    const auto* vc = cold_of(n);
    if (vc && vc->effect_tag != 0) ip.effect_tag = vc->effect_tag;
    const auto& scroll_states = core_.scroll.states;
    clips(v, !scroll_states.empty() && scroll_states.contains(n.id));
    backdrop(v);
    own_layer(v);
    hit_clip(v, parent);
    v.drawn = v.opacity > NOTHING_OPACITY && v.alpha > NOTHING_OPACITY && !ip.suppressed && v.visible;
    v.first = core_.instances.size();
    v.surfaces = core_.surfaces.size();
    if (v.drawn && vc && vc->video && !core_.paint.scopes.empty()) cover_surface(v);
    if (v.drawn) {
      tables_.flags[i] |= build::node_flag::DRAWN;
      // 16. Box, then the effect slot.
      walk::paint_box(core_, v);
      effect(v);
      // 17. Rings.
      walk::paint_ring(core_, v);
      // 18. Content, then the finishing of every own instance.
      content(v);
    } else if (vc && vc->video) {
      // Frames that reach a hidden video still change the frame's signature.
      core_.paint.frame_video_signature = veda_media::video::fold_unpulled(core_.paint.frame_video_signature, *vc->video);
    }
    finish(v);
    hit_lists(v, parent);
    if (v.backdrop) ++core_.paint.backdrop_blurs;
    // 19.
    growth_clip(v);
    scroll_content(v);
    zoom_children(v, parent_ip);
    fade_below_headers(v);
    // 20. The record for the children.
    ip.alpha_a = v.opacity;
    ip.alpha_l = v.own_layer ? 1.0f : v.alpha;
    ip.pending = v.push;
    ip.alpha_b = v.push * v.hover_full;
    write_record(i, &v);
    walk::slide_opens(core_, v, parent_ip);
    // 22. Whether this paint may be copied next frame.
    const bool moves = !v.own_unit || core_.scene.rest_at(v.slot).has_value();
    keep_painted(i, !v.flying && !v.fit.present && !ip.in_cached && !ip.suppressed && ip.snap.layer == 0 && !moves);
    return i + 1;
  }
};

}  // namespace

}  // namespace veda::runtime::paint

namespace veda::runtime {

namespace {

constexpr std::uint64_t BAND_SWEEP_FRAMES = 64;

// Subtree ends (over `t.ends`, zeroed), for the scope closing of the walk, every node's id, and
// in the same pass whether any node caches a layer, stacks or sticks.
void scan_tree(const std::vector<types::Node>& nodes, paint::build::FrameTables& t, std::vector<NodeId>& ids) {
  const std::size_t count = nodes.size();
  t.any_cache_layer = t.any_sticky = t.any_stacked = false;
  ids.resize(count);
  for (std::size_t i = count; i-- > 0;) {
    const auto& n = nodes[i];
    ids[i] = n.id;
    auto& end = t.ends[i];
    end = std::max(end, i + 1);
    if (const auto parent = n.parent; parent && *parent < i) t.ends[*parent] = std::max(t.ends[*parent], end);
    if (n.visual.cold.present() && n.visual.cold->cache_layer) t.any_cache_layer = true;
    if (n.visual.cold.present() && (n.visual.cold->z != 0 || n.visual.cold->raise)) t.any_stacked = true;
    if (n.cold.present() && n.cold->rare.sticky) t.any_sticky = true;
  }
}

}  // namespace

bool RuntimeCore::build(driver::AppDriver& app) {
  auto& p = paint;
  const auto& nodes = tree.nodes;
  const std::size_t count = nodes.size();
  // Frame setup: last frame's list becomes the spare, the current one is refilled in place.
  std::swap(instances, p.previous);
  instances.clear();
  instances.reserve(p.previous.size());
  // The band glyph cache is keyed by node and layout ids that a new page never reuses: what
  // no paint drew for 64 frames goes, looked over every 64th frame as the grid rows are.
  if ((p.frame++ & 63) == 63)
    std::erase_if(p.content.bands, [&](const auto& kv) { return p.frame - kv.second.frame >= BAND_SWEEP_FRAMES; });
  p.list_taken = nullptr;
  const std::size_t list_before = p.previous.size();
  if (text) {
    std::uint32_t pinned = 0;
    for (const auto& flight : motion.text_flights)
      for (const auto& inst : flight.glyphs)
        if (inst.kind() == render::instance::Kind::Glyph)
          pinned |= 1u << std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(inst.params[2], 0.0f)), 31);
    text->begin_frame_pinned(pinned);
  }
  // Last frame's lists and tables become paint keep's copy source.
  auto& k = p.keep;
  k.cycles.begin(commit.commits);
  std::swap(p.spring_ids, k.spring_ids);
  std::swap(k.touches, k.last_touches);
  std::swap(p.tables.inherited, k.last.inherited);
  std::swap(p.tables.scale, k.last.scale);
  std::swap(p.tables.flags, k.last.flags);
  std::swap(p.tables.visible, k.last.visible);
  std::swap(p.drawn, k.last.drawn);
  std::swap(hit.clips, k.last.clips);
  std::swap(p.records, p.last_records);
  std::swap(k.presented, k.last.presented);
  p.spring_ids.clear();
  surfaces.clear();
  materials.clear();
  p.frame_video_signature = 0;
  p.video_wants_frame = false;
  p.stale = false;
  p.recording.reset();
  p.elided = 0;
  p.cached_layer_count = 0;
  p.loop_frames = false;
  p.scale_changed_lately = false;
  p.backdrop_blurs = 0;
  p.wake_set = false;
  p.step_period.reset();
  paint::walk::slides_begin(p);
  p.turns.clear();
  p.fade_edges.clear();
  hit.turns.clear();
  hit.clips.resize(count);  // every visit writes its node's entry
  hit.targets.clear();
  hit.gesture_starts.clear();
  hit.input_regions.clear();
  hit.help_targets.clear();
  hit.default_help.reset();
  hit.drop_zones.clear();
  p.content.ime = {};
  p.content.selections.clear();
  for (const auto& [node, start, end] : selection_ranges())
    p.content.selections.push_back({node, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)});
  p.content.glyphs = 0;
  p.content.zooming = false;
  p.content.icon_slots.clear();
  // A removed element's icons start again should it come back; an exiting one keeps them.
  std::erase_if(p.content.icon_clocks, [&](const auto& clock) { return !tree.index.get(clock.first.first); });
  p.content.icon_live = p.content.icon_frames = p.content.icon_owed = false;
  p.content.image_frames = false;
  p.content.icon_deadline.reset();
  const types::TreeStamp stamp = tree_stamp();
  // A commit that kept the tree's shape leaves the subtree ends as they were: only the listed
  // nodes' ids are taken again, and the tally answers the rest of the pass.
  const auto& changed = commit.changed;
  const auto& facts = tree_facts;
  const bool ends_follow = !(p.tables.ends_for == stamp) && changed.same_shape &&
                           p.tables.ends_for.commits == changed.from_commits &&
                           p.tables.ends_for.generation == changed.from_generation &&
                           p.tables.ends_for.size == count && p.tables.ends.size() == count &&
                           p.painted_ids.size() == count && changed.to_commits == commit.commits &&
                           changed.to_generation == tree.generation && facts.tally_commits == commit.commits &&
                           facts.tally_generation == tree.generation && facts.tally_size == count &&
                           std::all_of(changed.nodes.begin(), changed.nodes.end(),
                                       [&](std::uint32_t i) { return i < count; });
  if (ends_follow) {
    auto& t = p.tables;
    for (const std::uint32_t i : changed.nodes) p.painted_ids[i] = nodes[i].id;
    t.any_cache_layer = commit::prune::tallied(facts, commit::prune::share::CACHE_LAYER);
    t.any_stacked = commit::prune::tallied(facts, commit::prune::share::STACKED);
    t.any_sticky = commit::prune::tallied(facts, commit::prune::share::STICKY_ANY);
    t.ends_for = stamp;
  }
  const bool same_tree = p.tables.reset_kept(count, stamp);
#ifndef NDEBUG
  if (ends_follow) {
    paint::build::FrameTables whole;
    whole.ends.assign(count, 0);
    std::vector<NodeId> ids;
    scan_tree(nodes, whole, ids);
    const auto& t = p.tables;
    if (ids != p.painted_ids) base::panic("paint: a node the changed list missed has another id");
    if (whole.ends != t.ends || whole.any_cache_layer != t.any_cache_layer || whole.any_stacked != t.any_stacked ||
        whole.any_sticky != t.any_sticky)
      base::panic("paint: the subtree ends a kept shape carried differ from the tree's");
  }
#endif
  p.records.resize(count);
  p.drawn.resize(count);
  k.presented.resize(count);
  // The subtree ends, ids and flags stand while the node list does.
  if (!same_tree) {
    scan_tree(nodes, p.tables, p.painted_ids);
    p.tables.ends_for = stamp;
  }
  p.cache_layers = p.tables.any_cache_layer;
  p.track_scroll_frames = p.tables.any_sticky;
  // Preparation: cached-layer liveness, the window ring, then the glides' frame.
  if (!scroll.sticky.empty()) p.track_scroll_frames = true;
  paint::walk::cache_liveness(*this);
  // Without a stacking key, a sticky element, a raise or a landing flight the walk keeps tree
  // order.
  if (p.tables.any_stacked || p.tables.any_sticky || !motion.landing.empty()) {
    p.update_layer_paint_order(tree, motion.landing, {});
  } else {
    p.order.clear();
    p.anchor_raised.clear();
  }
  paint::walk::row_motion(*this);
  paint::walk::decide_window_ring(*this);
  paint::walk::keep_begin(*this);
  p.glides.begin_frame({viewport[0] * scale, viewport[1] * scale}, clock);

  paint::Walker(*this).run();
  paint::walk::end_loop_record(*this);
  // The hit lists as the walk left them, for the next frame's copies: what reads them after
  // the paint may rewrite them.
  if (k.recording) {
    // The walk only appends to the lists: one that began as a whole copy of its source and
    // kept that length is the source as it stands.
    const bool whole = std::exchange(k.lists_whole, false);
    if (!whole || hit.targets.size() != k.targets.size()) k.targets.assign(hit.targets.begin(), hit.targets.end());
    if (!whole || hit.gesture_starts.size() != k.gestures.size())
      k.gestures.assign(hit.gesture_starts.begin(), hit.gesture_starts.end());
    if (!whole || hit.input_regions.size() != k.regions.size())
      k.regions.assign(hit.input_regions.begin(), hit.input_regions.end());
    k.help.assign(hit.help_targets.begin(), hit.help_targets.end());
    k.drops.assign(hit.drop_zones.begin(), hit.drop_zones.end());
  }

  // After the walk.
  // 1. Remembered placements of nodes that left the tree go.
  if (!p.placements.empty())
    std::erase_if(p.placements, [&](const auto& e) { return !tree.index.get(e.first).has_value(); });
  // 6. Every scope still open is closed (the walker did).
  // 7. Hover against the new hit lists.
  const std::size_t queued = frame.actions.size();
  const auto& at = pointer.pointer;
  const bool over = at && (*at)[0] >= 0 && (*at)[1] >= 0 && (*at)[0] < viewport[0] && (*at)[1] < viewport[1];
  std::uint8_t hold = 2;
  if (over) hold = refresh_hover((*at)[0], (*at)[1]) ? 1 : 0;
  // 8. The tooltip, over everything the walk drew.
  paint_help(hold);
  // The list as this paint leaves it: the tip only follows what the records describe.
  k.walked_data = instances.data();
  k.walked_size = instances.size();
  // The list is the last one as it stood only when the walk took it back and nothing followed.
  if (p.list_taken == instances.data() && instances.size() == list_before) {
    p.list_kept = p.frame;
  } else {
    ++p.list_generation;
    p.list_kept = 0;
  }
  // 9. The painted flag.
  p.scopes.clear();
  p.painted = true;
  // 10. Rows mounted with an enter motion that no one can see enter at once.
  std::vector<NodeId> unseen;
  for (auto& [list_path, list] : commit.virtual_lists) {
    if (list.mounted_keys.empty()) continue;
    for (const auto& key : list.mounted_keys) {
      const auto at = tree.index_of_path(commit::path::node_path(list_path, key, 0));
      if (!at || *at >= p.drawn.size() || !p.records[*at].drawn) continue;
      const auto& d = p.drawn[*at];
      const auto parent = nodes[*at].parent;
      std::array<float, 4> clip =
          parent && *parent < count ? p.tables.inherited[*parent].clip : render::instance::UNBOUNDED;
      for (float& c : clip) c /= scale;
      const bool across = std::min({d.x + d.width, clip[2], viewport[0]}) > std::max({d.x, clip[0], 0.0f});
      const bool down = std::min({d.y + d.height, clip[3], viewport[1]}) > std::max({d.y, clip[1], 0.0f});
      if (!(across && down)) unseen.push_back(nodes[*at].id);
    }
    list.mounted_keys.clear();
  }
  for (const NodeId id : unseen) scene.enter_now(id);
  // 11. Painted ids, unless the pass over the nodes above wrote them.
  if (p.painted_ids.size() != count) {
    p.painted_ids.clear();
    for (const auto& n : nodes) p.painted_ids.push_back(n.id);
  }
  // 12. Video: a new frame of a shown video makes the window stale.
  if (p.frame_video_signature != p.video_signature) {
    p.video_signature = p.frame_video_signature;
    p.stale = true;
    p.video_wants_frame = true;
  }
  // 13. Every instance has a spring id while GPU springs are in use.
  if (p.gpu_springs && p.spring_ids.size() < instances.size()) p.spring_ids.resize(instances.size(), 0);
  // 14. The cached-layer count was kept as the layers closed.
  if (!nodes.empty() && tree.rows_drawn == 0) tree.rows_drawn = 1;
  // 15. Interaction.
  const bool interaction = (over || keyboard.focus.keyboard_visible) && update_interaction(hold);
  // 18. More frames are wanted when hover or interaction queued actions; the host's or the
  // fixture's after-paint step may want one too.
  const bool wanted = frame.actions.size() > queued || interaction;
  const bool painter_wants = painter ? painter(*this, app) : false;
  return wanted || painter_wants;
}

}  // namespace veda::runtime
