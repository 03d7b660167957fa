#pragma once
// Builders for simulated desktops used by the adapter tests.
#include <platform/sim/desktop.hpp>

#include <optional>
#include <string>

namespace velloran::macos::testing {

namespace sim = platform::sim;

inline sim::WindowSpec window_spec(std::uint32_t number, sim::Frame frame,
                                   std::optional<std::string> title = std::nullopt) {
  sim::WindowSpec w;
  w.number = number;
  w.frame = frame;
  w.title = std::move(title);
  return w;
}

inline sim::AppSpec app_spec(std::int32_t pid, double launch_date, std::string name = "App") {
  sim::AppSpec a;
  a.pid = pid;
  a.launch_date = launch_date;
  a.name = std::move(name);
  a.bundle_id = "com.example." + a.name;
  return a;
}

inline sim::DisplaySpec display_spec(std::uint32_t number, std::string name, platform::screens::AppKitRect frame,
                                     platform::screens::AppKitRect visible) {
  sim::DisplaySpec d;
  d.number = number;
  d.name = std::move(name);
  d.frame = frame;
  d.visible_frame = visible;
  return d;
}

}  // namespace velloran::macos::testing
