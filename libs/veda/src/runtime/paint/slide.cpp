// Slides: recorded by the paint walk, verified, posed and applied by loop frames.
#include "slide_walk.hpp"
#include "walk.hpp"

#include <veda/runtime/paint/soft_edges.hpp>
#include <veda/runtime/paint/state.hpp>
#include <veda/render/system_material/materials.hpp>
#include <base/panic.hpp>
#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/store.hpp>
#include <fmt/format.h>
#include <veda_media/native_surface.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>
#include <variant>

namespace veda::runtime::paint::keep::slide {

namespace {

using render::instance::Instance;
using render::instance::Kind;

constexpr float TOLERANCE = 2;  // device pixels a piece or the span may be off by

float quantise(float x) { return std::round(x * 64) / 64; }

Rect4 meet(const Rect4& a, const Rect4& b) {
  return {std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])};
}

// Whether `r` touches `clip` grown by `margin`, edges included, as the walk culls.
bool touches(const Rect4& r, const Rect4& clip, float margin) {
  return r[0] <= clip[2] + margin && r[1] <= clip[3] + margin && r[2] >= clip[0] - margin &&
         r[3] >= clip[1] - margin;
}

// The walk's fade words: none at all without a fade.
std::array<std::uint32_t, 4> words(const Rect4& fades, const Rect4& edges, const Rect4& clip) {
  std::uint32_t bits = 0;
  for (const float f : fades) bits |= std::bit_cast<std::uint32_t>(f);
  if (bits == 0) return {};
  return render::instance::pack_fade(fades, edges, clip);
}

// Whether the instances `s` was recorded with carry its pose at the recorded offset.
bool verifies(const Slide& s, std::span<const Instance> previous) {
  if (s.first > s.end || s.end > previous.size()) return false;
  const auto at = pose(s, s.recorded);
  if (!at) return false;
  std::size_t glyphs = 0;
  for (std::size_t k = s.first; k < s.end; ++k) {
    const Instance& inst = previous[k];
    const auto kind = inst.kind();
    if (kind == Kind::Layer || kind == Kind::LayerEnd) return false;
    if (inst.clip != at->clip || inst.fade != at->fade) return false;
    if (kind == Kind::Glyph) ++glyphs;
  }
  const auto drawn = static_cast<std::size_t>(
      std::count_if(s.glyphs.begin(), s.glyphs.end(), [](const Piece& g) { return g.drawn; }));
  return glyphs == drawn;
}

}  // namespace

std::optional<Pose> pose(const Slide& s, Offset driver) {
  const Window& w = s.window;
  const int a = w.axis & 1, b = a ^ 1;
  const float p = w.offset_scale * (driver[a] - w.base_offset);
  const float lo = p + w.span_start;
  float hi = p + w.span_end;
  // A span a hair longer or shorter than it was painted keeps its length.
  if (w.device_scale * std::fabs((hi - lo) - w.span_length) < 1.0f / 32) hi = lo + w.span_length;
  if (!(w.window[2] > w.window[0]) || !(w.window[3] > w.window[1])) return std::nullopt;
  Rect4 span = w.span;
  span[a] = quantise(lo * w.device_scale);
  span[a + 2] = quantise(hi * w.device_scale);
  const Rect4 reach = meet(w.window, w.content);
  for (const int k : {a, b})
    if (!(span[k] <= reach[k + 2] + TOLERANCE && span[k + 2] >= reach[k] - TOLERANCE)) return std::nullopt;
  Pose out;
  out.clip = meet(w.window, span);
  Rect4 fades = w.window_fades, edges = w.window_edges, span_edges = w.span_edges;
  span_edges[a] += span[a] - w.span[a];
  span_edges[a + 2] += span[a + 2] - w.span[a + 2];
  soft_edges::inherit_fade(fades, edges, span_edges, w.span_fades);
  out.fade = words(fades, edges, out.clip);
  // The window must not reach a piece it did not show, nor leave one it showed.
  const bool open = out.clip[2] > out.clip[0] && out.clip[3] > out.clip[1];
  for (const Piece& n : s.nodes)
    if ((open && touches(n.rect, out.clip, TOLERANCE)) != n.visible) return std::nullopt;
  for (const Piece& g : s.glyphs)
    if (touches(g.rect, out.clip, 0) != g.visible) return std::nullopt;
  return out;
}

