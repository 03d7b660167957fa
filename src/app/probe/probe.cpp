#include <velloran/app/app_loop/probe.hpp>
#include <velloran/app/thread_name.hpp>
#include <velloran/log.hpp>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>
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

void Prober::refresh_login() const {
  (void)pokes.send(Poke{});
  if (bell) bell->ring();
}

PokeBell::PokeBell() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PokeBell::~PokeBell() {
  if (fd_ >= 0) ::close(fd_);
}

void PokeBell::ring() const {
  if (fd_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

void PokeBell::quiet() const {
  if (fd_ < 0) return;
  std::uint64_t count = 0;
  [[maybe_unused]] ssize_t n = ::read(fd_, &count, sizeof count);
}

namespace fs = std::filesystem;

namespace {

// Names coming and going; a write in the folder is no news of the file.
constexpr std::uint32_t FOLDER_EVENTS = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                        IN_MOVE_SELF;
// A touch changes the file's time alone (IN_ATTRIB); a replacement ends this inode's watch.
constexpr std::uint32_t FILE_EVENTS = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

ConfigWatch::ConfigWatch(const fs::path& file) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
  if (fd_ < 0) return;
  add(file);
  // An editor's save through a link writes the target; its folder says so.
  std::error_code ec;
  if (fs::is_symlink(file, ec)) {
    const fs::path target = fs::canonical(file, ec);
    if (!ec) add(target);
  }
  if (watched_.empty()) broken_ = true;
}

ConfigWatch::~ConfigWatch() {
  if (fd_ >= 0) ::close(fd_);
}

void ConfigWatch::add(const fs::path& file) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const int wd = inotify_add_watch(fd_, folder.c_str(), FOLDER_EVENTS);
  if (wd < 0) return;
  watched_.push_back(Watched{file, wd, -1});
  watch_file(watched_.back());
}

void ConfigWatch::watch_file(Watched& w) {
  // Through a link: the target's inode, whose writes are the file's.
  w.self = inotify_add_watch(fd_, w.file.c_str(), FILE_EVENTS);
}

bool ConfigWatch::take() {
  bool concerns = false;
  alignas(inotify_event) std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        broken_ = true;
        concerns = true;
        continue;
      }
      for (Watched& w : watched_) {
        if (e->wd == w.folder) {
          if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
            broken_ = true;
            concerns = true;
          } else if (e->len > 0 && w.file.filename() == e->name) {
            concerns = true;
            w.self = -2;  // another file may have the name now
          }
        } else if (e->wd == w.self) {
          concerns = true;
          if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) w.self = -2;
        }
      }
    }
  }
  // The name's file now, once the queue is read: a later change to it comes as its own event.
  for (Watched& w : watched_)
    if (w.self == -2) watch_file(w);
  return concerns;
}

namespace {

// What the poke channel holds after a wake.
Wake after_wake(Receiver<Poke>& pokes) {
  bool poked = false;
  for (;;) {
    auto got = pokes.try_recv();
    if (got) {
      poked = true;
      continue;
    }
    if (got.error() == TryRecvError::Disconnected) return Wake::Closed;
    return poked ? Wake::Poked : Wake::TimedOut;
  }
}

}  // namespace

PokeWait watched_wait(const std::filesystem::path& file, std::shared_ptr<const PokeBell> bell,
                      base::Duration timeout) {
  auto watch = std::make_shared<ConfigWatch>(file);
  return [watch, bell = std::move(bell), timeout](Receiver<Poke>& pokes, base::Duration period) -> Wake {
    if (watch->broken() || !bell || bell->fd() < 0) return wait_for_pokes(pokes, period);
    // A poke sent before the bell was heard is on the channel already.
    if (pokes.has_queued()) {
      bell->quiet();
      return after_wake(pokes);
    }
    using steady = std::chrono::steady_clock;
    const auto until = steady::now() + timeout;
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - steady::now()).count();
      if (left <= 0) return after_wake(pokes);
      pollfd fds[2] = {{watch->fd(), POLLIN, 0}, {bell->fd(), POLLIN, 0}};
      const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 60'000)));
      if (ready < 0 && errno != EINTR) return wait_for_pokes(pokes, period);
      const bool rung = ready > 0 && (fds[1].revents & POLLIN);
      if (rung) bell->quiet();
      const bool changed = ready > 0 && (fds[0].revents & POLLIN) && watch->take();
      if (rung || changed || pokes.has_queued()) return after_wake(pokes);
    }
  };
}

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
  std::shared_ptr<const PokeBell> bell;
  if (options.watch) {
    bell = std::make_shared<const PokeBell>();
    options.wait = watched_wait(*options.watch, bell, LOGIN_RECHECK);
  }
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
  return Prober{std::move(probe_receiver), std::move(poke_sender), std::move(bell)};
}

}  // namespace velloran::app::app_loop::probe
