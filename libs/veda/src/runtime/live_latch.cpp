// Live values latched once a frame into the nodes and the motion scene.
#include <veda/runtime/core.hpp>
#include <veda/runtime/commit/text_layout.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/motion/live_latch.hpp>

#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/scene.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <rivi_rodu/text_system.hpp>
#include <rizo_zozod/pixels.hpp>
#include <typeset/layout.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/commit/prune.hpp>
#include <veda/el/visuals.hpp>
#include <zevo_zovi/live.hpp>
#include <base/panic.hpp>

#include <algorithm>
#include <array>
#include <span>

namespace veda::runtime::motion::timer_wake {
namespace {

namespace live = zevo_zovi::live;
using dovu_diradi::curve::Anim;
using dovu_diradi::scene::Scene;
using dovu_diradi::value::Vec2;

struct LiveTarget {
  dovu_diradi::scene::PropId prop;
  std::uint8_t value_class;
};

// Target byte -> scene property and value class; frame size (4) has none.
constexpr std::array<LiveTarget, 12> LIVE_TARGETS{{
    {0, 3}, {2, 0}, {3, 1}, {64, 5}, {0, 0}, {5, 4}, {95, 9}, {66, 5}, {65, 5}, {69, 5}, {75, 5}, {76, 5},
}};
using live_latch::TARGET_FRAME_SIZE;

bool is_scalar(std::uint8_t target) { return target == 0 || target == 2 || target == 5; }
bool is_colour(std::uint8_t target) { return target == 3 || (target >= 7 && target <= 11); }

// The lanes clamped as the target wants them.
live::Slot clamp_for(std::uint8_t target, live::Slot v) {
  switch (target) {
    case 0:
      v[0] = std::clamp(v[0], 0.0f, 1.0f);
      break;
    case 2:
    case 5:
      v[0] = std::max(v[0], 0.0f);
      break;
    case TARGET_FRAME_SIZE:
      v[0] = std::max(v[0], 0.0f);
      v[1] = std::max(v[1], 0.0f);
      break;
    default:
      break;
  }
  return v;
}

zevo_zovi::Color colour_of(const live::Slot& v) { return {v[0], v[1], v[2], v[3]}; }

const Anim* anim_at(const std::vector<zevo_zovi::Boxed<Anim>>& list, std::size_t i) {
  return i < list.size() && list[i] ? &*list[i] : nullptr;
}

void set_now(Scene& scene, types::NodeId id, std::uint8_t target, const live::Slot& v) {
  if (target == TARGET_FRAME_SIZE) {
    // The frame is relative to the parent: its world origin would add the parent's again.
    const auto at = scene.get_rect(id, dovu_diradi::scene::prop::FRAME).value_or(dovu_diradi::value::Rect{});
    scene.land_frame(id, {at.x, at.y, v[0], v[1]});
    return;
  }
  const LiveTarget t = LIVE_TARGETS[target];
  if (is_colour(target))
    scene.set(id, t.prop, t.value_class, colour_of(v));
  else if (is_scalar(target))
    scene.set(id, t.prop, t.value_class, v[0]);
  else
    scene.set(id, t.prop, t.value_class, Vec2{v[0], v[1]});
}

void animate_to(Scene& scene, types::NodeId id, std::uint8_t target, const live::Slot& v, const Anim& anim) {
  if (target == TARGET_FRAME_SIZE) return set_now(scene, id, target, v);
  const LiveTarget t = LIVE_TARGETS[target];
  if (is_colour(target))
    scene.animate(id, t.prop, t.value_class, colour_of(v), anim);
  else if (is_scalar(target))
    scene.animate(id, t.prop, t.value_class, v[0], anim);
  else
    scene.animate(id, t.prop, t.value_class, Vec2{v[0], v[1]}, anim);
}

// A scalar's value now: the animated one, else its resting default.
float current_scalar(const Scene& scene, const types::Node& node, std::uint8_t target) {
  if (auto lanes = scene.get(node.id, LIVE_TARGETS[target].prop); lanes && !lanes->empty()) return lanes->front();
  return target == 0 ? node.visual.opacity : 1.0f;
}

// Writes a colour target into the element's own colour field, where it has one.
void write_colour(types::Node& node, std::uint8_t target, zevo_zovi::Color c) {
  auto& visual = node.visual;
  switch (target) {
    case 3:
      visual.background = c;
      break;
    case 8:
      visual.set_border_color(c);
      break;
    case 7:
      if (node.text) {
        if (!(node.text->color == c)) node.text.make_mut().color = c;
      } else if (visual.cold->icon_color_set && !(visual.cold->icon_color == c)) {
        visual.cold.deref_mut().icon_color = c;
      }
      break;
    case 9:
      if (!visual.cold->shadows.empty() && !(visual.cold->shadows.front().color == c))
        visual.cold.deref_mut().shadows.front().color = c;
      break;
    case 10:
    case 11:
      if (const auto& g = visual.cold->two_stop_gradient) {
        const zevo_zovi::Color& old = target == 10 ? g->first : g->second;
        if (!(old == c)) {
          auto& pair = *visual.cold.deref_mut().two_stop_gradient;
          (target == 10 ? pair.first : pair.second) = c;
        }
      }
      break;
    default:
      break;
  }
}

// Applies one changed reading to its target.
void apply_reading(Scene& scene, types::Node& node, const live::Latch& reading, std::uint8_t target, const Anim* rising,
                   const Anim* falling, double now) {
  if (target >= LIVE_TARGETS.size()) return;
  if (const auto* jump = std::get_if<live::Latch::Jump>(&reading.v)) {
    const live::Slot v = clamp_for(target, jump->value);
    set_now(scene, node.id, target, v);
    if (is_colour(target)) write_colour(node, target, colour_of(v));
    return;
  }
  if (const auto* follow = std::get_if<live::Latch::Follow>(&reading.v)) {
    const live::Slot v = clamp_for(target, follow->value);
    const Anim* use = rising;
    if (is_scalar(target) && falling != nullptr) {
      // Blur without an animated value takes the rising animation.
      const bool known = target != 5 || scene.get(node.id, LIVE_TARGETS[target].prop).has_value();
      if (known && v[0] < current_scalar(scene, node, target)) use = falling;
    }
    if (use != nullptr)
      animate_to(scene, node.id, target, v, *use);
    else
      set_now(scene, node.id, target, v);
    if (is_colour(target)) write_colour(node, target, colour_of(v));
    return;
  }
  if (const auto* hold = std::get_if<live::Latch::Transition>(&reading.v)) {
    const live::Slot first = clamp_for(target, hold->from);
    const live::Slot last = clamp_for(target, hold->to);
    if (target == TARGET_FRAME_SIZE || rising == nullptr) {
      set_now(scene, node.id, target, last);
    } else {
      animate_to(scene, node.id, target, first, *rising);
      Anim second = falling != nullptr ? *falling : *rising;
      second.delay = static_cast<float>(std::max(hold->start - now, 0.0001));
      animate_to(scene, node.id, target, last, second);
    }
    if (is_colour(target)) write_colour(node, target, colour_of(last));
  }
}

// Replaces a node's text with a newer live text and lays it out again.
void latch_text(types::Node& node, rivi_rodu::TextSystem* text, float pixel_scale) {
  const std::shared_ptr<live::LiveText> source = node.text->cold->live;
  auto next = source->read(node.cold.deref_mut().live_version);
  if (!next || !*next || **next == node.text->text) return;
  auto& spec = node.text.make_mut();
  spec.replace_content(**next);
  spec.apply_case();
  if (text == nullptr) return;
  auto layout = text->layout_live(spec.text, commit::text_layout::layout_style(spec), pixel_scale);
  if (layout && pixel_scale > 0) node.content = {layout->width() / pixel_scale, layout->height() / pixel_scale};
  node.text_layout = zevo_zovi::Boxed<rivi_rodu::paragraphs::TextLayout>::make(
      rivi_rodu::paragraphs::TextLayout{rivi_rodu::paragraphs::TextLayout::Whole{std::move(layout)}});
}

}  // namespace

void FrameState::subscribe_live(std::vector<types::Node>& nodes, const Scene& scene, double now, bool any_live) {
#ifndef NDEBUG
  if (!any_live)
    for (const types::Node& node : nodes)
      if ((commit::prune::share_of(node) & commit::prune::share::LIVE) != 0)
        base::panic("subscribe_live: told of no live node, but one is");
#endif
  // Without a live node no node is asked, and every subscription goes.
  const std::span<types::Node> asked = any_live ? std::span<types::Node>(nodes) : std::span<types::Node>();
  for (types::Node& node : asked) {
    if (!node.cold.present() || node.cold->rare.live.empty()) continue;
    for (live::Bound& bound : node.cold.deref_mut().rare.live)
      if (bound.source) bound.attach(clock_token, now);
  }
  for (auto& [id, sub] : live_subscriptions) sub->active.store(false, std::memory_order_release);
  std::unordered_map<std::uint64_t, bool> used;
  bool busy = false;
  const auto use = [&](const std::shared_ptr<live::Source>& source) {
    if (!source) return;
    auto it = live_subscriptions.find(source->id());
    if (it == live_subscriptions.end()) it = live_subscriptions.emplace(source->id(), source->subscribe(live.wake)).first;
    it->second->active.store(true, std::memory_order_release);
    used[source->id()] = true;
  };
  for (const types::Node& node : asked) {
    // Most nodes hold no rare record at all: their absence answers without the shared default.
    const bool bound = node.cold.present() && !node.cold->rare.live.empty();
    // Flatten noted it, so the text record need not be read.
    const bool live_text = node.live_text != 0 ? node.live_text == 2 : node.text && node.text->cold->live;
    const bool live_pixels =
        node.visual.cold.present() && node.visual.cold->pixels && node.visual.cold->pixels->source;
    // The scene is asked only about the few nodes with a live source.
    if ((!bound && !live_text && !live_pixels) || !scene.contains(node.id)) continue;
    if (bound)
      for (const live::Bound& b : node.cold->rare.live) use(b.source);
    if (live_text) use(node.text->cold->live->version);
    if (live_pixels) use(node.visual.cold->pixels->source);
    busy |= bound || live_text;
  }
  std::erase_if(live_subscriptions, [&](const auto& entry) { return !used.contains(entry.first); });
  live.held = busy ? 1 : 0;
  if (live.state != live_latch::HIDDEN) live.state = busy ? live_latch::BUSY : live_latch::IDLE;
}

bool FrameState::latch_live(std::vector<types::Node>& nodes, Scene& scene, rivi_rodu::TextSystem* text, bool force,
                            float pixel_scale, double now) {
  if (live.state == live_latch::HIDDEN) return false;
  const bool busy = live.state == live_latch::BUSY || (live.state == live_latch::LATCHING && live.held != 0);
  if (live_subscriptions.empty()) {
    if (busy) {
      live.state = live_latch::IDLE;
      live.held = 0;
    }
    return false;
  }
  if (!force && !busy) return false;
  live.state = live_latch::LATCHING;
  live.held = 0;
  bool running = false;
  for (types::Node& node : nodes) {
    if (node.text && node.text->cold->live) latch_text(node, text, pixel_scale);
    if (!node.cold.present() || node.cold->rare.live.empty()) continue;
    auto& rare = node.cold.deref_mut().rare;
    for (std::size_t i = 0; i < rare.live.size(); ++i) {
      live::Bound& bound = rare.live[i];
      if (!bound.source) continue;
      auto [reading, transition_running] = bound.read(clock_token, now);
      running |= transition_running;
      if (reading.tag() == 0) continue;
      apply_reading(scene, node, reading, bound.prop, anim_at(rare.live_rising, i), anim_at(rare.live_falling, i), now);
    }
  }
  if (live.state != live_latch::HIDDEN) live.state = running ? live_latch::BUSY : live_latch::IDLE;
  live.held = running ? 1 : 0;
  return running;
}

}  // namespace veda::runtime::motion::timer_wake

