// The colour the window surface is cleared to before the frame's instances are drawn.
#include <veda/runtime/commit/measurement.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/paint/blend.hpp>

namespace veda::runtime {

std::array<float, 4> RuntimeCore::clear_color() const {
  if (transparent) return {0, 0, 0, 0};
  const auto& nodes = tree.nodes;
  std::size_t root = 0;
  if (!nodes.empty() && nodes[0].key && *nodes[0].key == commit::FRAME_KEY) root = 1;
  if (root >= nodes.size()) return {0, 0, 0, 1};
  const Node& n = nodes[root];
  constexpr dovu_diradi::scene::PropId FILL_COLOR = 64;
  zevo_zovi::Color c = n.visual.background;
  if (scene.slot(n.id) && scene.store().find(n.id, FILL_COLOR))
    if (const auto live = scene.get_color(n.id, FILL_COLOR)) c = *live;
  if (paint.encode != 0) {
    c.r = paint::blend::encode(c.r);
    c.g = paint::blend::encode(c.g);
    c.b = paint::blend::encode(c.b);
  }
  return {c.r, c.g, c.b, 1};
}

}  // namespace veda::runtime
