#pragma once
// The messages that cross the engine's threads: requests to the main thread (`Action`),
// commands to the worker (`WorkerCommand` with its `WorkerAction`) and the worker's answers
// (`WorkerResult`), with the cancel flag that makes stale work stop.
#include <velloran/app/carried.hpp>
#include <velloran/app/channel.hpp>
#include <velloran/deep_link.hpp>
#include <velloran/direction.hpp>
#include <velloran/shortcuts.hpp>
#include <velloran/workspace/id.hpp>
#include <velloran/workspace/scratchpad_command.hpp>
#include <velloran/workspace/step.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velloran::app {

using navigation::Direction;
using shortcuts::DisplayTarget;
using workspace::ScratchpadCommand;
using workspace::WorkspaceStep;

// One user action for the worker; the variant index is its stable number (0 to 26).
class WorkerAction {
 public:
  struct Retile {
    bool operator==(const Retile&) const = default;
  };
  struct Switch {
    WorkspaceId workspace;
    bool operator==(const Switch&) const = default;
  };
  // A click in the status menu or the HUD; does not move the pointer.
  struct SwitchByPointer {
    WorkspaceId workspace;
    bool operator==(const SwitchByPointer&) const = default;
  };
  struct BackAndForth {
    bool operator==(const BackAndForth&) const = default;
  };
  struct MoveWorkspaceToDisplay {
    DisplayTarget target;
    bool operator==(const MoveWorkspaceToDisplay&) const = default;
  };
  struct Swipe {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool backward = false;
    bool four_fingers = false;
    bool operator==(const Swipe&) const = default;
  };
  struct SwitchStep {
    WorkspaceStep step;
    bool operator==(const SwitchStep&) const = default;
  };
  struct MoveFocused {
    WorkspaceId workspace;
    bool operator==(const MoveFocused&) const = default;
  };
  struct MoveFocusedFollow {
    WorkspaceId workspace;
    bool operator==(const MoveFocusedFollow&) const = default;
  };
  struct MoveStep {
    WorkspaceStep step;
    bool follow = false;
    bool operator==(const MoveStep&) const = default;
  };
  struct MoveApp {
    std::string bundle_id;
    WorkspaceId workspace;
    bool operator==(const MoveApp&) const = default;
  };
  struct MoveTab {
    bool follow = false;
    WorkspaceId workspace;
    bool operator==(const MoveTab&) const = default;
  };
  struct FocusNext {
    bool operator==(const FocusNext&) const = default;
  };
  struct FocusPrevious {
    bool operator==(const FocusPrevious&) const = default;
  };
  struct Focus {
    Direction direction;
    bool operator==(const Focus&) const = default;
  };
  struct MoveDirection {
    Direction direction;
    bool operator==(const MoveDirection&) const = default;
  };
  struct ToggleLayout {
    bool operator==(const ToggleLayout&) const = default;
  };
  struct Resize {
    bool grow = false;  // false shrinks
    bool operator==(const Resize&) const = default;
  };
  struct ResizeTo {
    std::uint32_t points = 1;  // 1 to 16384
    bool height = false;       // false means width
    bool operator==(const ResizeTo&) const = default;
  };
  struct Balance {
    bool operator==(const Balance&) const = default;
  };
  struct ToggleFullscreenLayout {
    bool operator==(const ToggleFullscreenLayout&) const = default;
  };
  struct ToggleFloat {
    bool operator==(const ToggleFloat&) const = default;
  };
  struct TogglePin {
    bool operator==(const TogglePin&) const = default;
  };
  struct MarkWrong {
    bool operator==(const MarkWrong&) const = default;
  };
  struct Arrange {
    std::vector<ArrangedApp> apps;
    bool operator==(const Arrange&) const = default;
  };
  struct Scratchpad {
    ScratchpadCommand command;
    bool operator==(const Scratchpad&) const = default;
  };
  struct HoverFocus {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t window_number = 0;
    bool operator==(const HoverFocus&) const = default;
  };

