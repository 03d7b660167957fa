#include <velloran/app/app_loop/dispatch.hpp>

#include <velloran/macos/displays.hpp>

#include <base/overloaded.hpp>

#include <fmt/format.h>

namespace velloran::app::app_loop::dispatch {

WorkerDispatch::WorkerDispatch(Sender<WorkerCommand> sender) : sender_(std::move(sender)) {}

bool WorkerDispatch::send(WorkerCommand command) {
  if (stopped_) return false;
  const bool cancellable = command.cancellable();
  if (!sender_.send(std::move(command))) {
    stopped_ = true;
    state_ = Idle{};
    return false;
  }
  state_ = std::visit(base::Overloaded{
                          [&](const Idle&) -> DispatchState { return Busy{cancellable, Then::Nothing, false}; },
                          [&](const Busy& b) -> DispatchState { return Busy{cancellable, b.then, b.undo}; },
                          // The command waits at the worker behind the restore.
                          [&](const Restoring& r) -> DispatchState { return r; },
                          [&](const RetryRestore& r) -> DispatchState { return Busy{cancellable, Then::Retry, r.undo}; },
                          [&](const RestoreNext& r) -> DispatchState { return Busy{cancellable, Then::Restore, r.undo}; },
                      },
                      state_);
  return true;
}

bool WorkerDispatch::send_restore_of(bool undo, platform::screens::Screens& screens) {
  if (stopped_) return false;
  std::optional<DisplayOutputs> outputs;
  if (auto read = macos::displays::outputs(screens)) outputs = std::move(*read);
  WorkerCommand command = undo ? WorkerCommand(WorkerCommand::UndoArrangement{std::move(outputs)})
                               : WorkerCommand(WorkerCommand::RestoreAll{std::move(outputs)});
  if (!sender_.send(std::move(command))) {
    stopped_ = true;
    state_ = Idle{};
    return false;
  }
  state_ = Restoring{undo, std::nullopt};
  return true;
}

void WorkerDispatch::stop() { (void)sender_.send(WorkerCommand::Stop{}); }

bool WorkerDispatch::send_with_outputs(platform::screens::Screens& screens, const StatusSink& status,
                                       const std::function<WorkerCommand(DisplayOutputs)>& build) {
  auto outputs = macos::displays::outputs(screens);
  if (!outputs) {
    status(fmt::format("Display error: {}", outputs.error()));
    return false;
  }
  return send(build(std::move(*outputs)));
}

bool WorkerDispatch::send_retile(platform::screens::Screens& screens, const StatusSink& status) {
  return send_with_outputs(screens, status, [](DisplayOutputs outputs) {
    return WorkerCommand(WorkerCommand::Run{std::move(outputs), WorkerAction::Retile{}});
  });
}

bool WorkerDispatch::send_gesture_preview(platform::screens::Screens& screens, const StatusSink& status,
                                          GestureOutcome drag) {
  return send_with_outputs(screens, status, [&](DisplayOutputs outputs) {
    return WorkerCommand(WorkerCommand::Gesture{std::move(outputs), std::move(drag), true});
  });
}

bool WorkerDispatch::send_inventory(platform::screens::Screens& screens, const StatusSink& status) {
  return send_with_outputs(screens, status, [](DisplayOutputs outputs) {
    return WorkerCommand(WorkerCommand::Inventory{std::move(outputs)});
  });
}

void WorkerDispatch::command_finished() {
  if (const auto* busy = std::get_if<Busy>(&state_)) {
    switch (busy->then) {
      case Then::Nothing:
        state_ = Idle{};
        break;
      case Then::Restore:
        state_ = RestoreNext{busy->undo};
        break;
      case Then::Retry:
        state_ = RetryRestore{busy->undo};
        break;
    }
  }
}

void WorkerDispatch::restore_finished(std::uint64_t failed) {
  if (failed == 0) {
    state_ = std::visit(base::Overloaded{
                            [](const Restoring& r) -> DispatchState {
                              if (r.next) return RestoreNext{*r.next};
                              return Idle{};
                            },
                            [](const Busy& b) -> DispatchState {
                              if (b.then == Then::Restore) return RestoreNext{b.undo};
                              return Idle{};
                            },
                            [](const RestoreNext& r) -> DispatchState { return r; },
                            [](const auto&) -> DispatchState { return Idle{}; },
                        },
                        state_);
    return;
  }
  if (stopped_) return;
  state_ = std::visit(base::Overloaded{
                          [](const Restoring& r) -> DispatchState {
                            if (r.next) return RestoreNext{r.undo || *r.next};
                            return RetryRestore{r.undo};
                          },
                          [](const Busy& b) -> DispatchState {
                            switch (b.then) {
                              case Then::Restore:
                                return RestoreNext{b.undo};
                              case Then::Retry:
                                return RetryRestore{b.undo};
                              case Then::Nothing:
                                break;
                            }
                            return RetryRestore{false};
                          },
                          [](const Idle&) -> DispatchState { return RetryRestore{false}; },
                          [](const auto& unchanged) -> DispatchState { return unchanged; },
                      },
                      state_);
}

void WorkerDispatch::request_restore(bool undo, platform::screens::Screens& screens) {
  if (stopped_) return;
  if (std::holds_alternative<Idle>(state_)) {
    send_restore_of(undo, screens);
  } else if (const auto* retry = std::get_if<RetryRestore>(&state_)) {
    send_restore_of(undo || retry->undo, screens);
  } else if (const auto* next = std::get_if<RestoreNext>(&state_)) {
    send_restore_of(undo || next->undo, screens);
  } else if (auto* busy = std::get_if<Busy>(&state_)) {
    busy->undo = busy->then == Then::Nothing ? undo : (undo || busy->undo);
    busy->then = Then::Restore;
  } else if (auto* restoring = std::get_if<Restoring>(&state_)) {
    restoring->next = restoring->next ? (undo || *restoring->next) : undo;
  }
}

bool WorkerDispatch::occupied() const {
  return std::holds_alternative<Busy>(state_) || std::holds_alternative<Restoring>(state_);
}

bool WorkerDispatch::restore_pending() const {
  if (const auto* busy = std::get_if<Busy>(&state_)) return busy->then != Then::Nothing;
  return std::holds_alternative<Restoring>(state_) || std::holds_alternative<RetryRestore>(state_) ||
         std::holds_alternative<RestoreNext>(state_);
}

bool WorkerDispatch::idle() const { return std::holds_alternative<Idle>(state_); }

bool WorkerDispatch::cancellable_in_flight() const {
  const auto* busy = std::get_if<Busy>(&state_);
  return busy != nullptr && busy->cancellable;
}

}  // namespace velloran::app::app_loop::dispatch
