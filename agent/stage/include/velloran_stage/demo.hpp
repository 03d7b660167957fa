#pragma once
// The practice model of the tour's try-it step: two practice workspaces of two windows each,
// and the script of prompts the practised actions walk through.
#include <array>
#include <cstdint>

namespace velloran_stage::demo {

// The layout mode of a practice workspace.
enum class Mode : std::uint8_t { Tiled = 0, Floated = 1, Fullscreen = 2 };
// How the practice desktop draws one window.
enum class Pose : std::uint8_t { Tiled = 0, Lifted = 1, Behind = 2 };

struct DemoWorkspace {
  std::uint64_t front = 0;  // 0 or 1: which of the two windows is in front
  Mode mode = Mode::Tiled;
  bool operator==(const DemoWorkspace&) const = default;
};

// Practice actions, in chord order.
inline constexpr std::uint8_t SWITCH_TO_2 = 0;
inline constexpr std::uint8_t SWITCH_TO_1 = 1;
inline constexpr std::uint8_t TOGGLE_FLOAT = 2;
inline constexpr std::uint8_t FULLSCREEN = 3;
inline constexpr std::uint8_t ACTION_COUNT = 4;
// The stage once every prompt is done.
inline constexpr std::uint64_t DONE_STAGE = 7;

struct Press {
  bool changed = false;    // anything in the demo changed
  bool completed = false;  // the current prompt was completed
  bool operator==(const Press&) const = default;
};

// All zero when a tour starts.
struct Demo {
  std::array<DemoWorkspace, 2> workspaces{};
  std::uint64_t active = 0;  // 0: practice workspace 1 shown, 1: workspace 2
  std::uint64_t stage = 0;   // the script prompt, 0 to 7; 7 is the script done
  bool operator==(const Demo&) const = default;

  Press press(std::uint8_t action);
};

// The action the script expects at a stage below 7.
std::uint8_t expected_action(std::uint64_t stage);

}  // namespace velloran_stage::demo