  using Value = std::variant<Retile, Switch, SwitchByPointer, BackAndForth, MoveWorkspaceToDisplay, Swipe, SwitchStep,
                             MoveFocused, MoveFocusedFollow, MoveStep, MoveApp, MoveTab, FocusNext, FocusPrevious,
                             Focus, MoveDirection, ToggleLayout, Resize, ResizeTo, Balance, ToggleFullscreenLayout,
                             ToggleFloat, TogglePin, MarkWrong, Arrange, Scratchpad, HoverFocus>;
  static constexpr std::size_t COUNT = std::variant_size_v<Value>;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  WorkerAction(T&& value) : value_(std::forward<T>(value)) {}

  const Value& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  // The action's stable number.
  std::size_t index() const { return value_.index(); }
  // The variant's name: "Retile" ... "HoverFocus".
  std::string_view name() const;

  bool operator==(const WorkerAction&) const = default;

 private:
  Value value_;
};

// A request to the main thread; the variant index is its stable number (0 to 23).
class Action {
 public:
  struct Worker {
    WorkerAction action;
    bool operator==(const Worker&) const = default;
  };
  struct HotkeyPressed {
    std::uint32_t index = 0;
    bool operator==(const HotkeyPressed&) const = default;
  };
  struct KeyObserved {
    std::uint32_t key_code = 0;
    std::uint32_t modifiers = 0;  // Carbon modifier bits
    bool operator==(const KeyObserved&) const = default;
  };
#define VELLORAN_EMPTY_ACTION(Name) \
  struct Name {                     \
    bool operator==(const Name&) const = default; \
  }
  VELLORAN_EMPTY_ACTION(ToggleAutomatic);
  VELLORAN_EMPTY_ACTION(SetupFinished);
  VELLORAN_EMPTY_ACTION(SetupClosed);
  VELLORAN_EMPTY_ACTION(RequestInventory);
  struct Arrange {
    std::vector<ArrangedApp> apps;
    bool operator==(const Arrange&) const = default;
  };
  VELLORAN_EMPTY_ACTION(UndoArrangement);
  VELLORAN_EMPTY_ACTION(OpenSettings);
  struct Open {
    deep_link::OpenTarget target;
    bool operator==(const Open&) const = default;
  };
  VELLORAN_EMPTY_ACTION(OpenSetup);
  VELLORAN_EMPTY_ACTION(RequestAccessibility);
  VELLORAN_EMPTY_ACTION(ToggleHud);
  struct HudChanged {
    bool on = false;
    bool operator==(const HudChanged&) const = default;
  };
  struct PauseOnBuiltInDisplayChanged {
    bool on = false;
    bool operator==(const PauseOnBuiltInDisplayChanged&) const = default;
  };
  VELLORAN_EMPTY_ACTION(CheckForUpdates);
  VELLORAN_EMPTY_ACTION(InstallUpdate);
  VELLORAN_EMPTY_ACTION(SwitchUpdate);
  VELLORAN_EMPTY_ACTION(OpenDownload);
  VELLORAN_EMPTY_ACTION(TerminateRequest);
  VELLORAN_EMPTY_ACTION(ToggleLaunchAtLogin);
  VELLORAN_EMPTY_ACTION(Restart);
  VELLORAN_EMPTY_ACTION(Quit);
#undef VELLORAN_EMPTY_ACTION

  using Value = std::variant<Worker, HotkeyPressed, KeyObserved, ToggleAutomatic, SetupFinished, SetupClosed,
                             RequestInventory, Arrange, UndoArrangement, OpenSettings, Open, OpenSetup,
                             RequestAccessibility, ToggleHud, HudChanged, PauseOnBuiltInDisplayChanged,
                             CheckForUpdates, InstallUpdate, SwitchUpdate, OpenDownload, TerminateRequest,
                             ToggleLaunchAtLogin, Restart, Quit>;
  static constexpr std::size_t COUNT = std::variant_size_v<Value>;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  Action(T&& value) : value_(std::forward<T>(value)) {}

