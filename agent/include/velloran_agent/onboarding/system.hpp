#pragma once
// What the tour reaches outside the interface state: the system services and the host's
// hooks. The host fills it at start; tests fill it with simulations. Main thread only.
#include <velloran/config/config.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::cg {
class EventTaps;
}
namespace platform::tis {
class InputSources;
}
namespace platform::defaults {
class Suites;
}
namespace platform::system {
class SystemVersion;
}
namespace platform::sounds {
class Sounds;
}

namespace velloran_agent::onboarding {

struct System {
  // Null: no key monitor, no macOS settings, no sounds, no character chords for the tap.
  platform::cg::EventTaps* taps = nullptr;
  platform::tis::InputSources* input_sources = nullptr;
  platform::defaults::Suites* suites = nullptr;
  platform::system::SystemVersion* version = nullptr;
  platform::sounds::Sounds* sounds = nullptr;
  // The other window managers running now, sorted, without duplicates.
  std::function<std::vector<std::string>()> window_managers;
  // Asks every application of that window manager to quit; true when one agreed.
  std::function<bool(std::string_view name)> quit_window_manager;
  // The bundle's app category.
  std::function<std::optional<std::string>(std::string_view bundle_id)> category;
  // Floats the settings window above others (true) or puts it back (false).
  std::function<void(bool)> float_setup_window;
  // Where the marker files are found.
  velloran::config::Env env = velloran::config::Env::process();
  // The monotonic clock of the grant timer.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

System& system();

}  // namespace velloran_agent::onboarding
