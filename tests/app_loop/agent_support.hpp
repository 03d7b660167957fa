#pragma once
// A main-thread agent on the simulated desktop with a scripted worker: the test reads the
// commands the agent sends and answers with results of its choosing.
#include <velloran/app/app_loop/agent.hpp>
#include <velloran/app/prepare.hpp>
#include <velloran/macos/displays.hpp>
#include <velloran/status_item/status_item.hpp>

#include <platform/sim/desktop.hpp>
#include <platform/sim/hotkeys.hpp>
#include <platform/sim/keyboard.hpp>
#include <platform/status_item.hpp>

#include <base/clock.hpp>
#include <base/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velloran::app::app_loop::testing {

using namespace std::chrono_literals;
namespace sim = platform::sim;

// The US key layout from the repository's layout files.
inline platform::tis::LayoutData us_layout() {
  auto repo = std::filesystem::path(TEST_DATA_DIR).parent_path().parent_path().parent_path();
  auto data = sim::load_key_layout(repo / "platform" / "layouts" / "us.json");
  if (!data) ADD_FAILURE() << data.error();
  return data ? *data : platform::tis::LayoutData{};
}

inline sim::DisplaySpec display(std::uint32_t number, bool built_in, double x = 0) {
  sim::DisplaySpec d;
  d.number = number;
  d.uuid = fmt::format("uuid-{}", number);
  d.name = fmt::format("Display {}", number);
  d.frame = {x, 0, 1440, 900};
  d.visible_frame = {x, 0, 1440, 875};
  d.built_in = built_in;
  return d;
}

inline WorkspaceId ws(std::uint8_t number) { return *WorkspaceId::make(number); }

// The run-time class of a test delegate. Classes live for the process, so a repeated test
// finds the one its first run defined.
inline platform::appkit::Class* delegate_class(const std::string& name) {
  auto& runtime = platform::appkit::Runtime::shared();
  if (auto* existing = runtime.lookup(name)) return existing;
  return runtime.define(name, runtime.root());
}

inline CycleStatus cycle(std::uint64_t failed = 0) {
  CycleStatus s;
  s.active_workspaces = {ws(1)};
  s.failed = failed;
  return s;
}

inline WorkerResult executed(std::expected<CycleStatus, std::string> outcome) {
  return WorkerResult::Executed{std::move(outcome), RuntimeDebug{}};
}

// The agent's parts from a prepared engine, with a probe nobody pokes and an idle updater.
inline AgentParts parts_from(PreparedAgent& p) {
  auto [probes_tx, probes_rx] = channel<probe::Probe>();
  auto [pokes_tx, pokes_rx] = channel<probe::Poke>();
  return AgentParts{
      .actions = std::move(p.actions),
      .action_sender = std::move(p.action_sender),
      .results = std::move(p.results),
      .commands = std::move(p.commands),
      .cancel = std::move(p.cancel),
      .control_requests = std::move(p.control_requests),
      .control_server = std::move(p.control_server),
      .bridge = std::move(p.bridge),
      .prober = probe::Prober{std::move(probes_rx), std::move(pokes_tx)},
      .updater = updater::Updater::start(updater::Settings{}),
      .events = nullptr,
      .managed_workspaces = std::move(p.managed_workspaces),
      .shortcuts = std::move(p.shortcuts),
  };
}

// The prepared engine's parts, standard error and the signals left alone, its status item
// installed on `bar` and its bridge kept in `ui`; none, with a failure added, when either fails.
inline std::optional<AgentParts> prepared_parts(PrepareOptions options, platform::menu_bar::StatusBar& bar,
                                                std::optional<bridge::UiBridge>& ui) {
  options.redirect_stderr = false;
  options.install_signals = [](ActionSender) -> std::expected<void, std::string> { return {}; };
  auto prepared = prepare(std::move(options));
  if (!prepared) {
    ADD_FAILURE() << prepared.error();
    return std::nullopt;
  }
  PreparedAgent& p = prepared->first;
  ui.emplace(std::move(prepared->second));
  if (auto installed = status_item::install(p.action_sender, bar); !installed) {
    ADD_FAILURE() << "status item: " << installed.error();
    return std::nullopt;
  }
  return parts_from(p);
}

class AgentTest : public ::testing::Test {
 protected:
  base::VirtualClock clock;
  sim::Desktop desktop{clock};
  platform::Services services = desktop.services();
  sim::EventManager hotkey_events;
  platform::menu_bar::StatusBar bar;
  platform::appkit::Application& application = platform::appkit::Application::shared();

  std::optional<Receiver<WorkerCommand>> worker_commands;
  std::optional<Sender<WorkerResult>> worker_results;
  std::optional<Sender<control::Request>> control_tx;
  std::optional<Sender<probe::Probe>> probe_tx;
  std::optional<Receiver<probe::Poke>> poke_rx;
  std::optional<bridge::UiBridge> ui;
  std::unique_ptr<MainThreadAgent> agent;
  std::vector<std::string> opened;  // addresses given to the download opener
  bool changes_arrive_as_events = false;  // the X11 desktop's form
  std::function<std::uint64_t()> layout_changes;  // with it: the keyboard reports its changes

