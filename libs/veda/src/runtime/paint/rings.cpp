// Focus rings and outlines: which ring a node gets, and its one ring record.
#include "walk.hpp"

#include <veda/el/focus.hpp>
#include <veda/runtime/paint/blend.hpp>
#include <dovu_diradi/store.hpp>

#include <cmath>

namespace veda::runtime::paint::walk {

namespace {

struct RingStyle {
  zevo_zovi::Color color;
  float width = 0;
  float gap = 0;
};

// The ring colour of the window ring when the host sets none.
constexpr zevo_zovi::Color RING_COLOR{0.0f, 0.48f, 1.0f, 1.0f};

RingStyle ring_window_style(const RuntimeCore& core) {
  if (core.host.focus_ring) return {core.host.focus_ring->first, core.host.focus_ring->second, 0};
  return {RING_COLOR, 3, 0};
}

bool ring_can_focus(const types::Node& n) { return n.focus && n.focus->focusable && !n.focus->refused; }

// The node's own focus ring shows: it holds focus while focus is shown.
bool ring_focus_visible(const RuntimeCore& core, const types::Node& n) {
  const auto focused = focused_path(core);
  return focus_shown(core) && focused && *focused == n.path;
}

float ring_device(float v) {
  if (v == 0 || !std::isfinite(v)) return v;
  return std::copysign(std::max(std::floor(std::fabs(v) + 1.0f / 64), 1.0f), v);
}

}  // namespace

void decide_window_ring(RuntimeCore& core) {
  auto& p = core.paint;
  p.window_ring.reset();
  p.show_window_ring = false;
  const auto focused = focused_path(core);
  if (!focus_shown(core) || !focused) return;
  const auto& nodes = core.tree.nodes;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].path == *focused) {
      p.window_ring = i;
      break;
    }
  if (!p.window_ring) return;
  const types::Node& n = nodes[*p.window_ring];
  if (n.input || (n.focus && n.focus->highlight) || !ring_can_focus(n)) return;
  // An element that draws its own ring, or asks for none, keeps the window ring away.
  for (const auto& other : nodes)
    if (other.focus && (other.focus->ring || other.focus->no_ring) && ring_focus_visible(core, other)) return;
  p.show_window_ring = true;
}

void paint_ring(RuntimeCore& core, const Visit& v) {
  const types::Node& n = *v.node;
  std::optional<RingStyle> style;
  if (core.paint.show_window_ring && core.paint.window_ring == v.index) {
    style = ring_window_style(core);
  } else if (n.focus && n.focus->ring && !n.focus->no_ring && ring_focus_visible(core, n)) {
    style = RingStyle{n.focus->ring->color, n.focus->ring->width, n.focus->ring->offset};
  } else if (n.visual.cold.present() && n.visual.cold->outline) {
    const auto& o = *n.visual.cold->outline;
    style = RingStyle{o.color, o.width, o.offset};
    if (v.tracks.animating(prop::OUTLINE_COLOR)) style->color = v.tracks.color(prop::OUTLINE_COLOR, o.color);
  }
  if (!style || !(style->color.a > 0) || !(style->width > 0)) return;
  const float w = ring_device(core.scale * style->width);
  const float g = ring_device(core.scale * style->gap);
  const float k = v.ip.scale;
  const float e = (w + g) * k;
  render::instance::Instance ring;
  ring.rect = {v.placed[0] - e, v.placed[1] - e, v.placed[2] + 2 * e, v.placed[3] + 2 * e};
  for (int c = 0; c < 4; ++c) ring.radii[c] = v.radii[c] == 0 ? 0.0f : v.radii[c] + std::copysign(e, v.radii[c]);
  ring.border = blend::premul(style->color, v.srgb, v.alpha);
  ring.params = {w * k, 0, 0, 1};
  ring.clip = v.clip;
  core.instances.push_back(ring);
}

}  // namespace veda::runtime::paint::walk
