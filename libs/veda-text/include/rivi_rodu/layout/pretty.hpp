#pragma once
// Balanced wrapping and tab stops.
#include <rivi_rodu/layout/line_break.hpp>
#include <rivi_rodu/layout/span.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace rivi_rodu::layout::pretty {

// Width caps that even out the lines just made. Not computed yet: none.
std::vector<line_break::Cap> caps(const typeset::Layout& layout, std::span<const line_break::Cap> widths);

struct TabStop {
  std::uint32_t position = 0;  // byte of the tab
  std::uint32_t columns = 0;   // columns the tab spans
};

// The tab stops of a text. No stops are found yet: none, unless a test set some.
std::vector<TabStop> mono_tab_stops(std::string_view text, std::span<const span::Span> spans, bool mono);
// Stops `mono_tab_stops` returns on this thread instead, for tests; none to stop.
void set_tab_stops_for_test(std::optional<std::vector<TabStop>> stops);

}  // namespace rivi_rodu::layout::pretty
