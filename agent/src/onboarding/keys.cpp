#include <velloran_agent/onboarding/keys.hpp>

#include <velloran_agent/onboarding/onboarding.hpp>
#include <velloran_agent/ui.hpp>

namespace velloran_agent::onboarding::keys {

std::function<void(std::uint32_t, std::uint32_t)> listen(demo::Presses presses, veda::app::AppHandle<Ui> app) {
  // Runs on the tap's thread of delivery: it never touches the tour, it only queues.
  return [presses, app](std::uint32_t code, std::uint32_t mask) {
    for (std::uint8_t i = 0; i < demo::ACTION_COUNT; ++i) {
      if (!presses[i] || presses[i]->first != code || presses[i]->second != mask) continue;
      app.update_if([i](Ui& ui, veda::el::tx::Tx& tx) { return pressed(ui, i, tx); });
      return;
    }
  };
}

}  // namespace velloran_agent::onboarding::keys
