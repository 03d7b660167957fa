#pragma once
// The context a view function builds with.
#include <cstdint>

namespace veda::runtime::cx {

struct CxCore {
  float width = 0;
  float height = 0;
  float scale = 1;
  bool dark = true;
  bool reduce_motion = false;
  // The runtime's values; a view may ask for others.
  float time_scale = 1;
  float content_zoom = 1;
  bool sticky = false;  // stays set once any absorbed context set it
};

}  // namespace veda::runtime::cx
