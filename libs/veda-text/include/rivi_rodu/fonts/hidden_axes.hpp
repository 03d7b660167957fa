#pragma once
// Values of a variable face's hidden axes at a weight, taken from its named instances.
#include <typeset/style.hpp>

#include <vector>

namespace typeset {
class Face;
}

namespace rivi_rodu::fonts::hidden_axes {

// Settings of the hidden axes (other than wght) at weight `w`, leaving out those at their
// default; empty for a face without wght, hidden axes or usable instances.
std::vector<typeset::FontVariation> hidden_axes(const typeset::Face& face, float w);

}  // namespace rivi_rodu::fonts::hidden_axes
