#pragma once
// Whether the tour runs at this launch, and where it resumes, from the two marker files.
#include <velloran_agent/onboarding/flow.hpp>

#include <velloran/config/config.hpp>

#include <cstdint>
#include <optional>

namespace velloran_agent::onboarding {

// The tour's steps as a launch resumes them (the values of `flow::Step`).
inline constexpr std::uint8_t STEP_WELCOME = 0;
inline constexpr std::uint8_t STEP_SETUP = 1;
inline constexpr std::uint8_t STEP_ARRANGE = 2;

using flow::record_completion_at;
// The step to resume, or none when no tour runs. A user who trusted the agent without a
// recorded step has finished: the completion marker is written.
std::optional<std::uint8_t> launch_step(const velloran::config::Env& env, bool trusted);
// The same as a step.
std::optional<flow::Step> launch_decision(const velloran::config::Env& env, bool trusted);

}  // namespace velloran_agent::onboarding
