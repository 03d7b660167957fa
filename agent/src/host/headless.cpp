// The engine on the simulated desktop. On Linux a scenario file stands in for the macOS
// window system, and the menu-bar status item is shown as log lines; everything else is the
// engine as it runs on a Mac: prepare, the main-thread start, then the tick until the agent
// asks to exit. Between ticks the main thread sleeps until the agent's next deadline or until
// another thread has news for it; a deadline that is due but cannot be served yet is looked
// at again 25 ms after the last tick began.
#include <velloran_agent/host/headless.hpp>
#include <velloran_agent/host/pump.hpp>
#include <velloran_agent/host/start.hpp>
#include <velloran_agent/rules/doc.hpp>

#include <velloran/app/app_loop/agent.hpp>
#include <velloran/app/app_loop/start.hpp>
#include <velloran/app/prepare.hpp>
#include <velloran/config/config.hpp>
#include <velloran/control.hpp>
#include <velloran/deep_link.hpp>
#include <velloran/log.hpp>
#include <velloran/status_item/status_item.hpp>

#include <base/clock.hpp>
#include <base/debug_format.hpp>
#include <platform/app_delegate.hpp>
#include <platform/main_loop.hpp>
#include <platform/sim/desktop.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran_agent::host {

namespace fs = std::filesystem;
namespace app = velloran::app;
namespace deep_link = velloran::deep_link;
namespace status_item = velloran::status_item;
using namespace std::chrono_literals;

bool playground_requested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--playground" || arg == "--help" || arg == "-h") return true;
  }
  return false;
}

std::expected<Arguments, std::string> parse_arguments(int argc, char** argv, fs::path default_scenario) {
  Arguments args;
  args.scenario = std::move(default_scenario);
  bool scenario_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.find("://") != std::string_view::npos) {
      auto link = deep_link::parse_url(arg);
      if (link) {
        args.links.push_back(std::move(*link));
      } else {
        fmt::print(stderr, "velloran: ignored launch deep link ({})\n", deep_link::message(link.error()));
      }
    } else if (arg == "--simulate" && !args.simulate) {
      args.simulate = true;
    } else if (!scenario_given) {
      args.scenario = arg;
      scenario_given = true;
      args.simulate = true;
    } else {
      return std::unexpected(fmt::format("unexpected argument {}", base::debug_quote(arg)));
    }
  }
  return args;
}

int forward_links(const std::vector<deep_link::DeepLink>& links, const std::string& prepare_error) {
  const auto socket =
      velloran::control::socket_path_from(velloran::config::application_support_path("control.sock"));
  bool forwarded = false;
  for (const auto& link : links) {
    const std::vector<std::string> words{"open", link.canonical_url()};
    if (velloran::control::send_to(socket, words)) forwarded = true;
  }
  // Launched again without a link (from a desktop entry, say): the running agent reopens,
  // bringing its settings window forward.
  if (links.empty() && velloran::control::send_to(socket, std::vector<std::string>{"open-settings"})) forwarded = true;
  if (forwarded) return 0;
  fmt::print(stderr, "Velloran failed: {}\n", prepare_error);
  return 1;
}

namespace {

std::string describe(const deep_link::OpenTarget& target) {
  std::string text(target.pane ? deep_link::pane_name(*target.pane) : "default pane");
  if (target.section) text += fmt::format(", section {}", *target.section);
  return text;
}

// The engine's main-thread half as the pump drives it.
class EnginePump final : public PumpAgent {
 public:
  explicit EnginePump(app::app_loop::MainThreadAgent& agent) : agent_(agent) {}
  void apply_shortcuts(velloran::shortcuts::Shortcuts shortcuts) override {
    agent_.apply_shortcuts(std::move(shortcuts));
  }
  void hold_hotkeys(bool recording, bool practising) override { agent_.hold_hotkeys(recording, practising); }
  std::uint8_t tick() override { return agent_.tick(); }

 private:
  app::app_loop::MainThreadAgent& agent_;
};

}  // namespace

