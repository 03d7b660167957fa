#pragma once
// A literal layout of an element tree, until the layout solver measures views: fixed sizes
// and absolute insets as given, other children one after another along the flex direction
// inside the padding with the gap, text leaves at the fixed face's size. Nodes of fixed size
// or absolute inset land where the solver places them too.
#include <veda/el/el.hpp>

#include <array>
#include <vector>

namespace veda::runtime::commit::literal {

// The size of the text on a single line: its advance and the style's line height.
std::array<float, 2> text_size(const el::El& text_el);

// One rectangle (x, y, width, height, in window points) per element in pre-order, children in
// El::all_children order; the root gets the viewport's width and its own or its content's height.
std::vector<std::array<float, 4>> lay_out(const el::El& root, float width, float height);

}  // namespace veda::runtime::commit::literal
