// Loop frames: the walk records the instances only loops change, and a frame in which nothing
// else moves rewrites them in place of a step, a commit and a paint. In check mode the loop
// frame is only computed, and compared with an ordinary frame built for the same instant.
#include "walk.hpp"

#include <veda/runtime/core.hpp>
#include <veda/runtime/motion/loop_reasons.hpp>
#include <veda/runtime/paint/keep/cycle.hpp>
#include <veda/el/rare.hpp>
#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/store.hpp>
#include <rivi_rodu/icon/swap.hpp>
#include <rivi_rodu/text_system.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace veda::runtime::paint::keep::cycle {

void CyclePaint::begin(std::uint64_t stamp) {
  cycles.clear();
  frame_stamp = stamp;
  ++begins;
  reason.reset();
  node.reset();
  other_motion = false;
}

void CyclePaint::record(std::size_t node_index, std::size_t instance, const dovu_diradi::cycle::Cycle& cycle,
                        const Rect4& color, float alpha, const Rect4& rect) {
  cycles.push_back({cycle, node_index, instance, color, rect, alpha});
}

bool CyclePaint::checking() const { return check_override.value_or(check_mode()); }

bool check_mode_from(const char* value) { return value != nullptr && std::strcmp(value, "1") == 0; }

bool check_mode() {
  static const bool on = check_mode_from(std::getenv("VEDA_LOOP_CHECK"));
  return on;
}

bool check_detail() {
  static const bool on = std::getenv("VEDA_LOOP_CHECK_DETAIL") != nullptr;
  return on;
}

void write_alpha(render::instance::Instance& inst, const CycleEntry& e, float a) {
  for (int k = 0; k < 4; ++k) inst.fill[k] = e.color[k] * a;
  inst.params[3] = a;
}

namespace {

using render::instance::Instance;

// rect, radii, fill, border, params, uv and clip: every float lane before the fade words.
constexpr std::size_t CY_FLOAT_LANES = 28;

std::string cy_lanes(const Instance& i) {
  const auto four = [](const std::array<float, 4>& a) { return fmt::format("[{}, {}, {}, {}]", a[0], a[1], a[2], a[3]); };
  return fmt::format("({}, {}, {}, {}, {})", four(i.rect), four(i.fill), four(i.params), four(i.clip), four(i.uv));
}

}  // namespace

std::pair<std::size_t, double> compare(const std::vector<Instance>& loop, const std::vector<Instance>& ordinary,
                                       bool detail) {
  if (loop.size() != ordinary.size())
    return {std::numeric_limits<std::size_t>::max(), std::numeric_limits<double>::infinity()};
  std::size_t count = 0;
  double largest = 0;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const Instance& a = loop[i];
    const Instance& b = ordinary[i];
    if (std::memcmp(&a, &b, sizeof(Instance)) == 0) continue;
    double d = 0;
    if (a.fade != b.fade) {
      d = std::numeric_limits<double>::infinity();
    } else {
      float fa[CY_FLOAT_LANES], fb[CY_FLOAT_LANES];
      std::memcpy(fa, &a, sizeof fa);
      std::memcpy(fb, &b, sizeof fb);
      for (std::size_t k = 0; k < CY_FLOAT_LANES; ++k) {
        const double x = std::fabs(static_cast<double>(fa[k]) - static_cast<double>(fb[k]));
        // A NaN on one side only is as far off as a lane gets.
        d = std::max(d, std::isnan(x) ? std::numeric_limits<double>::infinity() : x);
      }
    }
    largest = std::max(largest, d);
    if (!(d > 0.001)) continue;
    ++count;
    if (detail)
      std::fputs(fmt::format("veda: loop check: instance {} (kind {}) step {} frame {}\n", i, b.params[1], cy_lanes(a),
                             cy_lanes(b))
                     .c_str(),
                 stderr);
  }
  return {count, largest};
}

void sort_indices(std::vector<std::uint32_t>& list) {
  if (list.size() >= 21) {
    std::sort(list.begin(), list.end());
    return;
  }
  for (std::size_t i = 1; i < list.size(); ++i) {
    const std::uint32_t x = list[i];
    std::size_t j = i;
    for (; j > 0 && list[j - 1] > x; --j) list[j] = list[j - 1];
    list[j] = x;
  }
}

}  // namespace veda::runtime::paint::keep::cycle

