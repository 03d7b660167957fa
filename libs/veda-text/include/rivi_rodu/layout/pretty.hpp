#pragma once
// Balanced wrapping and tab stops.
#include <rivi_rodu/layout/line_break.hpp>
#include <rivi_rodu/layout/span.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace rivi_rodu::layout::pretty {

// Width caps that rebalance the last lines of paragraphs whose last line is one short,
// unbreakable piece; the layout is already broken greedily at `max_width` (pixels).
std::vector<line_break::Cap> caps(const typeset::Layout& layout, std::string_view text, float size, float scale,
                                  float max_width);
// The (line index within the paragraph, width) caps of the paragraph on lines
// [first, last].
std::vector<std::pair<std::size_t, float>> paragraph(const typeset::Layout& layout, std::size_t first,
                                                     std::size_t last, std::string_view text, float size, float scale,
                                                     float max_width);
// Whether balanced wrapping is switched on for the process; nothing switches it on.
bool pretty_wrap();

struct TabStop {
  std::uint32_t position = 0;  // byte of the tab
  std::uint32_t columns = 0;   // columns the tab spans
  bool operator==(const TabStop&) const = default;
};

// The tabs of the monospace parts of a text (all of it when `mono`), each with the columns
// (1 to 4) it takes to the next multiple of four; columns restart after a line feed.
std::vector<TabStop> mono_tab_stops(std::string_view text, std::span<const span::Span> spans, bool mono);
// Stops `mono_tab_stops` returns on this thread instead, for tests; none to stop.
void set_tab_stops_for_test(std::optional<std::vector<TabStop>> stops);

}  // namespace rivi_rodu::layout::pretty