const char* poses(std::span<Slide> slides, std::span<const Instance> previous, const Offsets& offsets,
                  std::vector<Pose>& out) {
  out.clear();
  for (Slide& s : slides) {
    if (s.state == Slide::UNVERIFIED) s.state = verifies(s, previous) ? Slide::VERIFIED : Slide::UNUSABLE;
    if (s.state != Slide::VERIFIED) return "a slide drew otherwise";
    const auto driver = offsets.at(s.slide_node);
    const auto content = offsets.at(s.content_node);
    if (!driver || !content) return "a slide stopped";
    for (int k = 0; k < 2; ++k)
      if (std::fabs((*content)[k] + (*driver)[k] - s.expected[k]) > 0.001f) return "a slide's content moves";
    const auto at = pose(s, *driver);
    if (!at) return "a slide shows or hides something";
    out.push_back(*at);
  }
  return nullptr;
}

void apply(std::span<const Slide> slides, std::span<const Pose> poses, std::span<Instance> instances,
           std::vector<std::uint32_t>& touched) {
  const std::size_t n = std::min(slides.size(), poses.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Slide& s = slides[i];
    if (s.first > s.end || s.end > instances.size())
      base::panic(fmt::format("slide {} covers instances [{}, {}) of {}", i, s.first, s.end, instances.size()));
    for (std::size_t k = s.first; k < s.end; ++k) {
      instances[k].clip = poses[i].clip;
      instances[k].fade = poses[i].fade;
      touched.push_back(static_cast<std::uint32_t>(k));
    }
  }
}

}  // namespace veda::runtime::paint::keep::slide

namespace veda::runtime::paint::state {

namespace {

using LoopTracks = std::unordered_map<NodeId, dovu_diradi::looping::LoopTrack, NodeHash>;

// A node's loop offset, points: its loop track at the node's clock moved on by `dt` of motion
// time, as a share of its laid-out size. None without a track or an offset.
std::optional<keep::slide::Offset> slide_loop_offset(const types::Node& n, const LoopTracks& loops,
                                                     const dovu_diradi::store::AnimationStore& store, bool reduced,
                                                     double dt) {
  const auto it = loops.find(n.id);
  if (it == loops.end()) return std::nullopt;
  const double t = store.node_time(n.id) + dt * static_cast<double>(store.node_time_scale(n.id));
  const auto f = it->second.offset(reduced, t);
  if (!f) return std::nullopt;
  return keep::slide::Offset{f->x * n.local[2], f->y * n.local[3]};
}

class LoopOffsets final : public keep::slide::Offsets {
 public:
  LoopOffsets(std::span<const types::Node> nodes, const LoopTracks& loops,
              const dovu_diradi::store::AnimationStore& store, bool reduced, double dt)
      : nodes_(nodes), loops_(loops), store_(store), reduced_(reduced), dt_(dt) {}
  std::optional<keep::slide::Offset> at(std::size_t node) const override {
    if (node >= nodes_.size()) return std::nullopt;
    return slide_loop_offset(nodes_[node], loops_, store_, reduced_, dt_);
  }

 private:
  std::span<const types::Node> nodes_;
  const LoopTracks& loops_;
  const dovu_diradi::store::AnimationStore& store_;
  bool reduced_;
  double dt_;
};

}  // namespace

void PaintState::slide_node_opens(std::size_t node, std::size_t instances, float scale) {
  slide_walk.node = node;
  slide_walk.count = instances;
  slide_walk.scale = scale;
  if (!slide_walk.open) return;
  keep::slide::Slide& s = slides.at(*slide_walk.open);
  if (node >= s.slide_node && node < s.range_end) return;
  // The first node outside: the range ends, and its nodes are as the walk left them.
  slide_walk.open.reset();
  s.end = instances;
  s.nodes.clear();
  keep::slide::Rect4 bounds{};
  for (std::size_t j = s.slide_node + 1; j < s.range_end; ++j) {
    const auto& d = drawn.at(j);
    const keep::slide::Rect4 r{d.x * scale, d.y * scale, (d.x + d.width) * scale, (d.y + d.height) * scale};
    s.nodes.push_back({r, tables.visible.at(j) != 0, false});
    bounds = s.nodes.size() == 1 ? r
                                 : keep::slide::Rect4{std::min(bounds[0], r[0]), std::min(bounds[1], r[1]),
                                                      std::max(bounds[2], r[2]), std::max(bounds[3], r[3])};
  }
  s.window.content = bounds;
}

std::optional<keep::slide::Pose> PaintState::slide_pose(const keep::slide::Slide& slide,
                                                        keep::slide::Offset driver) const {
  return keep::slide::pose(slide, driver);
}

const char* PaintState::slide_poses(std::span<const types::Node> nodes, const LoopTracks& loops,
                                    const dovu_diradi::store::AnimationStore& store, bool reduced_motion,
                                    std::span<const render::instance::Instance> previous, double from, double to,
                                    std::vector<keep::slide::Pose>& poses) {
  const LoopOffsets offsets(nodes, loops, store, reduced_motion, to - from);
  return keep::slide::poses(slides, previous, offsets, poses);
}

void PaintState::apply_slides(std::span<const keep::slide::Pose> poses,
                              std::vector<render::instance::Instance>& instances,
                              std::vector<std::uint32_t>& touched) {
  const std::size_t before = touched.size();
  keep::slide::apply(slides, poses, instances, touched);
  if (touched.size() != before && instances.data() == keep.walked_data) keep.walked_data = nullptr;
}

}  // namespace veda::runtime::paint::state

