#pragma once
// Fitting monospace runs into the line height of proportional text.
#include <rivi_rodu/layout/span.hpp>

#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace rivi_rodu::layout::inline_fit {

struct LineHeightRange {
  TextRange range;
  float height = 0;  // absolute, layout units
};

// Line heights that keep monospace spans within the base face's extents. Not fitted yet:
// none.
std::vector<LineHeightRange> mono_fits(const typeset::Layout& layout, std::string_view text,
                                       std::span<const span::Span> spans, const span::LayoutStyle& style, float scale,
                                       std::pair<float, float> extents);

}  // namespace rivi_rodu::layout::inline_fit
