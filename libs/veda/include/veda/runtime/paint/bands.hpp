#pragma once
// Large records drawn as four bands around an interior that is left undrawn.
#include <veda/render/instance.hpp>

#include <array>
#include <vector>

namespace veda::runtime::paint::bands {

// The corner extent of a signed radius: a continuous (negative) corner reaches further.
float corner_extent(float r);
// Appends `templ` whole, or as four bands around `inner` (a, b, c, e relative to its rect's
// origin) whose windows reach `reach` pixels beyond the rect.
void push(std::vector<render::instance::Instance>& instances, const render::instance::Instance& templ,
          const std::array<float, 4>& inner, float reach);
// A kind-0 ring through push, its interior inside the radii and the border.
void push_ring(std::vector<render::instance::Instance>& instances, const render::instance::Instance& ring);

}  // namespace veda::runtime::paint::bands
