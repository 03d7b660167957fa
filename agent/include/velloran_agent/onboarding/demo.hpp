#pragma once
// The practice model of the tour's try-it step (the stage library's), and the chords that
// drive it.
#include <velloran_stage/demo.hpp>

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

using velloran_stage::demo::ACTION_COUNT;
using velloran_stage::demo::Demo;
using velloran_stage::demo::DemoWorkspace;
using velloran_stage::demo::DONE_STAGE;
using velloran_stage::demo::expected_action;
using velloran_stage::demo::FULLSCREEN;
using velloran_stage::demo::Mode;
using velloran_stage::demo::Pose;
using velloran_stage::demo::Press;
using velloran_stage::demo::SWITCH_TO_1;
using velloran_stage::demo::SWITCH_TO_2;
using velloran_stage::demo::TOGGLE_FLOAT;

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
