#include <velloran/app/app_loop/agent.hpp>

#include <base/json.hpp>
#include <base/overloaded.hpp>

#include <fmt/format.h>

namespace velloran::app::app_loop {

namespace {

// The tick drops every action while an exit is under way, so nothing is promised.
constexpr std::string_view EXITING = "Velloran is exiting; the request was not queued";

std::string_view mode_word(ExitIntent intent) {
  switch (intent) {
    case ExitIntent::Quitting: return "quitting";
    case ExitIntent::Restarting: return "restarting";
    case ExitIntent::Updating: return "updating";
    case ExitIntent::Terminating: return "terminating";
  }
  return "quitting";
}

}  // namespace

void MainThreadAgent::answer_control_requests() {
  while (auto request = control_requests.try_recv()) {
    control::Reply reply = control_reply(request->command());
    std::move(*request).respond(std::move(reply));
  }
}

std::string MainThreadAgent::status_json() const {
  using base::json::Json;
  Json workspaces = Json::array();
  for (const auto& w : active_workspaces) workspaces.push_back(write_json(w));
  std::string_view mode = exit                       ? mode_word(*exit)
                          : dispatch.restore_pending() ? "restoring"
                          : automatic                  ? "automatic"
                                                       : "paused";
  Json status = Json::object();
  status["active_workspaces"] = std::move(workspaces);
  status["busy"] = dispatch.occupied();
  status["last_error"] = last_error ? Json(*last_error) : Json(nullptr);
  status["mode"] = std::string(mode);
  return base::json::dump(status);
}

control::Reply MainThreadAgent::control_reply(const control::Command& command) {
  using C = control::Command;
  auto queue = [this](Action action, std::string reply) -> control::Reply {
    if (exit) return std::unexpected(std::string(EXITING));
    return queue_action(std::move(action), std::move(reply));
  };
  return std::visit(
      base::Overloaded{
          [&](const C::Status&) -> control::Reply { return status_json(); },
          [&](const C::Debug&) -> control::Reply {
            if (!runtime_debug) return std::unexpected(std::string("runtime debug state is not ready"));
            return base::json::dump(write_json(*runtime_debug));
          },
          [&](const C::Snapshot&) -> control::Reply {
            accessibility = services().ax.is_process_trusted();
            return base::json::dump(snapshot().to_settings_json());
          },
          [&](const C::Open& open) -> control::Reply {
            return queue(Action::Open{open.link.resolve()}, fmt::format("opened {}", open.link.canonical_url()));
          },
          [&](const C::Agent& agent) -> control::Reply { return queue(agent.action, "queued"); },
          [&](const C::Worker& worker) -> control::Reply {
            if (exit) return std::unexpected(std::string(EXITING));
            if (!automatic) return std::unexpected(std::string("automatic tiling is paused"));
            // Queued here rather than through the action channel, so that the reply says
            // whether the input queue took it.
            if (!queue_worker_input(input::QueuedInput(worker.action))) {
              return std::unexpected(std::string(input::INPUT_QUEUE_FULL));
            }
            return control::worker_text(worker.action);
          },
          [&](const C::Pause&) -> control::Reply {
            if (!automatic) return std::string("already paused");
            return queue(Action::ToggleAutomatic{}, "pause queued");
          },
          [&](const C::Resume&) -> control::Reply {
            if (dispatch.restore_pending()) return std::unexpected(std::string("windows are still being restored"));
            if (automatic) return std::string("already automatic");
            return queue(Action::ToggleAutomatic{}, "resume queued");
          },
          [&](const C::Restart&) -> control::Reply {
            if (dispatch.occupied()) return std::unexpected(std::string("Velloran is busy; retry restart"));
            return queue(Action::Restart{}, "restart queued");
          },
          [&](const C::Quit&) -> control::Reply { return queue(Action::Quit{}, "quit queued"); },
      },
      command.value());
}

}  // namespace velloran::app::app_loop
