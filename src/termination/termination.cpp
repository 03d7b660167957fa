#include <velloran/termination.hpp>

#include <platform/screens.hpp>

#include <variant>

namespace velloran::termination {

namespace {

namespace appkit = platform::appkit;

struct Idle {
  app::ActionSender sender;
};
struct Pending {
  app::ActionSender sender;
};
struct Allowed {};
using Gate = std::variant<Idle, Pending, Allowed>;

thread_local std::optional<Gate> GATE;
thread_local appkit::Class* HOOKED = nullptr;

std::uint64_t should_terminate(appkit::Object&, std::span<const appkit::Argument>) {
  if (!GATE) return static_cast<std::uint64_t>(appkit::TerminateReply::Now);
  if (auto* idle = std::get_if<Idle>(&*GATE)) {
    app::ActionSender sender = std::move(idle->sender);
    (void)sender.send(app::Action::TerminateRequest{});
    GATE = Pending{std::move(sender)};
    return static_cast<std::uint64_t>(appkit::TerminateReply::Later);
  }
  if (std::holds_alternative<Pending>(*GATE)) return static_cast<std::uint64_t>(appkit::TerminateReply::Later);
  GATE.reset();
  return static_cast<std::uint64_t>(appkit::TerminateReply::Now);
}

}  // namespace

std::expected<void, std::string> install(app::ActionSender sender, appkit::Application& application) {
  if (!platform::screens::is_process_main_thread()) {
    return std::unexpected(std::string("termination gate requires the main thread"));
  }
  switch (appkit::add_delegate_method(application, appkit::SHOULD_TERMINATE, std::string(TYPE_ENCODING),
                                      should_terminate, HOOKED)) {
    case appkit::AddOutcome::NoDelegate: return std::unexpected(std::string("application delegate is unavailable"));
    case appkit::AddOutcome::AlreadyAnswers:
      return std::unexpected(std::string("application delegate already implements applicationShouldTerminate:"));
    case appkit::AddOutcome::AddFailed:
      return std::unexpected(std::string("could not install application termination gate"));
    case appkit::AddOutcome::AlreadyHooked:
    case appkit::AddOutcome::Added: break;
  }
  GATE = Idle{std::move(sender)};
  return {};
}

bool cancel_pending() {
  if (!GATE) return false;
  auto* pending = std::get_if<Pending>(&*GATE);
  if (!pending) return false;
  GATE = Idle{std::move(pending->sender)};
  return true;
}

void allow_next() { GATE = Allowed{}; }

std::optional<GateState> state() {
  if (!GATE) return std::nullopt;
  return static_cast<GateState>(GATE->index());
}

}  // namespace velloran::termination