app::HostCallbacks headless_callbacks() {
  using Result = app::HostCallbacks::Result;
  app::HostCallbacks callbacks;
  callbacks.open_settings = []() -> Result {
    velloran::log::info("settings window requested");
    return {};
  };
  callbacks.open_target = [](const deep_link::OpenTarget& target) -> Result {
    velloran::log::info("settings window requested at {}", describe(target));
    return {};
  };
  callbacks.open_setup = []() -> Result {
    velloran::log::info("setup tour requested");
    return {};
  };
  // Read again under the lock, so a change another writer made meanwhile is kept.
  callbacks.set_hud = [](bool on) -> Result { return write_hud_flag(on); };
  return callbacks;
}

int run_headless(const Arguments& args) {
  auto scenario = platform::sim::load_scenario(args.scenario);
  if (!scenario) {
    // The loader's text names the file.
    fmt::print(stderr, "Velloran failed: {}\n", scenario.error());
    return 1;
  }
  // One real clock for the agent, the worker and the desktop. The worker waits for windows
  // by sleeping on its clock and the desktop times settling and bouncing windows by it, so
  // all three must share one timeline that runs on its own, as on a Mac; a virtual clock
  // stepped by the tick would stand still while the worker waits.
  base::Clock& clock = base::real_clock();
  platform::sim::Desktop desktop(clock);
  desktop.load(*scenario);
  platform::Services services = desktop.services();

  app::PrepareOptions options;
  options.spawn_worker = app::real_worker(services, clock);
  auto prepared = app::prepare(std::move(options));
  if (!prepared) return forward_links(args.links, prepared.error());

  // The termination gate and the URL handler hook into the application's delegate.
  auto& runtime = platform::appkit::Runtime::shared();
  platform::appkit::Object delegate(runtime.define("VelloranAgentDelegate", runtime.root()));
  platform::appkit::Application::shared().set_delegate(&delegate);

  app::app_loop::AgentContext context;
  context.services = &services;
  context.clock = &clock;
  auto started = std::move(prepared->first).start_main_thread(std::move(context), headless_callbacks(), false);
  if (!started) {
    app::allow_immediate_termination();
    fmt::print(stderr, "Velloran failed: {}\n", started.error());
    // The worker may still be reading the desktop as it winds down; leave without
    // tearing the desktop down under it.
    std::fflush(stderr);
    std::_Exit(1);
  }
  std::optional<app::app_loop::MainThreadAgent> agent(std::move(*started));
  if (!args.links.empty()) {
    (void)agent->action_sender.send(app::Action::Open{args.links.back().resolve()});
  }

  // What the menu-bar item shows, logged when it changes.
  status_item::TextMirror shown;
  using steady = std::chrono::steady_clock;
  for (;;) {
    const auto started = steady::now();
    // No window server session: no window is ever the key window.
    EnginePump pump(*agent);
    const std::uint8_t code = tick_pump(pump, std::nullopt);
    if (auto text = shown.changed()) velloran::log::info("{}", *text);
    if (code == app::app_loop::TICK_TERMINATE) app::finish_appkit_termination();
    if (code != app::app_loop::TICK_CONTINUE) break;
    // News that arrived during the tick ends the wait at once.
    const auto until_due = agent->next_tick_at().saturating_since(clock.now());
    const auto due = steady::now() + std::chrono::duration_cast<steady::duration>(until_due);
    const auto soonest = started + std::chrono::duration_cast<steady::duration>(app::app_loop::TICK_PERIOD);
    // A wake ticks at once; only the agent's own deadlines keep to the period.
    (void)platform::main_loop::wait_until(std::max(due, soonest));
  }
  // The tick ends only after a restore with no failures, and it has waited (bounded) for
  // the worker to stop.
  velloran::log::info("every window restored; exiting");
  const auto last = agent->results.try_recv();
  const bool worker_gone = !last && last.error() == app::TryRecvError::Disconnected;
  agent.reset();  // removes the socket
  if (!worker_gone) {
    // The worker did not stop in time and may still use the desktop.
    std::fflush(stderr);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace velloran_agent::host
