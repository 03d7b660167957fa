#pragma once
// Showing a window as a list of small effects, computed from the kind of show and the
// window's condition; the host carries them out in order.
#include <zevo_zovi/machine.hpp>

#include <cstdint>

namespace veda::window::state::reveal {

enum class Kind : std::uint8_t { Quiet = 0, Activating = 1, Launcher = 2 };

// The low byte of the flags.
enum class Condition : std::uint8_t { ShownUncovered = 0, ShownCovered = 1, NoWindow = 2, NotShown = 3 };

enum class Code : std::uint8_t {
  SyncPreferences = 0,
  BuildForShow = 1,
  TakeFrameRequest = 2,
  Place = 3,
  CreateWindow = 4,
  Show = 5,
  Unminimize = 6,
  ForceRebuild = 7,
  MarkShown = 8,
  RescheduleWakes = 9,
  PublishWindowNumber = 10,
  Focus = 11,
  Redraw = 12,
  RedrawUnlessSettled = 13,
};

struct RevealEffect {
  Code code = Code::SyncPreferences;
  std::uint8_t arg = 0;
  bool operator==(const RevealEffect&) const = default;
};
using Effects = zevo_zovi::machine::Effects<RevealEffect>;

constexpr std::uint16_t flags(Condition condition, bool minimized) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(condition) | (minimized ? 0x100 : 0));
}

struct Reveal {
  static Effects effects(Kind kind, std::uint16_t flags);
};

}  // namespace veda::window::state::reveal
