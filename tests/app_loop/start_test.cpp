// The main-thread start on the simulated desktop: which services come up in which order,
// whether tiling starts, what the worker is told first, and the relaunch after "restart".
#include "agent_support.hpp"

#include <velloran/app/app_loop/start.hpp>
#include <velloran/app/prepare.hpp>
#include <velloran/termination.hpp>

#include <platform/login_item.hpp>
#include <platform/sim/event_taps.hpp>
#include <platform/sim/keyboard.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velloran::app::app_loop::testing {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    char pattern[] = "/tmp/velloran-start-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Sets an environment variable for one test and puts the old value back.
struct ScopedEnv {
  std::string name;
  std::optional<std::string> old;
  ScopedEnv(std::string n, std::optional<std::string> value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ~ScopedEnv() {
    if (old) {
      ::setenv(name.c_str(), old->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
};

class StartTest : public ::testing::Test {
 protected:
  base::VirtualClock clock;
  sim::Desktop desktop{clock};
  platform::Services services = desktop.services();
  sim::EventManager hotkey_events;
  sim::KeyboardInputs keyboard;
  sim::EventTaps taps{services.input};
  sim::UserDefaults defaults;
  platform::login_item::InProcessService login;
  platform::menu_bar::StatusBar bar;
  platform::appkit::Application& application = platform::appkit::Application::shared();
  std::unique_ptr<platform::appkit::Object> delegate;
  TempDir dir;

  std::optional<Receiver<WorkerCommand>> worker_commands;
  std::optional<Sender<WorkerResult>> worker_results;
  std::optional<Sender<probe::Probe>> probe_tx;
  std::optional<Receiver<probe::Poke>> poke_rx;
  std::optional<bridge::UiBridge> ui;
  int settings_opened = 0;
  std::optional<std::string> open_settings_error;

  void SetUp() override {
    desktop.plug_display(display(1, false));
    desktop.set_trusted(true);
    taps.set_trusted(true);
    keyboard.add_source("us", {std::string("com.apple.keylayout.US"), us_layout()});
    keyboard.select("us", "us", "us");
    application.reset();
    static int classes = 0;
    auto& runtime = platform::appkit::Runtime::shared();
    delegate = std::make_unique<platform::appkit::Object>(
        runtime.define(fmt::format("StartTestDelegate{}", ++classes), runtime.root()));
    application.set_delegate(delegate.get());
  }

  void TearDown() override { application.reset(); }

  PreparedAgent prepared(bool pause_on_builtin = false, std::uint8_t scope = 0) {
    auto [commands_tx, commands_rx] = channel<WorkerCommand>();
    auto [results_tx, results_rx] = channel<WorkerResult>();
    auto [actions_tx, actions_rx] = channel<Action>();
    auto [requests_tx, requests_rx] = channel<control::Request>();
    worker_commands.emplace(std::move(commands_rx));
    worker_results.emplace(std::move(results_tx));
    auto server = control::listen_at(dir.path / "control.sock", std::move(requests_tx));
    if (!server) ADD_FAILURE() << server.error();
    bridge::UiBridge bridge(actions_tx);
    ui.emplace(bridge);
    std::vector<WorkspaceId> managed;
    for (std::uint8_t n = 1; n <= 10; ++n) managed.push_back(ws(n));
    return PreparedAgent{
        .hud = true,
        .four_finger_swipe = false,
        .focus_follows_mouse = false,
        .pause_on_builtin_display = pause_on_builtin,
        .managed_displays = scope,
        .menu_bar_icon = 0,
        .bridge = std::move(bridge),
        .control_server = std::move(*server),
        .control_requests = std::move(requests_rx),
        .shortcuts = {},
        .managed_workspaces = std::move(managed),
        .cancel = std::make_shared<std::atomic<bool>>(false),
        .results = std::move(results_rx),
        .commands = std::move(commands_tx),
        .action_sender = std::move(actions_tx),
        .actions = std::move(actions_rx),
    };
  }

  AgentContext context() {
    AgentContext c;
    c.services = &services;
    c.clock = &clock;
    c.hotkey_events = &hotkey_events;
    c.input_sources = &keyboard;
    c.event_taps = &taps;
    c.user_defaults = &defaults;
    c.login_service = &login;
    c.env = config::Env{[path = (dir.path / "config.toml").string()](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "VELLORAN_CONFIG") return path;
      return std::nullopt;
    }};
    c.start.status_bar = &bar;
    c.start.spawn_probe = [this](base::Duration) {
      auto [probes_tx, probes_rx] = channel<probe::Probe>();
      auto [pokes_tx, pokes_rx] = channel<probe::Poke>();
      probe_tx.emplace(std::move(probes_tx));
      poke_rx.emplace(std::move(pokes_rx));
      return probe::Prober{std::move(probes_rx), std::move(pokes_tx)};
    };
    return c;
  }

  HostCallbacks callbacks() {
    HostCallbacks h;
    h.open_settings = [this]() -> HostCallbacks::Result {
      ++settings_opened;
      if (open_settings_error) return std::unexpected(*open_settings_error);
      return {};
    };
    return h;
  }

  std::expected<MainThreadAgent, std::string> start(PreparedAgent p, bool setup_in_progress = false) {
    return std::move(p).start_main_thread(context(), callbacks(), setup_in_progress);
  }

  std::vector<WorkerCommand> commands() {
    std::vector<WorkerCommand> got;
    while (auto c = worker_commands->try_recv()) got.push_back(std::move(*c));
    return got;
  }

  static std::string status_line() {
    auto* c = status_item::controller();
    if (c == nullptr || c->status_line->hidden) return "";
    return c->status;
  }
};

TEST_F(StartTest, TheVariantsDecideTilingTheStatusAndTheFirstCommand) {
  struct Case {
    const char* name;
    bool trusted;
    bool setup;
    bool pause_on_builtin;
    bool builtin_only;
    bool automatic;
    std::string status;
    bool hotkeys;
    bool paused_for_builtin;
    int settings_opened;
    std::optional<std::string> last_error;
  };
  const Case cases[] = {
      {"granted", true, false, false, false, true, "Automatic tiling enabled", true, false, 0, std::nullopt},
      {"no permission", false, false, false, false, false, "Paused · Accessibility required", false, false, 1,
       "Accessibility permission is required"},
      {"setup in progress", true, true, false, false, false,
       "Setup in progress · tiling starts when you finish", true, false, 0, std::nullopt},
      {"setup wins over the built-in pause", true, true, true, true, false,
       "Setup in progress · tiling starts when you finish", true, false, 0, std::nullopt},
      {"auto-pause at start", true, false, true, true, false, "Paused · built-in display", false, true, 0,
       std::nullopt},
      {"an external display keeps tiling on", true, false, true, false, true, "Automatic tiling enabled", true,
       false, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();  // a fresh delegate for the gate
    desktop.unplug_display(1);
    desktop.unplug_display(2);
    desktop.plug_display(display(1, c.builtin_only));
    if (!c.builtin_only) desktop.plug_display(display(2, false, 1440));
    desktop.set_trusted(c.trusted);
    settings_opened = 0;

    auto agent = start(prepared(c.pause_on_builtin), c.setup);
    ASSERT_TRUE(agent.has_value()) << agent.error();
    EXPECT_EQ(agent->automatic, c.automatic);
    EXPECT_EQ(status_line(), c.status);
    EXPECT_EQ(agent->hotkeys.has_value(), c.hotkeys);
    EXPECT_EQ(agent->paused_for_builtin_display, c.paused_for_builtin);
    EXPECT_EQ(settings_opened, c.settings_opened);
    EXPECT_EQ(agent->last_error, c.last_error);
    EXPECT_EQ(agent->resume_pending, !c.trusted);
    EXPECT_EQ(agent->setup_in_progress, c.setup);
    EXPECT_EQ(agent->key_monitor.has_value(), c.automatic);
    EXPECT_EQ(termination::state(), termination::GateState::Idle);

    auto sent = commands();
    ASSERT_EQ(sent.size(), 1u);
    if (c.automatic) {
      auto* run = sent[0].get_if<WorkerCommand::Run>();
      ASSERT_NE(run, nullptr);
      EXPECT_TRUE(run->action.get_if<WorkerAction::Retile>() != nullptr);
      EXPECT_TRUE(std::holds_alternative<dispatch::Busy>(agent->dispatch.state()));
    } else {
      EXPECT_TRUE(sent[0].get_if<WorkerCommand::RestoreAll>() != nullptr);
      EXPECT_EQ(agent->dispatch.state(), dispatch::DispatchState(dispatch::Restoring{false, std::nullopt}));
    }

    auto news = ui->take_news();
    ASSERT_TRUE(news.snapshot.has_value());
    EXPECT_EQ(news.snapshot->automatic, c.automatic);
    EXPECT_EQ(news.snapshot->accessibility, c.trusted);
    EXPECT_EQ(news.toast.has_value(), c.paused_for_builtin);
    if (news.toast) {
      EXPECT_EQ(*news.toast, bridge::UiHudToast::make_paused("Tiling paused — built-in display"));
    }
  }
}

TEST_F(StartTest, UnreadableDisplaysNeverPause) {
  desktop.unplug_display(1);
  desktop.plug_display(display(1, true));
  desktop.set_online_display_error(1000);
  auto agent = start(prepared(true));
  desktop.set_online_display_error(std::nullopt);
  ASSERT_TRUE(agent.has_value()) << agent.error();
  EXPECT_TRUE(agent->automatic);
  EXPECT_FALSE(agent->paused_for_builtin_display);
  EXPECT_EQ(status_line(), "Automatic tiling enabled");
}

TEST_F(StartTest, TheInitialValuesFollowTheScope) {
  struct Case {
    std::uint8_t scope;
    std::vector<WorkspaceId> fronts;
  };
  const Case cases[] = {{0, {ws(1), ws(6)}}, {1, {ws(1)}}, {2, {ws(6)}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scope);
    SetUp();
    auto agent = start(prepared(false, c.scope));
    ASSERT_TRUE(agent.has_value()) << agent.error();
    EXPECT_EQ(agent->active_workspaces, c.fronts);
    EXPECT_EQ(agent->managed_displays, c.scope);
    EXPECT_TRUE(agent->dirty);
    EXPECT_EQ(agent->launch_at_login, bridge::UiLaunchAtLogin(bridge::UiLaunchAtLogin::Disabled{}));
  }
}

TEST_F(StartTest, AFailingOpenSettingsLeavesTheAgentRunning) {
  desktop.set_trusted(false);
  open_settings_error = "no window";
  auto agent = start(prepared());
  ASSERT_TRUE(agent.has_value()) << agent.error();
  EXPECT_EQ(settings_opened, 1);
  EXPECT_EQ(status_line(), "Could not open Settings: no window");
  // The host's callbacks replace the defaults.
  EXPECT_FALSE(agent->callbacks.open_settings().has_value());
}

TEST_F(StartTest, HotkeysThatCannotBeInstalledKeepTilingOff) {
  hotkey_events.fail_install(-9868);
  auto agent = start(prepared());
  ASSERT_TRUE(agent.has_value()) << agent.error();
  EXPECT_FALSE(agent->automatic);
  EXPECT_FALSE(agent->hotkeys.has_value());
  ASSERT_TRUE(agent->last_error.has_value());
  EXPECT_TRUE(agent->last_error->starts_with("Hotkeys unavailable: ")) << *agent->last_error;
  EXPECT_EQ(status_line(), *agent->last_error);
  EXPECT_TRUE(commands().at(0).get_if<WorkerCommand::RestoreAll>() != nullptr);
}

TEST_F(StartTest, FailuresOfTheGateAndTheStatusItemEndTheStart) {
  {
    application.reset();  // no delegate
    auto agent = start(prepared());
    ASSERT_FALSE(agent.has_value());
    EXPECT_EQ(agent.error(), "failed to install application termination gate: application delegate is unavailable");
    // Everything handed over is released: the worker sees its channel close.
    EXPECT_EQ(worker_commands->try_recv().error(), TryRecvError::Disconnected);
    EXPECT_FALSE(fs::exists(dir.path / "control.sock"));
  }
  {
    SetUp();
    bar.withhold_buttons = true;
    auto agent = start(prepared());
    ASSERT_FALSE(agent.has_value());
    EXPECT_EQ(agent.error(), "failed to install Velloran status item: status item button is unavailable");
    // The gate lets the coming termination through.
    EXPECT_EQ(termination::state(), termination::GateState::Allowed);
    EXPECT_EQ(worker_commands->try_recv().error(), TryRecvError::Disconnected);
  }
}

TEST_F(StartTest, UpdatesAreOffOnlyForExactlyOne) {
  // A bundle around a stand-in executable, so only the variable decides.
  const fs::path bundle = dir.path / "Velloran.app";
  fs::create_directories(bundle / "Contents/MacOS");
  std::ofstream(bundle / "Contents/Info.plist") << "<plist/>";
  std::ofstream(bundle / "Contents/MacOS/velloran-agent") << "#!/bin/sh\n";
  struct Case {
    std::optional<std::string> value;
    updater::UiUpdateStatus::Kind kind;
  };
  using K = updater::UiUpdateStatus::Kind;
  const Case cases[] = {{"1", K::Unavailable}, {"true", K::Idle}, {"01", K::Idle}, {"", K::Idle}, {std::nullopt, K::Idle}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    SetUp();
    ScopedEnv env("VELLORAN_DISABLE_UPDATES", c.value);
    auto ctx = context();
    ctx.start.updater.base_url = "https://releases.invalid";
    ctx.start.updater.executable = bundle / "Contents/MacOS/velloran-agent";
    ctx.start.updater.support_dir = dir.path / "support";
    // Its own clock, never advanced: the thread waits and never checks.
    ctx.start.updater.clock = std::make_shared<base::VirtualClock>();
    auto agent = prepared().start_main_thread(std::move(ctx), callbacks(), false);
    ASSERT_TRUE(agent.has_value()) << agent.error();
    EXPECT_EQ(agent->updater.status().kind, c.kind);
    EXPECT_EQ(agent->snapshot().update.kind, c.kind);
  }
}

TEST_F(StartTest, RestartRelaunchesThroughTheHookOnceWindowsAreBack) {
  int relaunches = 0;
  auto ctx = context();
  ctx.start.relaunch = [&relaunches]() -> std::expected<void, std::string> {
    ++relaunches;
    return {};
  };
  auto agent = prepared().start_main_thread(std::move(ctx), callbacks(), false);
  ASSERT_TRUE(agent.has_value()) << agent.error();
  agent->worker_stop_wait = std::chrono::milliseconds(50);
  commands();
  ASSERT_TRUE(worker_results->send(executed(cycle())).has_value());
  agent->tick();
  ASSERT_TRUE(agent->action_sender.send(Action::Restart{}).has_value());
  agent->tick();
  EXPECT_EQ(agent->exit, ExitIntent::Restarting);
  EXPECT_EQ(relaunches, 0);
  ASSERT_TRUE(worker_results->send(WorkerResult::Restored{0, std::nullopt}).has_value());
  EXPECT_EQ(agent->tick(), TICK_QUIT);
  EXPECT_EQ(relaunches, 1);
}

TEST(RelaunchTarget, ABundleIsOpenedAndABareExecutableStartedItself) {
  TempDir dir;
  const fs::path bundle = dir.path / "Velloran.app";
  fs::create_directories(bundle / "Contents/MacOS");
  std::ofstream(bundle / "Contents/Info.plist") << "<plist/>";
  std::ofstream(bundle / "Contents/MacOS/velloran-agent") << "";
  std::ofstream(dir.path / "velloran-agent") << "";
  auto in_bundle = relaunch_target(bundle / "Contents/MacOS/velloran-agent");
  ASSERT_TRUE(in_bundle.has_value());
  EXPECT_EQ(in_bundle->path, fs::canonical(bundle));
  EXPECT_EQ(in_bundle->opener, "/usr/bin/open");
  auto bare = relaunch_target(dir.path / "velloran-agent");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->path, fs::canonical(dir.path / "velloran-agent"));
  EXPECT_EQ(bare->opener, "/usr/bin/env");
  EXPECT_FALSE(relaunch_target(dir.path / "missing").has_value());
  EXPECT_FALSE(schedule_relaunch(RelaunchTarget{bare->path, "open; rm"}).has_value());
}

// The old process of the test below: this test binary run again with the variable set.
TEST(RelaunchTarget, OldProcess) {
  const char* program = std::getenv("VELLORAN_TEST_RELAUNCH_PROGRAM");
  if (program == nullptr) GTEST_SKIP() << "runs only as the old process of the relaunch test";
  ASSERT_TRUE(schedule_relaunch(RelaunchTarget{program, "/bin/sh"}).has_value());
  // Lingers long enough for a successor that did not wait to be caught.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

TEST(RelaunchTarget, TheNewProcessStartsOnlyAfterTheOldOneExited) {
  TempDir dir;
  const fs::path marker = dir.path / "marker";
  const fs::path program = dir.path / "relaunched.sh";
  // The relaunched program notes whether the process it replaces is still there.
  std::ofstream(program) << "if kill -0 \"$VELLORAN_PID\" 2>/dev/null; then echo alive; else echo gone; fi > "
                         << marker.string() << ".tmp && mv " << marker.string() << ".tmp " << marker.string() << "\n";

  std::error_code ec;
  std::string self = fs::read_symlink("/proc/self/exe", ec).string();
  ASSERT_FALSE(ec);
  std::string filter = "--gtest_filter=RelaunchTarget.OldProcess";
  std::string variable = "VELLORAN_TEST_RELAUNCH_PROGRAM=" + program.string();
  std::vector<std::string> env_strings;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env_strings.emplace_back(*e);
  env_strings.push_back(variable);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {self.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t old = 0;
  ASSERT_EQ(posix_spawn(&old, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(::waitpid(old, &status, 0), old);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  // The script polls every 0.2 s; give the successor a few seconds of real time. It found
  // the old process gone only if it waited for it to be reaped.
  for (int i = 0; i < 100 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(marker));
  std::ifstream in(marker);
  std::string word;
  in >> word;
  EXPECT_EQ(word, "gone");
}

}  // namespace
}  // namespace velloran::app::app_loop::testing
