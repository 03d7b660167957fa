#pragma once
// What the main thread has in flight at the worker and what must follow it. Used only
// on the main thread; the worker itself never sees this state.
#include <velloran/app/messages.hpp>

#include <functional>
#include <optional>
#include <variant>

namespace platform::screens {
class Screens;
}

namespace velloran::app::app_loop::dispatch {

// What must follow the command in flight.
enum class Then : std::uint8_t { Nothing, Restore, Retry };

struct Idle {
  bool operator==(const Idle&) const = default;
};
struct Busy {
  bool cancellable = false;
  Then then = Then::Nothing;
  bool undo = false;  // for the restore that follows
  bool operator==(const Busy&) const = default;
};
struct Restoring {
  bool undo = false;
  std::optional<bool> next;  // a further restore asked for meanwhile, with its undo flag
  bool operator==(const Restoring&) const = default;
};
struct RetryRestore {
  bool undo = false;
  bool operator==(const RetryRestore&) const = default;
};
struct RestoreNext {
  bool undo = false;
  bool operator==(const RestoreNext&) const = default;
};

using DispatchState = std::variant<Idle, Busy, Restoring, RetryRestore, RestoreNext>;

// Reads the displays for a command; the status sink shows "Display error: {}".
using StatusSink = std::function<void(const std::string&)>;

class WorkerDispatch {
 public:
  explicit WorkerDispatch(Sender<WorkerCommand> sender);

  // False when stopped (the command is dropped) or the worker is gone.
  bool send(WorkerCommand command);
  // Sends RestoreAll, or UndoArrangement when `undo`, with the displays when readable.
  bool send_restore_of(bool undo, platform::screens::Screens& screens);
  void stop();

  // Commands built around fresh display outputs; a display error is shown through
  // `status` and nothing is sent.
  bool send_with_outputs(platform::screens::Screens& screens, const StatusSink& status,
                         const std::function<WorkerCommand(DisplayOutputs)>& build);
  bool send_retile(platform::screens::Screens& screens, const StatusSink& status);
  bool send_gesture_preview(platform::screens::Screens& screens, const StatusSink& status, GestureOutcome drag);
  bool send_inventory(platform::screens::Screens& screens, const StatusSink& status);

  // Transitions as results arrive and restores are asked for.
  void command_finished();
  void restore_finished(std::uint64_t failed);
  void request_restore(bool undo, platform::screens::Screens& screens);

  bool occupied() const;
  bool restore_pending() const;
  bool idle() const;
  // Busy with a command that newer input may cancel.
  bool cancellable_in_flight() const;

  bool stopped() const { return stopped_; }
  const DispatchState& state() const { return state_; }
  // For tests and the tick's worker-gone handling.
  void set_state(DispatchState state) { state_ = state; }
  // The worker is gone: nothing is sent any more.
  void mark_stopped() {
    stopped_ = true;
    state_ = Idle{};
  }

 private:
  Sender<WorkerCommand> sender_;
  bool stopped_ = false;
  DispatchState state_ = Idle{};
};

}  // namespace velloran::app::app_loop::dispatch
