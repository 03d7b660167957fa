#pragma once
// The practice step's key monitor: chords seen even while another application is in front.
#include <velloran_agent/onboarding/demo.hpp>

#include <veda/host/app/handle.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace velloran::macos::keys {
class KeyMonitor;
}

namespace velloran_agent::onboarding::keys {

struct Listener {
  std::shared_ptr<velloran::macos::keys::KeyMonitor> monitor;  // dropping the last copy removes the tap
  std::array<bool, demo::ACTION_COUNT> watched{};              // the tap reports that chord itself
};

// The tap's callback: a press matching one of the pairs queues `onboarding::pressed`.
std::function<void(std::uint32_t, std::uint32_t)> listen(demo::Presses presses, veda::app::AppHandle<Ui> app);

}  // namespace velloran_agent::onboarding::keys
