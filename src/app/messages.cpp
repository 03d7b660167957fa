#include <velloran/app/messages.hpp>

#include <array>

namespace velloran::app {

namespace {

constexpr std::array<std::string_view, WorkerAction::COUNT> WORKER_ACTION_NAMES = {
    "Retile",      "Switch",     "SwitchByPointer",
    "BackAndForth", "MoveWorkspaceToDisplay", "Swipe",
    "SwitchStep",  "MoveFocused", "MoveFocusedFollow",
    "MoveStep",    "MoveApp",    "MoveTab",
    "FocusNext",   "FocusPrevious", "Focus",
    "MoveDirection", "ToggleLayout", "Resize",
    "ResizeTo",    "Balance",    "ToggleFullscreenLayout",
    "ToggleFloat", "TogglePin",  "MarkWrong",
    "Arrange",     "Scratchpad", "HoverFocus",
};

constexpr std::array<std::string_view, Action::COUNT> ACTION_NAMES = {
    "Worker",          "HotkeyPressed",   "KeyObserved",        "ToggleAutomatic",
    "SetupFinished",   "SetupClosed",     "RequestInventory",   "Arrange",
    "UndoArrangement", "OpenSettings",    "Open",               "OpenSetup",
    "RequestAccessibility", "ToggleHud",  "HudChanged",         "PauseOnBuiltInDisplayChanged",
    "CheckForUpdates", "InstallUpdate",   "SwitchUpdate",       "OpenDownload",
    "TerminateRequest", "ToggleLaunchAtLogin", "Restart",       "Quit",
};

}  // namespace

static_assert(std::is_nothrow_move_constructible_v<WorkerCommand::Value> &&
              std::is_nothrow_move_assignable_v<WorkerCommand::Value>);
WorkerCommand::WorkerCommand(const WorkerCommand&) = default;
WorkerCommand::WorkerCommand(WorkerCommand&&) noexcept = default;
WorkerCommand& WorkerCommand::operator=(const WorkerCommand&) = default;
WorkerCommand& WorkerCommand::operator=(WorkerCommand&&) noexcept = default;
WorkerCommand::~WorkerCommand() = default;
bool WorkerCommand::operator==(const WorkerCommand&) const = default;

static_assert(std::is_nothrow_move_constructible_v<WorkerResult::Value> &&
              std::is_nothrow_move_assignable_v<WorkerResult::Value>);
WorkerResult::WorkerResult(const WorkerResult&) = default;
WorkerResult::WorkerResult(WorkerResult&&) noexcept = default;
WorkerResult& WorkerResult::operator=(const WorkerResult&) = default;
WorkerResult& WorkerResult::operator=(WorkerResult&&) noexcept = default;
WorkerResult::~WorkerResult() = default;
bool WorkerResult::operator==(const WorkerResult&) const = default;


std::string_view WorkerAction::name() const { return WORKER_ACTION_NAMES[value_.index()]; }

std::string_view Action::name() const { return ACTION_NAMES[value_.index()]; }

std::string_view WorkerCommand::label() const {
  switch (value_.index()) {
    case 0: return std::get<Run>(value_).action.get_if<WorkerAction::Retile>() ? "retile" : "action";
    case 1: return "gesture";
    case 2: return "restore all";
    case 3: return "undo arrangement";
    case 4: return "inventory";
    default: return "stop";
  }
}

bool WorkerCommand::cancellable() const {
  if (const auto* run = get_if<Run>()) return run->action.get_if<WorkerAction::Retile>() != nullptr;
  if (const auto* gesture = get_if<Gesture>()) return gesture->preview;
  return false;
}

}  // namespace velloran::app
