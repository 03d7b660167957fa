#pragma once
// Named marks over shown text, painted as plain rectangles line by line.
#include <veda/runtime/selection/rects.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::runtime::selection::text_marks {

// Pushes one rectangle per box of each line of [start, end) of the source text; `elision`
// (cut start, cut end) maps source positions onto text shown with an ellipsis in the cut.
void push_mark(std::vector<render::instance::Instance>& instances, const rivi_rodu::paragraphs::TextFlow& flow,
               std::string_view text, std::uint64_t start, std::uint64_t end,
               std::optional<std::pair<std::uint64_t, std::uint64_t>> elision,
               const selectable::HighlightFrame& frame);

}  // namespace veda::runtime::selection::text_marks
