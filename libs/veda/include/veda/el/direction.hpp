#pragma once
// Writing direction of elements, and mirroring of visuals laid out right to left.
#include <rivi_rodu/direction.hpp>

#include <optional>
#include <string_view>

namespace veda::el {
class El;
namespace visual {
struct Visual;
}
}  // namespace veda::el

namespace veda::el::direction {

// The direction the first strong character decides: the element's text, an input's editor
// text or placeholder, else its children in order; none when nothing decides.
std::optional<rivi_rodu::direction::Direction> first_strong(const El& el);
// The text library's first-strong search (rule P2 of UAX #9, isolates skipped).
using rivi_rodu::direction::first_strong_char;
// Swaps left for right in the radii, per-side borders, fade clip, corner clip and the angle
// of an angled gradient.
void mirror_visual(visual::Visual& visual);

}  // namespace veda::el::direction
