#pragma once
// Miniature displays for the Layout pane: a bezel, a drawn wallpaper and menu bar, and
// window frames placed with the engine's own gap arithmetic.
#include <velloran/config/layout_mode.hpp>
#include <velloran/geometry.hpp>
#include <velloran/spacing.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace veda::el {
class El;
}
namespace veda_kit::tokens::kit {
struct Kit;
}

namespace velloran_agent::panes::layout::preview {

using velloran::geometry::Rect;

inline constexpr float MENU_BAR = 7;

// `frames` are in display points, origin at the display's top-left corner.
veda::el::El display(const veda_kit::tokens::kit::Kit& kit, std::string_view key, std::string_view label,
                     std::uint32_t display_width, std::uint32_t display_height, float hairline, float drawing_width,
                     std::span<const Rect> frames);
veda::el::El menu_bar(float hairline, float screen_width);
veda::el::El wallpaper(float width, float height);

// Three tiled windows on a 1280 × 800 display.
std::array<Rect, 3> split_frames(const velloran::spacing::Spacing& gaps, velloran::config::LayoutMode mode);
// One window on a 3440 × 1440 display, centred within the caps.
Rect single_frame(const velloran::spacing::Spacing& gaps);

}  // namespace velloran_agent::panes::layout::preview
