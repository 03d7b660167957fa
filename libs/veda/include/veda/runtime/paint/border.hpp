#pragma once
// The background of a bordered box as its own record, drawn before the ring.
#include <veda/render/instance.hpp>

namespace veda::runtime::paint::border {

// A kind-0 record of the fill of a bordered kind-0 or kind-4 record, pulled in by half the
// border where the border is opaque and the corners are round (when shrinking is allowed).
render::instance::Instance fill_under(const render::instance::Instance& bordered, bool allow_shrink);

}  // namespace veda::runtime::paint::border
