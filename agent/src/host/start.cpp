#include <velloran_agent/host/loop_timer.hpp>
#include <velloran_agent/host/start.hpp>
#include <velloran_agent/host/window.hpp>

#include <velloran/app/app_loop/start.hpp>

#include <veda/host/app/requests.hpp>
#include <veda/el/tx.hpp>
#include <veda/host/platform/reopen.hpp>

#include <velloran/log.hpp>

#include <platform/app_delegate.hpp>
#include <platform/status_item.hpp>
#include <platform/ui/notifier_item.hpp>
#include <platform/ui/x11_tray.hpp>

#include <utility>

namespace velloran_agent::host {
namespace {

namespace app = velloran::app;

// The engine's main-thread half as the pump drives it, with the clock its deadlines are on.
class EngineAgent final : public PumpAgent {
 public:
  EngineAgent(app::app_loop::MainThreadAgent agent, const base::Clock* clock)
      : agent_(std::move(agent)), clock_(clock) {}
  void apply_shortcuts(velloran::shortcuts::Shortcuts shortcuts) override {
    agent_.apply_shortcuts(std::move(shortcuts));
  }
  void hold_hotkeys(bool recording, bool practising) override { agent_.hold_hotkeys(recording, practising); }
  std::uint8_t tick() override { return agent_.tick(); }
  std::optional<base::Duration> due_in() override {
    if (!clock_) return std::nullopt;
    return agent_.next_tick_at().saturating_since(clock_->now());
  }

 private:
  app::app_loop::MainThreadAgent agent_;
  const base::Clock* clock_;
};

// The termination gate and the URL handler hook into the application's delegate, made here,
// inside the running loop, so they are its first answers.
void give_application_a_delegate() {
  auto& application = platform::appkit::Application::shared();
  if (application.delegate()) return;
  static thread_local std::unique_ptr<platform::appkit::Object> delegate;
  auto& runtime = platform::appkit::Runtime::shared();
  delegate = std::make_unique<platform::appkit::Object>(runtime.define("VelloranAgentDelegate", runtime.root()));
  application.set_delegate(delegate.get());
}

// The status item's icon on the desktop's panel, for as long as the main thread runs.
thread_local std::unique_ptr<platform::ui::x11::TrayIcon> TRAY;

// A StatusNotifierItem whenever the session bus has a watcher for it, else the system tray's
// icon.
void show_in_tray() {
  const auto& items = platform::menu_bar::StatusBar::system().items();
  if (items.empty()) return;
  const auto tray = [item = items.front()]() -> std::unique_ptr<platform::ui::x11::TrayIcon> {
    auto shown = platform::ui::x11::show_in_tray(item);
    if (!shown) {
      velloran::log::info("status item: no tray icon: {}", shown.error());
      return nullptr;
    }
    return std::move(*shown);
  };
  if (auto notifier = platform::ui::x11::show_as_notifier_item(items.front(), tray)) {
    TRAY = std::move(*notifier);
    return;
  } else {
    velloran::log::info("status item: not on the session bus: {}", notifier.error());
  }
  TRAY = tray();
}

std::optional<base::Duration> pump_due_in() {
  return PUMP.with([](std::optional<PumpState>& pump) -> std::optional<base::Duration> {
    if (!pump || !pump->agent) return std::nullopt;
    return pump->agent->due_in();
  });
}

}  // namespace

thread_local Slot<Launch> LAUNCH;
thread_local TimerFactory PUMP_TIMER = &loop_timer;

std::expected<void, std::string> write_hud_flag(bool on) {
  rules::Doc doc = rules::Doc::load();
  return doc.edit_and_save([on](rules::Doc& d) -> std::expected<void, std::string> {
    d.set_table_key("settings", "hud", on ? std::nullopt : std::optional(tomledit::Item(tomledit::Value(false))));
    return {};
  });
}

app::HostCallbacks host_callbacks(const veda::app::AppHandle<Ui>& handle) {
  using Result = app::HostCallbacks::Result;
  app::HostCallbacks callbacks;
  // Asked for from the menu, at start or by a second launch: the framework's reopen, whose
  // hook brings the window forward; without a running loop it comes forward at once.
  callbacks.open_settings = [core = handle.shared()->core]() -> Result {
    if (!veda::platform::reopen::request()) bring_window_forward(core);
    return {};
  };
  callbacks.open_target = [handle](const velloran::deep_link::OpenTarget& target) -> Result {
    handle.update([target](Ui& ui, veda::el::Tx&) { ui.open_target(target); });
    bring_window_forward(handle.shared()->core);
    return {};
  };
  callbacks.open_setup = [handle]() -> Result {
    handle.update([](Ui& ui, veda::el::Tx&) { ui.start_tour(); });
    bring_window_forward(handle.shared()->core);
    return {};
  };
  callbacks.set_hud = [](bool on) -> Result { return write_hud_flag(on); };
  return callbacks;
}

void start_main_thread(Ui&, veda::el::Tx&) {
  std::optional<Launch> launch = LAUNCH.take();
  if (!launch) return;
  auto core = launch->app.shared()->core;
  const base::Clock* clock = launch->context.clock;
  give_application_a_delegate();
  auto started = std::move(launch->agent).start_main_thread(std::move(launch->context), host_callbacks(launch->app),
                                                            launch->setup_pending);
  if (!started) {
    STARTUP_ERROR.put(std::move(started.error()));
    app::allow_immediate_termination();
    core->quit();
    return;
  }
  if (launch->tray_icon) show_in_tray();
  PumpState state;
  state.agent = std::make_unique<EngineAgent>(std::move(*started), clock);
  state.app = core;
  state.answer_termination = [] { app::finish_appkit_termination(); };
  PUMP.put(std::move(state));
  auto timer = PUMP_TIMER(PUMP_PERIOD, &pump_due_in, [] { tick_pump(); });
  PUMP.with([&](std::optional<PumpState>& pump) {
    if (pump) pump->timer = std::move(timer);
  });
}

}  // namespace velloran_agent::host
