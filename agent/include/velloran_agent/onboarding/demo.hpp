#pragma once
// The practice model of the tour's try-it step: two practice workspaces of two windows each.
#include <velloran/shortcuts.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace velloran_agent {
struct Ui;
}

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

using Chords = std::array<std::optional<velloran::shortcuts::Chord>, ACTION_COUNT>;
// (key code, Carbon modifier mask) for the key monitor.
using KeyPair = std::pair<std::uint32_t, std::uint32_t>;
using Presses = std::array<std::optional<KeyPair>, ACTION_COUNT>;

// The practice chords in force, in action order.
Chords chords(const Ui& ui);
Chords chords_of(const velloran::shortcuts::Shortcuts& shortcuts,
                 std::span<const velloran::workspace::WorkspaceId> named = {});
std::optional<std::uint8_t> asked(const Chords& chords, const velloran::shortcuts::Chord& pressed);
Presses presses(const Chords& chords);

}  // namespace velloran_agent::onboarding::demo
