#include "build.hpp"

#include <base/panic.hpp>

#include <array>
#include <string>

namespace velloran_stage::build {

std::uint64_t checked(std::uint64_t value, std::string_view what) {
  // The demo only sets and toggles these; anything else is a fault upstream, not a drawing.
  if (value > 1) base::panic("practice desktop: " + std::string(what) + " " + std::to_string(value) + " is outside 0..1");
  return value;
}

std::string_view app_of(std::uint64_t workspace, std::uint64_t index) {
  static constexpr std::array<std::array<std::string_view, 2>, 2> APPS{{
      {"com.apple.Safari", "com.apple.Terminal"},
      {"com.apple.Notes", "com.apple.mail"},
  }};
  return APPS[checked(workspace, "workspace")][checked(index, "window")];
}

}  // namespace velloran_stage::build
