#pragma once
// The state of one node's visit in the paint walk, shared by the walk's step sources.
#include <veda/render/instance.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/paint/build.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace veda::runtime::paint::walk {

using Rect4 = std::array<float, 4>;

// Motion property numbers read by paint.
namespace prop {
inline constexpr std::uint16_t FILL_COLOR = 64, BORDER_COLOR = 65, HOVER_COLOR = 67, PRESS_COLOR = 68,
                               SHADOW_COLOR = 69, HOVER = 73, PRESS = 74, GRADIENT_TOP = 75, GRADIENT_BOTTOM = 76,
                               OUTLINE_COLOR = 77, BORDER_BOTTOM_COLOR = 78, PRESS_SCALE = 79, RADIAL_COLOR = 80,
                               SCALE = 89, SHADOW = 90, GROUP_REST = 94;
}

inline constexpr float NOTHING_ALPHA = 0.0005f;
inline constexpr float NOTHING_OPACITY = 0.001f;

struct Visit {
  std::size_t index = 0;
  const types::Node* node = nullptr;
  const dovu_diradi::scene::Presented* shown = nullptr;
  build::InheritedPaint ip;  // the node's own record, handed to its children at the end
  float opacity = 1;         // clamped, with A
  float hover_full = 1;
  float layer_alpha = 1;     // received alpha × layer opacity
  float alpha = 1;           // the factor the node's own instances carry
  float hairline = 1;
  float pixel_scale = 1;     // device scale × accumulated scale
  float blur = 0;            // points
  bool layered = false;
  bool own_layer = false;
  bool visible = false;
  bool drawn = false;
  bool turned = false;
  bool srgb = false;
  bool continuous = false;
  Rect4 placed{};            // x, y, width, height in device pixels
  Rect4 radii{};             // signed device-pixel corner radii
  // The clip state the node's own instances carry.
  Rect4 clip = render::instance::UNBOUNDED;
  Rect4 fades{};
  Rect4 fade_edges = render::instance::UNBOUNDED;
  bool rounded = false;  // its instances lie in a rounded clip
  Rect4 rounded_radii{};
  std::size_t first = 0;     // its first own instance
  std::size_t surfaces = 0;  // the surface draw count at its start
  bool backdrop = false;
  float backdrop_radius = 0;
  std::optional<std::size_t> effect_slot;
};

// Whether `path` is `ancestor` or lies under it.
bool on_path(std::string_view ancestor, std::string_view path);
// Focus is shown: focused with keyboard focus visible.
bool focus_shown(const RuntimeCore& core);
// The focused element's path while focused.
std::optional<std::string_view> focused_path(const RuntimeCore& core);
// A colour property's live value, else `fallback`.
zevo_zovi::Color live_color(const RuntimeCore& core, types::NodeId id, std::uint16_t prop, zevo_zovi::Color fallback);
bool color_live(const RuntimeCore& core, types::NodeId id, std::uint16_t prop);
std::optional<float> live_float(const RuntimeCore& core, types::NodeId id, std::uint16_t prop);

// Box painting: shadows, fill with its tints, gradients, border, inset shadows.
void paint_box(RuntimeCore& core, Visit& v);
// Multi-stop radial and angled gradient segments.
void paint_stop_gradient(RuntimeCore& core, const Visit& v);
// The node's ring, when one is asked for.
void paint_ring(RuntimeCore& core, const Visit& v);
// The window ring of the frame, decided before the walk.
void decide_window_ring(RuntimeCore& core);

}  // namespace veda::runtime::paint::walk
