#pragma once
// Small rules the agent loop's sources share.
#include <velloran/app/app_loop/agent.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace velloran::app::app_loop {

inline constexpr std::string_view SHORTCUTS_NOT_APPLIED = "Shortcuts not applied";

// Errors that outlive a start of tiling.
inline bool keeps_error(const std::optional<std::string>& error) {
  return error && (error->starts_with("Update failed: ") || error->starts_with(SHORTCUTS_NOT_APPLIED));
}

// A topology of built-in displays only (the pause-on-built-in-display rule).
inline bool builtin_only(const std::optional<Topology>& topology) {
  return topology && topology->first >= 1 && topology->second == 0;
}

}  // namespace velloran::app::app_loop