namespace veda::runtime::paint::walk {

void record_cycle(RuntimeCore& core, const Visit& v, const std::array<float, 4>& color, float opacity,
                  const std::array<float, 4>& tint, float border) {
  namespace lp = dovu_diradi::looping;
  if (!v.loop) return;
  const auto* loop = std::get_if<lp::CycleLoop>(&v.loop->spec.kind.v);
  if (!loop) return;
  const float k = v.loop->sample_at(core.reduced_motion, v.loop_time);
  if (!(k > 0)) return;
  const types::Node& n = *v.node;
  const auto& nodes = core.tree.nodes;
  if (!n.cold.present() || !n.cold->rare.a11y.hidden || (n.cold->rare.help && !n.cold->rare.help->empty())) return;
  if (v.index + 1 < nodes.size() && nodes[v.index + 1].parent == v.index) return;
  if (v.own_layer || v.layered || v.cached || v.ip.in_cached || v.turned || v.fit.present) return;
  const auto* vc = n.visual.cold.present() ? &*n.visual.cold : nullptr;
  if (!(v.opacity > 0) || !(v.alpha > 0) || !v.visible || n.visual.opacity != 1) return;
  if (vc && (vc->layer_opacity != 1 || vc->opacity_factor != 1)) return;
  if (tint != std::array<float, 4>{} || border != 0) return;
  if (core.instances.size() != v.first) return;
  if (n.text || n.input || n.handlers || n.focus || (n.interaction & 1) != 0 || v.blur > 0) return;
  if (vc && (vc->shape || vc->pixels || vc->icon || vc->video || vc->grid || !vc->shadows.empty() ||
             !vc->sticky_shadows.empty()))
    return;
  const float alpha = opacity / k;
  // Every value the cycle can take must keep the instance drawn: between its stops it
  // interpolates, outside them it holds the nearest.
  const auto keeps = [&](float x) { return std::isfinite(x) && x > 0.001f && x <= 1 && x * color[3] * alpha > NOTHING_ALPHA; };
  if (loop->cycle.stops) {
    for (const auto& s : *loop->cycle.stops)
      if (!keeps(s.value)) return;
  } else if (!keeps(1)) {
    return;
  }
  core.paint.keep.cycles.record(v.index, core.instances.size(), loop->cycle, color, alpha, v.placed);
}

}  // namespace veda::runtime::paint::walk

