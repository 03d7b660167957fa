#include <veda/runtime/paint/soft_edges.hpp>

#include <cmath>

namespace veda::runtime::paint::soft_edges {

float fade_length(float value) { return value > 131'072.f ? value - 131'072.f : std::fabs(value); }

void inherit_fade(std::array<float, 4>& fades, std::array<float, 4>& edges, const std::array<float, 4>& container_edges,
                  const std::array<float, 4>& container_fades) {
  for (int e = 0; e < 4; ++e) {
    const float n = fade_length(container_fades[e]);
    if (n == 0) continue;
    const float c = fade_length(fades[e]);
    const float d = e < 2 ? container_edges[e] - edges[e] : edges[e] - container_edges[e];
    if (n >= c || d >= c) {
      fades[e] = container_fades[e];
      edges[e] = container_edges[e];
    }
  }
}

}  // namespace veda::runtime::paint::soft_edges
