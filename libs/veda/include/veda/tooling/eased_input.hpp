#pragma once
// The eased events of scripted scrolls and window resizes.
#include <veda/tooling/script.hpp>

#include <vector>

namespace veda::tooling::eased_input {

// A move to the target, then wheel steps adding up to (dx, dy) that slow towards the end,
// and a fling when asked.
void swipe(std::vector<Ev>& out, double t, const Target& at, float dx, float dy, double dur, bool fling);
// Resize totals from (0, 0) to (dw, dh), eased in and out.
void resize(std::vector<Ev>& out, double t, float dw, float dh, double dur);

}  // namespace veda::tooling::eased_input
