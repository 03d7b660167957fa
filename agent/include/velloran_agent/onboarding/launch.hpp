#pragma once
// Whether the tour runs at this launch, and where it resumes, from the two marker files.
#include <velloran/config/config.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace velloran_agent::onboarding {

// The tour's steps as a launch resumes them.
inline constexpr std::uint8_t STEP_WELCOME = 0;
inline constexpr std::uint8_t STEP_SETUP = 1;
inline constexpr std::uint8_t STEP_ARRANGE = 2;

// Writes "onboarding-complete" in the folder and removes "onboarding-step".
std::expected<void, std::string> record_completion_at(const std::filesystem::path& folder);
// The step to resume, or none when no tour runs. A user who trusted the agent without a
// recorded step has finished: the completion marker is written.
std::optional<std::uint8_t> launch_step(const velloran::config::Env& env, bool trusted);

}  // namespace velloran_agent::onboarding
