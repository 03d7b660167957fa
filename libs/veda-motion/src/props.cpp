#include <dovu_diradi/props.hpp>

#include <base/debug_format.hpp>

#include <iterator>

namespace dovu_diradi::props {

const char* prop_name(PropId p) {
  static constexpr const char* BUILTIN[12] = {"opacity", "frame",  "offset", "scale",    "rotation", "blur",
                                              "radius",  "fill",   "mask",   "scroll",   "presence", "travel"};
  if (p < 12) return BUILTIN[p];
  if (p >= 69 && p <= 72) return "shadow-color";
  if (p == 75 || p == 76) return "gradient-color";
  if (p >= 80 && p <= 87) return "radial-color";
  if (p >= 90 && p <= 93) return "shadow";
  switch (p) {
    case 64: return "fill-color";
    case 65: return "border-color";
    case 66: return "text-color";
    case 67: return "hover-color";
    case 68: return "press-color";
    case 73: return "hover";
    case 74: return "press";
    case 77: return "outline-color";
    case 78: return "border-bottom-color";
    case 79: return "press-scale";
    case 88: return "icon-turn";
    case 89: return "scale";
    case 94: return "group-rest";
    case 95: return "trim";
    default: return "custom";
  }
}

std::string node_debug(NodeId id) {
  std::string out;
  base::write_tuple(std::back_inserter(out), "NodeId", id);
  return out;
}

std::string prop_debug(PropId prop) {
  std::string out;
  base::write_tuple(std::back_inserter(out), "PropId", prop);
  return out;
}

}  // namespace dovu_diradi::props
