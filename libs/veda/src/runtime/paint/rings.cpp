// Focus rings and outlines: which ring a node gets, and its one ring record.
#include "walk.hpp"

#include <veda/el/focus.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/commit/path.hpp>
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

// The element configures its own ring, or asks for none.
bool ring_own(const types::Node& n) { return n.focus && (n.focus->ring || n.focus->no_ring); }

// A group that draws the ring for its members itself.
bool ring_group_takes(const RuntimeCore& core, std::size_t i) {
  const auto g = core.focus_group(i);
  if (!g) return false;
  const std::string_view role = core.tree.nodes[*g].role;
  return role == "list" || role == "tree" || role == "grid" || role == "menu" || role == "listbox";
}

bool ring_plain_focusable(const RuntimeCore& core, std::size_t i) {
  const types::Node& n = core.tree.nodes[i];
  return !n.input && !(n.focus && n.focus->highlight) && core.can_focus(i) && !ring_group_takes(core, i);
}

RingStyle ring_spec_style(const el::visuals::Outline& o) { return {o.color, o.width, o.offset}; }

// A keyed ring lights while focus shows on the element whose last path segment names the key.
bool ring_keyed_lit(const RuntimeCore& core, std::string_view target) {
  if (!focus_shown(core)) return false;
  const auto focused = focused_path(core);
  if (!focused) return false;
  const std::size_t slash = focused->rfind('/');
  const std::string_view last = slash == std::string_view::npos ? *focused : focused->substr(slash + 1);
  return commit::path::segment_matches_key(last, target);
}

// A focus-within ring lights while the focused element is the node or lies inside it.
bool ring_within_lit(const RuntimeCore& core, const types::Node& n) {
  const auto focused = focused_path(core);
  if (!focused || !on_path(n.path, *focused)) return false;
  return !n.focus->ring_within_visible_only || core.keyboard.focus.within_visible;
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
  p.ring_owned.clear();
  const auto& nodes = core.tree.nodes;
  // With every ring on, an element with a ring of its own speaks for the focusable element
  // nearest above it (or itself), which then draws no default ring.
  if (core.all_rings) {
    p.ring_owned.assign(nodes.size(), 0);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (!ring_own(nodes[i]) || !core.focus_ring_visible(i)) continue;
      for (std::optional<std::size_t> at = i; at && *at < nodes.size(); at = nodes[*at].parent)
        if (core.can_focus(*at)) {
          p.ring_owned[*at] = 1;
          break;
        }
    }
  }
  const auto focused = focused_path(core);
  if (!focus_shown(core) || !focused) return;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].path == *focused) {
      p.window_ring = i;
      break;
    }
  if (!p.window_ring || !ring_plain_focusable(core, *p.window_ring)) return;
  // An element that draws its own ring, or asks for none, keeps the window ring away.
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (ring_own(nodes[i]) && core.focus_ring_visible(i)) return;
  p.show_window_ring = true;
}

void paint_ring(RuntimeCore& core, const Visit& v) {
  const types::Node& n = *v.node;
  std::optional<RingStyle> style;
  const auto& owned = core.paint.ring_owned;
  if (core.paint.show_window_ring && core.paint.window_ring == v.index) {
    style = ring_window_style(core);
  } else if (core.all_rings && !(n.text && n.text->cold.present() && !n.text->cold->links.empty()) && ring_plain_focusable(core, v.index) &&
             !(v.index < owned.size() && owned[v.index] != 0)) {
    style = ring_window_style(core);
  } else if (n.focus && n.focus->ring && n.focus->ring_target && ring_keyed_lit(core, *n.focus->ring_target)) {
    style = ring_spec_style(*n.focus->ring);
  } else if (n.focus && n.focus->ring && n.focus->ring_within && ring_within_lit(core, n)) {
    style = ring_spec_style(*n.focus->ring);
  } else if (n.focus && n.focus->ring && !n.focus->no_ring && core.focus_ring_visible(v.index)) {
    style = ring_spec_style(*n.focus->ring);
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
