#include <velloran/app/app_loop/probe.hpp>
#include <velloran/app/thread_name.hpp>
#include <velloran/log.hpp>

#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace velloran::app::app_loop::probe {

ConfigRead ConfigRead::from(const config::Config& config) {
  return ConfigRead{
      .shortcuts = config.shortcuts,
      .hud = config.hud,
      .four_finger_swipe = config.labs.four_finger_swipe,
      .focus_follows_mouse = config.labs.focus_follows_mouse,
      .pause_on_builtin_display = config.pause_on_builtin_display,
      .menu_bar_icon = config::labs::effective_menu_bar_icon(config.labs, config.menu_bar_icon),
  };
}

Readers readers_for(config::Env env, platform::login_item::MainAppService& service) {
  auto shared_env = std::make_shared<const config::Env>(std::move(env));
  return Readers{
      .config_modified = [shared_env] { return config::modified(*shared_env); },
      .load_config = [shared_env] { return config::Config::load(*shared_env); },
      .login_status = [&service] { return login_item::status(service); },
  };
}

Readers process_readers() { return readers_for(config::Env::process(), platform::login_item::shared()); }

namespace {

std::uint8_t flag(bool value) { return value ? 1 : 0; }

}  // namespace

std::optional<Probe> ProbeState::next(base::Instant now, bool poked, std::optional<FileTime> modified,
                                      const Readers& readers) {
  bool config_news = false;
  if (std::holds_alternative<NeverRead>(config) || modified != config_modified) {
    // The reason a file does not parse is for the worker and the settings window to report.
    if (auto loaded = readers.load_config())
      config = ConfigRead::from(*loaded);
    else
      config = Unreadable{};
    config_modified = modified;
    config_news = true;
  }

  bool login_news = false;
  if (!login || poked || now.saturating_since(login_checked_at) >= LOGIN_RECHECK) {
    LoginStatus status = readers.login_status();
    login_news = !login || *login != status || poked;
    login = std::move(status);
    login_checked_at = now;
  }

  if (!config_news && !login_news) return std::nullopt;
  Probe probe;
  probe.config_modified = config_modified;
  if (const auto* read = std::get_if<ConfigRead>(&config)) {
    probe.shortcuts = read->shortcuts;
    probe.hud = flag(read->hud);
    probe.four_finger_swipe = flag(read->four_finger_swipe);
    probe.focus_follows_mouse = flag(read->focus_follows_mouse);
    probe.pause_on_builtin_display = flag(read->pause_on_builtin_display);
    probe.menu_bar_icon = static_cast<std::uint8_t>(read->menu_bar_icon);
  }
  if (login_news) probe.login = login;
  return probe;
}

Wake wait_for_pokes(Receiver<Poke>& pokes, base::Duration period) {
  if (!pokes.recv_for(period)) {
    auto late = pokes.try_recv();
    if (!late) return late.error() == TryRecvError::Disconnected ? Wake::Closed : Wake::TimedOut;
  }
  while (pokes.try_recv()) {
  }
  return Wake::Poked;
}

void run(Sender<Probe> probes, Receiver<Poke> pokes, base::Duration period, base::Clock& clock,
         const Readers& readers, const PokeWait& wait) {
  ProbeState state;
  bool poked = false;
  for (;;) {
    if (auto probe = state.next(clock.now(), poked, readers.config_modified(), readers)) {
      if (!probes.send(std::move(*probe))) return;
    }
    switch (wait(pokes, period)) {
      case Wake::Poked: poked = true; break;
      case Wake::TimedOut: poked = false; break;
      case Wake::Closed: return;
    }
  }
}

void Prober::refresh_login() const { (void)pokes.send(Poke{}); }

namespace {

// What the thread owns; shared so that the body stays copyable for std::function.
struct Context {
  Sender<Probe> probes;
  Receiver<Poke> pokes;
  base::Duration period;
  base::Clock* clock;
  Readers readers;
  PokeWait wait;
};

std::expected<void, std::string> start_detached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(error.code().message());
  }
  return {};
}

}  // namespace

Prober spawn(base::Duration period) { return spawn(period, SpawnOptions{}); }

Prober spawn(base::Duration period, SpawnOptions options) {
  auto [probe_sender, probe_receiver] = channel<Probe>();
  auto [poke_sender, poke_receiver] = channel<Poke>();
  auto context = std::make_shared<Context>(Context{std::move(probe_sender), std::move(poke_receiver), period,
                                                   options.clock, std::move(options.readers),
                                                   std::move(options.wait)});
  std::function<void()> body = [context]() mutable {
    set_current_thread_name("velloran-probe");
    auto owned = std::move(context);
    run(std::move(owned->probes), std::move(owned->pokes), owned->period, *owned->clock, owned->readers, owned->wait);
  };
  context.reset();
  StartThread start = options.start ? std::move(options.start) : StartThread(start_detached);
  if (auto started = start(std::move(body)); !started) log::info("settings probe unavailable: {}", started.error());
  return Prober{std::move(probe_receiver), std::move(poke_sender)};
}

}  // namespace velloran::app::app_loop::probe
