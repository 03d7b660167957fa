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
// The direction of a text's first strong character by rule P2 of UAX #9, skipping isolates;
// a paragraph separator ends the search unless `paragraphs`, where it resets the nesting.
std::optional<rivi_rodu::direction::Direction> first_strong_char(std::string_view text, bool paragraphs);
// Swaps left for right in the radii, per-side borders, fade clip, corner clip and the angle
// of an angled gradient.
void mirror_visual(visual::Visual& visual);

}  // namespace veda::el::direction
