#pragma once
// The practice desktop's vector icons: one builder per icon, each drawing a fixed-size box of
// points from the top left, and the outline helpers they are drawn with.
#include <veda/el/el.hpp>
#include <zevo_zovi/color.hpp>
#include <zevo_zovi/shape.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace velloran_stage::glyphs {

using zevo_zovi::Color;
using Point = zevo_zovi::shape::Point;

// An element of that key and size drawing the shape.
veda::el::El glyph(std::string_view key, zevo_zovi::shape::Shape shape, float width, float height);
// A rounded rectangle's outline: four quarter arcs of seven points each, the radius cut to
// half the smaller side.
std::vector<Point> rounded(float x, float y, float width, float height, float radius);
// `segments` + 1 points from `start` to `end` degrees; with y down, 270 is straight up.
std::vector<Point> arc(float cx, float cy, float radius, float start, float end, std::uint32_t segments);

veda::el::El control_center(std::string_view key, Color color);
veda::el::El lock(std::string_view key, Color color);
veda::el::El tabs(std::string_view key, Color color);
veda::el::El wifi(std::string_view key, Color color);
veda::el::El apple(std::string_view key, Color color, float size);
veda::el::El reply(std::string_view key, Color color);
veda::el::El share(std::string_view key, Color color);
veda::el::El table(std::string_view key, Color color);
veda::el::El trash(std::string_view key, Color color);
veda::el::El folder(std::string_view key, Color color);
veda::el::El search(std::string_view key, Color color);
veda::el::El archive(std::string_view key, Color color);
// The case and terminal at 55 % of the colour's alpha, the charge at full alpha.
veda::el::El battery(std::string_view key, Color color);
veda::el::El chevron(std::string_view key, Color color, bool forward);
veda::el::El compose(std::string_view key, Color color);
veda::el::El refresh(std::string_view key, Color color);
veda::el::El sidebar(std::string_view key, Color color);
veda::el::El mosswick_mark(std::string_view key, Color stroke, Color fill, float size);
veda::el::El checklist(std::string_view key, Color color);

}  // namespace velloran_stage::glyphs
