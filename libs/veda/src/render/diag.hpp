#pragma once
// The renderer's one-line diagnostics on standard error.
#include <string_view>

namespace veda::render::diag {

// Prints "veda: " and the line.
void say(std::string_view line);

}  // namespace veda::render::diag
