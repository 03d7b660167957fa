#pragma once
// Stick-to-bottom: the spring glide toward an end and the at-bottom decision. The slack
// record itself opens every scroll state.
#include <veda/runtime/scroll/tables.hpp>

#include <optional>

namespace veda::runtime::scroll::bottom {

// One frame of the Glide mode; true while it continues.
bool glide(ScrollState& state, float dt);

// Whether an area counts as away from its end: the distance to the (heading-capped) end
// exceeds the threshold and the tail's height.
bool away(const ScrollState& state, float threshold, std::optional<float> tail_height);

}  // namespace veda::runtime::scroll::bottom