namespace veda::runtime {

void RuntimeCore::set_live_waker(std::function<void()> waker) {
  for (auto& [id, sub] : frame.live_subscriptions) sub->active.store(false, std::memory_order_release);
  frame.live_subscriptions.clear();
  frame.live.wake = zevo_zovi::live::Wake::make(std::move(waker));
  frame.live.wake->visible(frame.live.state != motion::live_latch::HIDDEN);
  frame.subscribe_live(tree.nodes, scene, clock);
}

void RuntimeCore::set_live_visible(driver::AppDriver& driver, bool visible) {
  auto& lane = frame.live;
  const bool was_visible = lane.state != motion::live_latch::HIDDEN;
  const bool changed_visibility = visible != was_visible;
  if (lane.wake) lane.wake->visible(visible);
  if (visible) {
    if (lane.state == motion::live_latch::HIDDEN) lane.state = static_cast<std::uint8_t>(lane.held + 1);
  } else {
    if (lane.state == motion::live_latch::BUSY) lane.held = 1;
    else if (lane.state == motion::live_latch::IDLE) lane.held = 0;
    lane.state = motion::live_latch::HIDDEN;
    motion.motion_wake.reset();
    paint.keep.cycles.next_step.reset();  // an icon's next frame waits for the window to show
  }
  if (!changed_visibility || commit.commits == 0) return;
  if (driver.has_poll()) frame.add_wake(clock);
  if (driver.has_on_visibility()) {
    driver.on_visibility(visible);
    frame.commit_pending = true;
  }
}

}  // namespace veda::runtime
