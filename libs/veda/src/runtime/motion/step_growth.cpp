// Per-frame growth of the growth stacks, the scroll step's share of motion time, and colour
// reads from the scene.
#include <veda/runtime/core.hpp>

#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/store.hpp>

namespace veda::runtime {

bool RuntimeCore::step_growth(float) { return false; }

bool RuntimeCore::step_scroll_by(float, bool) {
  // No scroll area animates yet: the owed time is taken so it cannot pile up.
  motion.scroll_time = 0;
  return false;
}

zevo_zovi::Color RuntimeCore::color(NodeId, dovu_diradi::scene::PropId, zevo_zovi::Color fallback) const {
  return fallback;
}

}  // namespace veda::runtime
