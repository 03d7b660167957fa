#pragma once
// Geometry of one shaped layout: the position under a point, carets, visual line edges,
// moving a line up or down, and the boxes covering a byte range.
#include <rivi_rodu/records.hpp>
#include <typeset/records.hpp>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace typeset {
class Layout;
}

namespace rivi_rodu::layout::cursor {

// A position and the side its caret takes: with the following text (downstream) or the
// preceding text (upstream).
struct Cursor {
  std::uint32_t index = 0;
  bool upstream = false;
  bool operator==(const Cursor&) const = default;
};

// Pill boxes carry bit 62 in their ids; the closing one also bit 0.
inline constexpr std::uint64_t PILL_BOX = std::uint64_t{1} << 62;

Cursor cursor_from_point(const typeset::Layout& layout, float x, float y);
// Left, top, right, bottom.
typeset::Rect cursor_geometry(Cursor cursor, const typeset::Layout& layout, float width);
// The start or end of the visual line holding the position.
std::uint32_t line_edge(const typeset::Layout& layout, std::uint32_t position, bool end);
// The position one line down or up at the goal x, and the goal; none below the last line.
std::optional<std::pair<std::uint32_t, float>> move_line(const typeset::Layout& layout, std::uint32_t position,
                                                         bool down, bool keep_goal, float goal_x);
// One visual step: the cursor it lands on and the x its caret is drawn at.
struct VisualMove {
  Cursor cursor;
  float x = 0;
  bool operator==(const VisualMove&) const = default;
};
// Moves one step left or right on screen within the cursor's line, over one cluster or, by
// word, over any spaces and then to the far end of the word; at the line's visual edge the
// cursor stays where it is.
VisualMove visual_move(const typeset::Layout& layout, Cursor cursor, bool right, bool word);
// Where a cursor's caret is drawn.
float caret_x(const typeset::Layout& layout, Cursor cursor);
// Merged boxes over [start, end) with their line index, in line order, left to right.
std::vector<std::pair<typeset::Rect, std::uint32_t>> range_boxes(const typeset::Layout& layout, std::uint32_t start,
                                                                 std::uint32_t end, bool include_pills);

}  // namespace rivi_rodu::layout::cursor
