#pragma once
// Text widths for code that has no text system in hand, such as a view being built.
#include <rivi_rodu/layout/span.hpp>

#include <string_view>

namespace rivi_rodu::measure {

// The full width (trailing spaces included) of a text on one line, in layout units, from
// this thread's own text system.
float advance(std::string_view text, const layout::span::LayoutStyle& style);

}  // namespace rivi_rodu::measure