namespace veda::runtime {

namespace {

namespace cy = paint::keep::cycle;
namespace lr = loop_reasons;
using render::instance::Kind;

// The first set bit, in the order the loop check names them.
std::string_view cy_motion_reason(std::uint16_t bits) {
  static constexpr std::pair<std::uint16_t, std::string_view> ORDER[] = {
      {lr::TRACK, "motion: a track"},
      {lr::GROWTH, "motion: growth"},
      {lr::SCROLL, "motion: a scroll"},
      {lr::REVEAL, "motion: a reveal"},
      {lr::LIVE, "motion: a live value"},
      {lr::TEXT_FILLING, "motion: text filling"},
      {lr::LIST_FILLING, "motion: a list filling"},
      {lr::SCALE, "motion: a scale settling"},
      {lr::VIDEO, "motion: a video"},
      {lr::TEXT_FLIGHT, "motion: a text flight"},
      {lr::ANIMATED_ICON, "motion: an animated icon"},
  };
  for (const auto& [bit, text] : ORDER)
    if ((bits & bit) != 0) return text;
  return "motion: unknown";
}

// The node's clock once the motion clock reaches `motion_time`.
double cy_node_time(const RuntimeCore& core, NodeId id, double motion_time) {
  const auto& store = core.scene.store();
  return store.node_time(id) + (motion_time - core.motion_clock) * static_cast<double>(store.node_time_scale(id));
}

float cy_sample(const RuntimeCore& core, const cy::CycleEntry& e, double motion_time) {
  return e.cycle.sample(cy_node_time(core, core.tree.nodes[e.node].id, motion_time)) * e.alpha;
}

const rivi_rodu::icon::Icon& cy_icon(std::uint64_t handle) {
  return *reinterpret_cast<const rivi_rodu::icon::Icon*>(static_cast<std::uintptr_t>(handle));
}

// Why a running loop is neither a recorded cycle nor part of a slide: the first such loop.
std::string_view cy_diagnose(const RuntimeCore& core) {
  const auto& cp = core.paint.keep.cycles;
  const auto& tree = core.tree;
  const auto& paint = core.paint;
  for (const auto& [id, track] : core.motion.loops) {
    const auto at = tree.index.get(id);
    if (!at || *at >= tree.nodes.size()) continue;
    const std::size_t i = *at;
    if (std::any_of(cp.cycles.begin(), cp.cycles.end(), [&](const auto& e) { return e.node == i; }) ||
        std::any_of(paint.slides.begin(), paint.slides.end(),
                    [&](const auto& s) { return s.slide_node == i || s.content_node == i; }))
      continue;
    const types::Node& n = tree.nodes[i];
    const auto* rare = n.cold.present() ? &n.cold->rare : nullptr;
    const auto* vc = n.visual.cold.present() ? &*n.visual.cold : nullptr;
    if (!rare || !rare->looping || !std::holds_alternative<dovu_diradi::looping::CycleLoop>(rare->looping->kind.v))
      return "a loop that isn't a cycle or a window";
    const auto& visible = paint.tables.visible;
    const bool on_screen = i < paint.drawn.size() && paint.drawn[i].x < core.viewport[0] &&
                           paint.drawn[i].y < core.viewport[1] && paint.drawn[i].x + paint.drawn[i].width > 0 &&
                           paint.drawn[i].y + paint.drawn[i].height > 0;
    if (i >= paint.records.size() || !paint.records[i].drawn || i >= visible.size() || visible[i] == 0 || !on_screen)
      return "a cycle out of sight";
    if (!rare->a11y.hidden) return "a cycle screen readers see";
    if (i + 1 < tree.nodes.size() && tree.nodes[i + 1].parent == i) return "a cycle with children";
    if (n.visual.opacity != 1 || (vc && vc->opacity_factor != 1)) return "a cycle that fades itself";
    const auto& inherited = paint.tables.inherited;
    if ((vc && vc->layer_opacity != 1) || (i < inherited.size() && (inherited[i].in_cached || inherited[i].turn != 0)))
      return "a cycle in a layer";
    if (n.handlers || n.focus || n.input || (n.interaction & 1) != 0) return "a cycle that takes input";
    return "a cycle paint didn't record";
  }
  return "a loop it can't draw";
}

// Poses every slide at motion time `to`; the reason when one cannot be posed.
std::optional<std::string_view> cy_pose_slides(RuntimeCore& core, double from, double to,
                                               std::vector<paint::keep::slide::Pose>& poses) {
  poses.clear();
  if (core.paint.slides.empty()) return std::nullopt;
  if (const char* refused = core.paint.slide_poses(core.tree.nodes, core.motion.loops, core.scene.store(),
                                                   core.reduced_motion, core.instances, from, to, poses))
    return std::string_view(refused);
  return std::nullopt;
}

// A recorded instance is gone, or no longer of its kind and rectangle.
bool cy_slots_moved(const RuntimeCore& core) {
  const auto& list = core.instances;
  const auto same = [&](std::size_t at, Kind kind, const cy::Rect4& rect) {
    return at < list.size() && list[at].kind() == kind && list[at].rect == rect;
  };
  for (const auto& e : core.paint.keep.cycles.cycles)
    if (e.node >= core.tree.nodes.size() || !same(e.instance, Kind::Rect, e.rect)) return true;
  for (const auto& s : core.paint.content.icon_slots)
    if (!same(static_cast<std::size_t>(s.instance), Kind::Glyph, s.rect)) return true;
  return false;
}

}  // namespace

cy::LoopStep RuntimeCore::loop_step(double dt) {
  auto& cp = paint.keep.cycles;
  const std::size_t n = motion.loops.size(), c = cp.cycles.size(), s = paint.slides.size(),
                    i = paint.content.icon_slots.size();
  const bool checking = cp.checking();
  const double now = !started ? (checking ? clock + dt : clock) : now_clock();
  // 1.-2. Every running loop must be one the last paint recorded.
  if (n > 0 && i > 0) return "an animated icon beside a loop";
  if (n == 0 && i == 0) return "no loop";
  bool motion_checks = true;
  if (c + 2 * s != n) {
    if (cp.reason && !cp.reason->empty()) return *cp.reason;
    if (!cp.reason) return n == 0 ? "a loop it can't draw" : cy_diagnose(*this);
    motion_checks = false;
  }
  // 3. Nothing but the loops may be pending.
  if (motion_checks) {
    if (cp.other_motion || cp.frame_stamp != commit.commits) return "other motion or a commit";
    if ((!started && !checking) || reduced_motion || !(time_scale > 0)) return "not live";
    if (frame.live.state == motion::live_latch::HIDDEN || scene.trace() != nullptr || frame.trace_channels)
      return "not live";
    if (dt < 0 || (dt > 1.0 / 30 && i == 0)) return "late";
    if (!frame.wakes.empty() && frame.wakes.front() <= now) return "timer due";
    if (scroll.fill.pending && scroll.fill.pending->second <= now) return "a list filling";
    if (const auto work = waiting_work(); work && !work->empty()) return *work;
  }
  // 4. The last step moved nothing but loops.
  if (animating && motion.loop_reasons != lr::PAINTER) return cy_motion_reason(motion.loop_reasons);
  // 5.
  const bool due = cp.next_step && cp.next_step->first <= now;
  if (!animating && !due) return "no loop due";
  std::vector<std::uint32_t> changed;
  changed.reserve(4);
  const double k = time_scale;
  if (i == 0) {
    // 6. Cycles and slides.
    if (cy_slots_moved(*this) || (due && !paint.step_period)) return "a slot moved";
    const double to = motion_clock + dt * k;
    std::vector<paint::keep::slide::Pose> poses;
    if (const auto refused = cy_pose_slides(*this, motion_clock, to, poses)) return *refused;
    if (checking) {
      std::vector<render::instance::Instance> copy = instances;
      for (const auto& e : cp.cycles) cy::write_alpha(copy[e.instance], e, cy_sample(*this, e, to));
      std::vector<std::uint32_t> posed;
      paint::keep::slide::apply(paint.slides, poses, copy, posed);
      cp.snapshot = std::move(copy);
      cp.pinned_wall = now;
      return "checked against an ordinary frame";
    }
    motion_clock = to;
    clock = now;
    scene.set_time(to);
    if (text) text->masks.mask_cache_frame();
    ++paint.list_generation;  // the loops rewrite the list where it stands
    sample_cycles(changed);
    paint.apply_slides(poses, instances, changed);
    cy::sort_indices(changed);
    return changed;
  }
  // 7. Animated icons alone, at their next frame.
  if (animating) return "motion: an animated icon";
  if (cy_slots_moved(*this)) return "a slot moved";
  if (!icon_slots_ready()) return "an animated icon needs an atlas slot";
  if (checking) return "checked against an ordinary frame";
  if (!cp.next_step) return "no loop due";
  const auto [step_wall, step_motion] = *cp.next_step;
  motion_clock = std::max(motion_clock, step_motion + std::max(now - step_wall, 0.0) * k);
  clock = now;
  scene.set_time(motion_clock);
  if (text) text->masks.mask_cache_frame();
  ++paint.list_generation;
  sample_icon_slots(changed);
  cy::sort_indices(changed);
  return changed;
}

void RuntimeCore::sample_cycles(std::vector<std::uint32_t>& out) {
  auto& cp = paint.keep.cycles;
  auto& inherited = paint.tables.inherited;
  for (const auto& e : cp.cycles) {
    const float a = cy_sample(*this, e, motion_clock);
    cy::write_alpha(instances[e.instance], e, a);
    if (e.node < inherited.size()) inherited[e.node].alpha_a = inherited[e.node].alpha_l = inherited[e.node].alpha_b = a;
    out.push_back(static_cast<std::uint32_t>(e.instance));
  }
  if (paint.step_period && cp.next_step && cp.next_step->first <= clock) {
    const double wall = clock + *paint.step_period;
    cp.next_step = std::pair{wall, cp.next_step->second + (wall - cp.next_step->first) * time_scale};
  }
}

bool RuntimeCore::icon_slots_ready() {
  const auto& slots = paint.content.icon_slots;
  if (slots.empty()) return true;
  if (!text) return false;
  for (const auto& slot : slots)
    if (!text->icon_anim_slots_ready(cy_icon(slot.icon), slot.raster, slot.mirrored != 0, slot.node, slot.side))
      return false;
  return true;
}

void RuntimeCore::sample_icon_slots(std::vector<std::uint32_t>& out) {
  auto& content = paint.content;
  auto& cp = paint.keep.cycles;
  using State = rivi_rodu::icon::anim::parse::SampleState;
  bool running = false;
  std::optional<double> next;
  if (text)
    for (const auto& slot : content.icon_slots) {
      // 1.-2. The swapped-in icon, on the clock its node first painted it at.
      const rivi_rodu::icon::Icon& icon =
          rivi_rodu::icon::SWAP_ACTIVE.load(std::memory_order_acquire) ? rivi_rodu::icon::resolve_swap(cy_icon(slot.icon))
                                                                        : cy_icon(slot.icon);
      const auto handle = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&icon));
      double base = motion_clock;
      if (const auto it = content.icon_clocks.find({slot.node, handle}); it != content.icon_clocks.end())
        base = it->second;
      // 3.
      const auto frame = text->animated_icon_quad_in_place(icon, slot.raster, slot.at, slot.mirrored != 0, slot.node,
                                                           slot.side, motion_clock, base);
      if (!frame) continue;
      std::optional<double> wake;
      if (frame->state.state == State::Changing) wake = motion_clock + 1.0 / 30;
      else if (frame->state.state == State::Holding) wake = frame->state.wake;
      if (wake) {
        running = true;
        next = next ? std::min(*next, *wake) : *wake;
      }
      // 4. The uv lanes as the paint packs them.
      const float u = frame->quad.uv[0], v = frame->quad.uv[1];
      const float page = std::floor(v / 2048);
      const float row = v - page * 2048;
      const float t = static_cast<float>(std::max(slot.raster, 1u));
      const auto whole = [](float x) { return std::fabs(x - std::round(x)) <= 1.0f / 512; };
      const std::array<float, 4> uv = slot.rotation == 0 && whole(slot.at[0]) && whole(slot.at[1]) &&
                                              std::fabs(slot.side - t) < 1.0f / 512
                                          ? std::array<float, 4>{u, row, 0, 0}
                                          : std::array<float, 4>{u - 1, row - 1, t + 2, t + 2};
      // 5.
      auto& inst = instances[static_cast<std::size_t>(slot.instance)];
      if (!frame->pending_upload && inst.uv == uv && inst.params[2] == page) continue;
      inst.uv = uv;
      inst.params[2] = page;
      out.push_back(static_cast<std::uint32_t>(slot.instance));
    }
  content.icon_frames = running;
  cp.next_step.reset();
  if (next && time_scale > 0)
    cp.next_step = std::pair{clock + std::max(*next - motion_clock, 0.0) / time_scale, *next};
}

std::optional<std::pair<std::size_t, double>> RuntimeCore::loop_checked() {
  auto snapshot = std::exchange(paint.keep.cycles.snapshot, std::nullopt);
  if (!snapshot) return std::nullopt;
  return cy::compare(*snapshot, instances, cy::check_detail());
}

}  // namespace veda::runtime

namespace veda::runtime::paint::walk {

void end_loop_record(RuntimeCore& core) {
  auto& paint = core.paint;
  auto& cp = paint.keep.cycles;
  const double clock = core.clock, motion_clock = core.motion_clock;
  const float time_scale = core.time_scale;
  cp.other_motion = paint.wake_set;
  cp.next_step.reset();
  if (const auto at = paint.content.icon_deadline; at && !paint.content.icon_slots.empty() && time_scale > 0)
    cp.next_step = std::pair{clock + std::max(*at - motion_clock, 0.0) / time_scale, *at};
}

}  // namespace veda::runtime::paint::walk