  const Value& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  std::size_t index() const { return value_.index(); }
  // The variant's name: "Worker" ... "Quit".
  std::string_view name() const;

  bool operator==(const Action&) const = default;

 private:
  Value value_;
};

using ActionSender = Sender<Action>;
using ActionReceiver = Receiver<Action>;

// Shared by the main thread and the worker; true asks the command in flight to stop.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;
// Whether the flag is set; a null flag never cancels.
inline bool cancelled(const CancelFlag& cancel) { return cancel && cancel->load(std::memory_order_acquire); }

// A command for the worker.
class WorkerCommand {
 public:
  struct Run {
    DisplayOutputs outputs;
    WorkerAction action;  // Retile means reconcile and retile
    bool operator==(const Run&) const = default;
  };
  struct Gesture {
    DisplayOutputs outputs;
    GestureOutcome drag;
    bool preview = false;  // the mouse button is still down
    bool operator==(const Gesture&) const = default;
  };
  struct RestoreAll {
    std::optional<DisplayOutputs> outputs;  // absent when the displays could not be read
    bool operator==(const RestoreAll&) const = default;
  };
  struct UndoArrangement {
    std::optional<DisplayOutputs> outputs;
    bool operator==(const UndoArrangement&) const = default;
  };
  struct Inventory {
    DisplayOutputs outputs;
    bool operator==(const Inventory&) const = default;
  };
  struct Stop {
    bool operator==(const Stop&) const = default;
  };

  using Value = std::variant<Run, Gesture, RestoreAll, UndoArrangement, Inventory, Stop>;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  WorkerCommand(T&& value) : value_(std::forward<T>(value)) {}

  const Value& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  std::size_t index() const { return value_.index(); }

  // The name in the slow-command log: "retile", "action", "gesture", "restore all", ...
  std::string_view label() const;
  // Whether newer input may make it stale: a retile, or a drag preview.
  bool cancellable() const;

  // Out of line (in messages.cpp, which every user of these two links): copying, moving,
  // destroying and comparing visit every alternative.
  WorkerCommand(const WorkerCommand&);
  WorkerCommand(WorkerCommand&&) noexcept;
  WorkerCommand& operator=(const WorkerCommand&);
  WorkerCommand& operator=(WorkerCommand&&) noexcept;
  ~WorkerCommand();
  bool operator==(const WorkerCommand&) const;

 private:
  Value value_;
};

// What the worker sends back for every command but Stop.
class WorkerResult {
 public:
  struct Executed {
    std::expected<CycleStatus, std::string> outcome;
    RuntimeDebug debug;
    bool operator==(const Executed&) const = default;
  };
  struct Restored {
    std::uint64_t failed = 0;  // windows whose restore failed
    std::optional<RuntimeDebug> debug;
    bool operator==(const Restored&) const = default;
  };
  struct Inventory {
    app::Inventory inventory;
    bool operator==(const Inventory&) const = default;
  };

  using Value = std::variant<Executed, Restored, Inventory>;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  WorkerResult(T&& value) : value_(std::forward<T>(value)) {}

  const Value& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  std::size_t index() const { return value_.index(); }

  WorkerResult(const WorkerResult&);
  WorkerResult(WorkerResult&&) noexcept;
  WorkerResult& operator=(const WorkerResult&);
  WorkerResult& operator=(WorkerResult&&) noexcept;
  ~WorkerResult();
  bool operator==(const WorkerResult&) const;

 private:
  Value value_;
};

// Work abandoned through the cancel flag ends with this word; it counts as no error.
inline constexpr std::string_view CANCELLED = "cancelled";
inline bool is_cancelled(std::string_view error) { return error.ends_with(CANCELLED); }

}  // namespace velloran::app
