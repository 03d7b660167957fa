#pragma once
// The tour's playground scenes: every page and state without touching the system.
#include <velloran_agent/onboarding/arrange/board.hpp>
#include <velloran_agent/onboarding/flow.hpp>
#include <velloran_agent/playground/playground.hpp>

#include <array>

namespace velloran_agent {
struct Ui;
}

namespace velloran_agent::onboarding {

void tour_scene(Ui& ui, flow::Step step, bool trusted, bool waiting);
void board_scene(Ui& ui, arrange::Board board);

extern const std::array<playground::Scene, 16> SCENES;

}  // namespace velloran_agent::onboarding
