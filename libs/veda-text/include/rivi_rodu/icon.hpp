#pragma once
// An icon compiled into the program: a static record whose address is its identity.
#include <string_view>

namespace rivi_rodu::icon {

struct Icon {
  std::string_view name;  // kebab-case, such as "check-small"
  std::string_view svg;   // a whole document or bare body elements
  float size = 16;        // the side of the square box the drawing is made in
};

using IconSource = Icon;
using IconSpec = Icon;

}  // namespace rivi_rodu::icon