  void SetUp() override {
    desktop.plug_display(display(1, false));
    desktop.set_trusted(true);
    application.reset();
    make_agent();
  }

  void TearDown() override {
    agent.reset();
    application.reset();
  }

  void make_agent() {
    auto [commands_tx, commands_rx] = channel<WorkerCommand>();
    auto [results_tx, results_rx] = channel<WorkerResult>();
    auto [actions_tx, actions_rx] = channel<Action>();
    auto [requests_tx, requests_rx] = channel<control::Request>();
    auto [probes_tx, probes_rx] = channel<probe::Probe>();
    auto [pokes_tx, pokes_rx] = channel<probe::Poke>();
    worker_commands.emplace(std::move(commands_rx));
    worker_results.emplace(std::move(results_tx));
    control_tx.emplace(std::move(requests_tx));
    probe_tx.emplace(std::move(probes_tx));
    poke_rx.emplace(std::move(pokes_rx));
    ASSERT_TRUE(status_item::install(actions_tx, bar).has_value());

    AgentContext context;
    context.services = &services;
    context.clock = &clock;
    context.hotkey_events = &hotkey_events;
    context.changes_arrive_as_events = changes_arrive_as_events;
    context.layout_changes = layout_changes;
    context.open_address = [this](const std::string& address) -> std::expected<void, std::string> {
      opened.push_back(address);
      return {};
    };
    bridge::UiBridge bridge(actions_tx);
    ui.emplace(bridge);
    AgentParts parts{
        .actions = std::move(actions_rx),
        .action_sender = actions_tx,
        .results = std::move(results_rx),
        .commands = std::move(commands_tx),
        .cancel = std::make_shared<std::atomic<bool>>(false),
        .control_requests = std::move(requests_rx),
        .control_server = std::nullopt,
        .bridge = std::move(bridge),
        .prober = probe::Prober{std::move(probes_rx), std::move(pokes_tx)},
        .updater = updater::Updater::start(updater::Settings{}),
        .events = nullptr,
        .managed_workspaces = {ws(1), ws(2), ws(3), ws(4), ws(5), ws(6), ws(7), ws(8), ws(9), ws(10)},
        .shortcuts = {},
    };
    agent = std::make_unique<MainThreadAgent>(std::move(context), std::move(parts));
    agent->worker_stop_wait = 200ms;
  }

  // Everything the agent sent the worker since the last look.
  std::vector<WorkerCommand> commands() {
    std::vector<WorkerCommand> got;
    while (auto c = worker_commands->try_recv()) got.push_back(std::move(*c));
    return got;
  }
  void answer(WorkerResult result) { ASSERT_TRUE(worker_results->send(std::move(result)).has_value()); }
  void send(Action action) { ASSERT_TRUE(agent->action_sender.send(std::move(action)).has_value()); }

  // A control request answered by one tick.
  control::Reply control(control::Command command) {
    auto [reply_tx, reply_rx] = channel<control::Reply>();
    EXPECT_TRUE(control_tx->send(control::Request(std::move(command), std::move(reply_tx))).has_value());
    agent->tick();
    auto reply = reply_rx.try_recv();
    if (!reply) return std::unexpected(std::string("no reply"));
    return std::move(*reply);
  }

  // Tiling on, its first retile answered, nothing in flight.
  // Ticks a period at a time until `end`, answering each command, a retile, with a cycle of
  // `failed` failures: when each went out, from `since`.
  std::vector<base::Duration> retiles_until(base::Instant end, base::Instant since, std::uint64_t failed = 0) {
    std::vector<base::Duration> sent;
    while (clock.now() < end) {
      agent->tick();
      for (const auto& command : commands()) {
        EXPECT_TRUE(is_retile(command));
        sent.push_back(clock.now().saturating_since(since));
        answer(executed(cycle(failed)));
      }
      clock.advance(TICK_PERIOD);
    }
    return sent;
  }

  void go_automatic() {
    agent->start_automatic(true);
    ASSERT_TRUE(agent->automatic);
    agent->tick();  // the forced retile
    commands();
    agent->dispatch.set_state(dispatch::Idle{});
  }

  std::string status_line() const {
    auto* c = status_item::controller();
    if (c == nullptr || c->status_line->hidden) return "";
    return c->status;
  }


 public:
  static bool is_retile(const WorkerCommand& c) {
    auto* run = c.get_if<WorkerCommand::Run>();
    return run && run->action.get_if<WorkerAction::Retile>();
  }
  static bool is_restore(const WorkerCommand& c) {
    return c.get_if<WorkerCommand::RestoreAll>() != nullptr || c.get_if<WorkerCommand::UndoArrangement>() != nullptr;
  }
};

}  // namespace velloran::app::app_loop::testing
