#pragma once
// The practice model of the tour's try-it step: two practice workspaces of two windows each.
#include <array>
#include <cstdint>

namespace velloran_agent::onboarding::demo {

// The layout mode of a practice workspace.
enum class Mode : std::uint8_t { Tiled = 0, Floated = 1, Fullscreen = 2 };
// How the practice desktop draws one window.
enum class Pose : std::uint8_t { Tiled = 0, Lifted = 1, Behind = 2 };

struct DemoWorkspace {
  std::uint64_t front = 0;  // 0 or 1: which of the two windows is in front
  Mode mode = Mode::Tiled;
  bool operator==(const DemoWorkspace&) const = default;
};

// All zero when a tour starts.
struct Demo {
  std::array<DemoWorkspace, 2> workspaces{};
  std::uint64_t active = 0;  // 0: practice workspace 1 shown, 1: workspace 2
  std::uint64_t stage = 0;   // the script prompt, 0 to 7; 7 is the script done
  bool operator==(const Demo&) const = default;
};

}  // namespace velloran_agent::onboarding::demo