namespace veda::runtime::paint::walk {

void slides_begin(state::PaintState& p) {
  for (auto& s : p.slides) p.slide_walk.spare.push_back(std::move(s));
  p.slides.clear();
  p.slide_walk.open.reset();
}

void slide_reached(RuntimeCore& core, std::size_t node) {
  auto& p = core.paint;
  const auto open = p.slide_walk.open;
  p.slide_node_opens(node, core.instances.size(), core.scale);
  if (open && !p.slide_walk.open &&
      (core.surfaces.size() != p.slide_walk.surfaces || core.materials.size() != p.slide_walk.materials))
    p.slides.at(*open).state = keep::slide::Slide::UNUSABLE;
}

void slide_close(RuntimeCore& core) {
  // No node index lies in a slide's range past the last node.
  if (const auto open = core.paint.slide_walk.open) slide_reached(core, core.paint.slides.at(*open).range_end);
}

keep::slide::Piece* slide_glyph(state::PaintState& p, const keep::slide::Rect4& rect, bool visible) {
  if (!p.slide_walk.open) return nullptr;
  auto& glyphs = p.slides.at(*p.slide_walk.open).glyphs;
  glyphs.push_back({rect, visible, false});
  return &glyphs.back();
}

namespace {

// A loop that moves its node along x alone; slides move along x only, since text paints the
// lines of the clip's vertical band and leaves no record of the lines beyond it.
bool slides_along_x(const dovu_diradi::looping::LoopSpec& spec) {
  namespace lp = dovu_diradi::looping;
  if (const auto* s = std::get_if<lp::Slide>(&spec.kind.v)) return s->from.y == 0 && s->to.y == 0 && s->from.x != s->to.x;
  if (const auto* s = std::get_if<lp::Sway>(&spec.kind.v)) return s->from.y == 0 && s->to.y == 0 && s->from.x != s->to.x;
  return false;
}

bool moves(const dovu_diradi::looping::LoopSpec& spec) {
  const auto t = spec.kind.tag();
  return t == 0 || t == 5;
}

bool near(const keep::slide::Offset& a, const keep::slide::Offset& b) {
  return std::fabs(a[0] - b[0]) <= 0.001f && std::fabs(a[1] - b[1]) <= 0.001f;
}

}  // namespace

// A node drives a slide when its loop only moves a plain clip over its one child, whose own
// loop holds the content in place: the node clips its child, paints nothing itself and is drawn
// off the pixel grid, the walk is in tree order, and nothing else moves, turns, scales or
// layers the two.
void slide_opens(RuntimeCore& core, const Visit& v, const build::InheritedPaint& parent) {
  auto& p = core.paint;
  const auto& nodes = core.tree.nodes;
  const std::size_t i = v.index;
  if (p.slide_walk.open || !v.loop || core.reduced_motion || p.order.size() == nodes.size()) return;
  if (p.slide_walk.node != i || core.instances.size() != p.slide_walk.count) return;
  if (!slides_along_x(v.loop->spec) || !v.loop->active(v.loop_time)) return;
  const types::Node& n = *v.node;
  const build::InheritedPaint& ip = v.ip;
  if ((p.tables.flags.at(i) & build::node_flag::CLIPS) == 0 || core.scroll.states.contains(n.id)) return;
  if (v.flying || v.turned || v.own_layer || !v.own_unit || ip.turn != 0 || ip.in_cached || ip.suppressed ||
      ip.rounded || ip.hidden)
    return;
  if (n.cold.present() && n.cold->rare.sticky) return;
  // Off the pixel grid, as posing places it: a window the walk snaps to whole pixels would
  // replay up to a pixel away from where an ordinary frame draws it.
  const auto* vc = n.visual.cold.present() ? &*n.visual.cold : nullptr;
  if ((vc && vc->raise) || !(parent.snap_off || (vc && vc->unsnapped))) return;
  // One child, itself moved by a loop.
  const std::size_t c = i + 1;
  if (c >= nodes.size() || nodes[c].parent != i || p.tables.ends.at(c) != p.tables.ends.at(i)) return;
  const auto child_loop = core.motion.loops.find(nodes[c].id);
  if (child_loop == core.motion.loops.end() || !moves(child_loop->second.spec)) return;
  const auto& store = core.scene.store();
  const auto driver = state::slide_loop_offset(n, core.motion.loops, store, false, 0);
  const auto content = state::slide_loop_offset(nodes[c], core.motion.loops, store, false, 0);
  if (!driver || !content) return;
  // The loops alone place the two.
  const auto placed = [&](const types::Node& m) {
    const auto o = store.get<dovu_diradi::value::Vec2>(m.id, dovu_diradi::scene::prop::OFFSET);
    return o ? keep::slide::Offset{o->x, o->y} : keep::slide::Offset{};
  };
  if (!near(placed(n), *driver) || !near(placed(nodes[c]), *content)) return;
  // The span: the node's box, narrowed by its mask, whose feathers move with it.
  const float s = core.scale;
  const Rect4 box{v.placed[0], v.placed[1], v.placed[0] + v.placed[2], v.placed[1] + v.placed[3]};
  keep::slide::Window w;
  w.axis = 0;
  w.base_offset = (*driver)[0];
  w.offset_scale = parent.scale;
  w.device_scale = s;
  w.window = parent.clip;
  w.window_fades = parent.fades;
  w.window_edges = parent.fade_edges;
  w.span = box;
  if (const auto& m = v.shown->mask; !m.is_none()) {
    const float ps = v.pixel_scale;
    const Rect4 rect{box[0] + m.insets[0] * ps, box[1] + m.insets[1] * ps, box[2] - m.insets[2] * ps,
                     box[3] - m.insets[3] * ps};
    w.span = keep::slide::Rect4{std::max(box[0], rect[0]), std::max(box[1], rect[1]), std::min(box[2], rect[2]),
                                std::min(box[3], rect[3])};
    w.span_edges = rect;
    for (int k = 0; k < 4; ++k) w.span_fades[k] = std::clamp(m.feathers[k] * ps, -65504.0f, 65504.0f);
  }
  // What the child carries must be what posing makes of it, or the slide could not replay.
  Rect4 fades = w.window_fades, edges = w.window_edges;
  soft_edges::inherit_fade(fades, edges, w.span_edges, w.span_fades);
  const Rect4 clip{std::max(w.window[0], w.span[0]), std::max(w.window[1], w.span[1]), std::min(w.window[2], w.span[2]),
                   std::min(w.window[3], w.span[3])};
  if (ip.clip != clip || ip.fades != fades || ip.fade_edges != edges) return;
  w.span_start = w.span[0] / s;
  w.span_end = w.span[2] / s;
  w.span_length = w.span_end - w.span_start;
  keep::slide::Slide slide;
  if (!p.slide_walk.spare.empty()) {
    slide = std::move(p.slide_walk.spare.back());
    p.slide_walk.spare.pop_back();
  }
  slide.nodes.clear();
  slide.glyphs.clear();
  slide.slide_node = i;
  slide.content_node = c;
  slide.range_end = p.tables.ends.at(i);
  slide.first = slide.end = core.instances.size();
  slide.recorded = *driver;
  slide.expected = {(*driver)[0] + (*content)[0], (*driver)[1] + (*content)[1]};
  slide.window = w;
  slide.state = keep::slide::Slide::UNVERIFIED;
  p.slides.push_back(std::move(slide));
  p.slide_walk.open = p.slides.size() - 1;
  p.slide_walk.surfaces = core.surfaces.size();
  p.slide_walk.materials = core.materials.size();
}

}  // namespace veda::runtime::paint::walk
