#pragma once
// The sentences user actions answer with when they stop. The actions that produce them
// use these constants, so a test can hold every one against its cause.
#include <array>
#include <string_view>

namespace velloran::app::commands::errors {

inline constexpr std::string_view FOCUS_UNAVAILABLE = "Focused window is unavailable";
inline constexpr std::string_view FOCUS_NOT_MANAGED = "Focused window is not managed by Velloran";
inline constexpr std::string_view WINDOW_NOT_MANAGED = "Window is not managed by Velloran";
inline constexpr std::string_view FOCUS_NOT_ACTIVE = "Focused window is not on an active workspace";
inline constexpr std::string_view PINNED_BY_RULE = "Focused window is pinned by a window rule";
inline constexpr std::string_view PIN_NEEDS_FLOAT = "Focused window could not float, so it cannot be pinned";
inline constexpr std::string_view ALREADY_HIDDEN = "Focused window is already hidden in the scratchpad";
inline constexpr std::string_view KEEPS_MOVING_BACK =
    "Focused window keeps moving itself back on screen, so it cannot be hidden";
inline constexpr std::string_view FOCUS_CLOSED = "Focused window has closed";
inline constexpr std::string_view NOT_MOVED_OFF_SCREEN = "Focused window could not be moved off-screen";
inline constexpr std::string_view SCRATCHPAD_OFF = "Scratchpad is off (set [labs] scratchpad = true in config.toml)";
inline constexpr std::string_view STEPS_OFF =
    "Workspace steps are off (set [labs] workspace_steps = true in config.toml)";
// Placeholder: "reordering", "resizing" or "balancing".
inline constexpr std::string_view EXIT_FULLSCREEN_LAYOUT = "Exit Fullscreen Layout before {} the split layout";
inline constexpr std::string_view NO_PREVIOUS_WORKSPACE = "No previous workspace";
// Placeholder: the bundle identifier.
inline constexpr std::string_view NO_MANAGED_WINDOW = "No managed window found for {}";
// Placeholder: the window.
inline constexpr std::string_view COULD_NOT_FOCUS_TAB = "Could not focus {} to detach its tab";
// Placeholder: the reason.
inline constexpr std::string_view MOVE_TAB_FAILED = "Move Tab to New Window failed: {}";
// Placeholder: the observation's message.
inline constexpr std::string_view OBSERVATION_ERROR = "Observation error: {}";

inline constexpr std::array ALL = {
    FOCUS_UNAVAILABLE, FOCUS_NOT_MANAGED,     WINDOW_NOT_MANAGED, FOCUS_NOT_ACTIVE,   PINNED_BY_RULE,
    PIN_NEEDS_FLOAT,   ALREADY_HIDDEN,        KEEPS_MOVING_BACK,  FOCUS_CLOSED,       NOT_MOVED_OFF_SCREEN,
    SCRATCHPAD_OFF,    STEPS_OFF,             EXIT_FULLSCREEN_LAYOUT, NO_PREVIOUS_WORKSPACE, NO_MANAGED_WINDOW,
    COULD_NOT_FOCUS_TAB, MOVE_TAB_FAILED,     OBSERVATION_ERROR,
};

}  // namespace velloran::app::commands::errors
