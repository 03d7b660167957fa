#pragma once
// The caption buttons a window draws in its own title bar when it has no native ones:
// minimize, maximize (restore when zoomed) and close, each with a vector glyph.
#include <veda/el/el.hpp>
#include <veda/runtime/window_requests.hpp>

#include <zevo_zovi/color.hpp>
#include <zevo_zovi/shape.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace veda::window::titlebar {

enum class CaptionButton : std::uint8_t { Minimize = 0, Maximize = 1, Close = 2 };

}  // namespace veda::window::titlebar

namespace veda::window::titlebar::caption {

using Caption = runtime::window_requests::Caption;

// A glyph in device pixels inside an n × n box: its size, stroke and corner radius, and its
// strokes (or fill) as point lists.
struct Glyph {
  float size = 0;    // N
  float stroke = 0;  // O
  float radius = 0;  // R
  struct Part {
    std::vector<zevo_zovi::shape::Point> points;
    bool closed = false;
    bool filled = false;
    float width = 0;
  };
  std::vector<Part> parts;
};

// The glyph of a button at glyph scale g (device scale over view zoom).
Glyph glyph(CaptionButton kind, bool maximized, float g);

// What a button shows: key, label, whether it is enabled, its glyph colour and background.
struct Look {
  std::string_view key;
  std::string_view label;
  bool enabled = true;
  zevo_zovi::Color glyph;
  std::optional<zevo_zovi::Color> background;
};
Look look(const Caption& caption, CaptionButton kind, zevo_zovi::Color glyph_color);

// The glyph's top-left corner in units inside a button of that size at device scale s.
std::pair<float, float> glyph_origin(float width, float height, float size_px, float s);

// One button element; its press asks the host to minimize, zoom or close.
el::El caption_button(const Caption& caption, CaptionButton kind, zevo_zovi::Color glyph_color, float width,
                      float height, float s, float g);

}  // namespace veda::window::titlebar::caption
