#include <veda/el/quit.hpp>

#include <veda/host/clipboard/native.hpp>
#include <veda/host/platform/ready_signal.hpp>
#include <veda/tooling/args.hpp>
#include <veda/runtime/interaction.hpp>
#include <veda/runtime/interaction/export.hpp>

#include <base/panic.hpp>
#include <platform/app_delegate.hpp>
#include <platform/process.hpp>
#include <platform/screens.hpp>
#include <zevo_zovi/marks.hpp>

#include <fmt/format.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace veda::quit {

std::atomic<bool> ORDERLY{true};

namespace {

std::mutex state_mutex;
State state;

using Phase = State::Phase;

// When the quit in progress started; none between quits.
std::optional<base::Instant> quit_started;
// Held while the watch reports, and by the exit handler, so the watch never reads the
// milestones once the process has begun to end.
std::mutex watch_mutex;
bool process_exiting = false;

void stop_watch_at_exit() {
  std::lock_guard lock(watch_mutex);
  process_exiting = true;
}

// One watch per process, from the first quit on; later quits of the process (a loop run
// again) reuse it.
void start_watch() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(stop_watch_at_exit);
    try {
      std::thread([] {
        pthread_setname_np(pthread_self(), "veda-quit-watch");
        const std::function<std::optional<base::Instant>()> started = [] {
          std::lock_guard lock(state_mutex);
          return quit_started;
        };
        const std::function<std::string()> where = [] {
          std::lock_guard lock(watch_mutex);
          return process_exiting ? std::string() : where_the_quit_is();
        };
        watch(base::real_clock(), started, where, [](const std::string& line) {
          std::lock_guard lock(watch_mutex);
          if (process_exiting) return false;
          std::fputs(line.c_str(), stderr);
          return true;
        });
      }).detach();
    } catch (const std::system_error&) {
      // A watch that cannot start is not worth failing the quit for.
    }
  });
}

}  // namespace

Step step(State& s, Event event, bool relaunch) {
  Step out;
  switch (s.phase) {
    case Phase::Running:
      if (event.kind == Event::Kind::Request) {
        out.effects.push_back(Effect::RunHooks);
        if (event.exit_loop) out.effects.push_back(Effect::ExitLoop);
        s = State{Phase::Quitting, false, relaunch};
        out.started = true;
      } else if (event.kind == Event::Kind::Exit) {
        s.phase = Phase::Ended;
      }
      break;
    case Phase::Quitting:
      switch (event.kind) {
        case Event::Kind::Request:
          if (!s.hooks_done) out.effects.push_back(Effect::RunHooks);
          if (event.exit_loop) out.effects.push_back(Effect::ExitLoop);
          s.relaunch = s.relaunch || relaunch;
          break;
        case Event::Kind::HooksDone: s.hooks_done = true; break;
        case Event::Kind::LoopExiting: s.phase = Phase::Leaving; break;
        case Event::Kind::Exit:
          if (s.relaunch) out.effects.push_back(Effect::Relaunch);
          s.phase = Phase::Ended;
          break;
      }
      break;
    case Phase::Leaving:
      if (event.kind == Event::Kind::Exit) s.phase = Phase::Ended;
      break;
    case Phase::Ended: break;
  }
  return out;
}

std::vector<Effect> send(Event event, bool relaunch) {
  Step s;
  {
    std::lock_guard lock(state_mutex);
    s = step(state, event, relaunch);
    const bool in_progress = state.phase == Phase::Quitting || state.phase == Phase::Leaving;
    if (s.started) quit_started = base::real_clock().now();
    if (!in_progress) quit_started.reset();
  }
  if (s.started) {
    zevo_zovi::marks::mark("quit.start");
    start_watch();
  }
  return s.effects;
}

std::vector<std::uint8_t> send(std::uint8_t code) {
  std::vector<Effect> effects;
  switch (code) {
    case 2: effects = send(Event::hooks_done(), false); break;
    case 3: effects = send(Event::loop_exiting(), false); break;
    case 4: effects = send(Event::request(false), false); break;
    case 5: effects = send(Event::exit(), false); break;
    case 1: effects = send(Event::request(true), true); break;
    default: effects = send(Event::request(true), false); break;
  }
  std::vector<std::uint8_t> out;
  for (const auto e : effects) out.push_back(static_cast<std::uint8_t>(e));
  return out;
}

void reset() {
  std::lock_guard lock(state_mutex);
  state = State{};
  quit_started.reset();
}

std::string where_the_quit_is(std::optional<std::pair<std::string_view, std::chrono::milliseconds>> latest) {
  if (!latest) return "no step";
  return fmt::format("last step {}, {} ms ago", latest->first, latest->second.count());
}

std::string where_the_quit_is() {
  const auto marks = zevo_zovi::marks::marks();
  if (marks.empty()) return where_the_quit_is(std::nullopt);
  const auto& last = marks.back();
  const auto ago =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - last.time);
  return where_the_quit_is(std::pair{last.name, ago});
}

void watch(base::Clock& clock, const std::function<std::optional<base::Instant>()>& started,
           const std::function<std::string()>& where, const std::function<bool(const std::string&)>& write) {
  while (true) {
    clock.sleep_for(std::chrono::seconds(3));
    const auto since = started();
    if (!since) continue;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().saturating_since(*since));
    if (!write(fmt::format("veda: still quitting {} ms after the quit started: {}\n", ms.count(), where()))) return;
  }
}

void end_process() {
  zevo_zovi::marks::mark("quit.end");
  std::fflush(nullptr);
  std::_Exit(0);
}

void end_fast(const std::function<void()>& hook) {
  platform::ready_signal::clear();
  clipboard::native::shutdown();
  for (const auto e : send(Event::exit(), false))
    if (e == Effect::Relaunch) relaunch::spawn();
  zevo_zovi::marks::mark("quit.last");
  if (hook) hook();
  // The process ends without unwinding: what telemetry queued goes out first.
  if (tooling::interaction::gate::on()) tooling::interaction::exporter::flush(std::chrono::seconds(1));
  end_process();
}

}  // namespace veda::quit

namespace veda::quit::mac {
namespace {

::platform::appkit::Class*& hooked() {
  thread_local ::platform::appkit::Class* cls = nullptr;
  return cls;
}
RunHooks& hooks_slot() {
  thread_local RunHooks hooks;
  return hooks;
}

}  // namespace

std::uint64_t should_terminate() {
  for (const auto e : send(Event::request(false), false)) {
    if (e != Effect::RunHooks) continue;
    // Log-out and the Dock's Quit still run the windows' quit hooks.
    if (hooks_slot()) hooks_slot()();
    (void)send(Event::hooks_done(), false);
  }
  return static_cast<std::uint64_t>(::platform::appkit::TerminateReply::Now);
}

void install(RunHooks run_hooks) {
  if (!::platform::screens::is_process_main_thread()) return;
  auto& app = ::platform::appkit::Application::shared();
  auto* delegate = app.delegate();
  if (delegate == nullptr) return;
  if (delegate->isa() == nullptr) base::panic("invalid object delegate (had NULL class)");
  hooks_slot() = std::move(run_hooks);
  const auto outcome = ::platform::appkit::add_delegate_method(
      app, ::platform::appkit::SHOULD_TERMINATE, "Q@:@",
      [](::platform::appkit::Object&, std::span<const ::platform::appkit::Argument>) { return should_terminate(); },
      hooked());
  if (outcome == ::platform::appkit::AddOutcome::AddFailed)
    std::fputs("veda: could not add the terminate method to the app delegate\n", stderr);
}

}  // namespace veda::quit::mac

namespace veda::quit::relaunch {

std::vector<std::string> arguments(std::span<const std::string> args) {
  return tooling::args::without_relaunch_drops({args.begin(), args.end()});
}

void spawn() {
  const auto report = [](const std::string& error) {
    std::fprintf(stderr, "veda: couldn't start the app again: %s\n", error.c_str());
  };
  const auto args = ::platform::process::arguments();
  auto kept = arguments(args);
  const auto path = ::platform::process::executable_path();
  if (!path) return report(path.error());
  const std::string pid = std::to_string(::platform::process::current_pid());
  ::platform::process::Spawn s;
  // An executable inside an application bundle is started again through the bundle.
  const std::string& exe = *path;
  const auto parent = [](const std::string& p) { return p.substr(0, p.rfind('/')); };
  const auto base_name = [](const std::string& p) { return p.substr(p.rfind('/') + 1); };
  const std::string macos_dir = parent(exe);
  const std::string contents = parent(macos_dir);
  const std::string bundle = parent(contents);
  if (base_name(macos_dir) == "MacOS" && base_name(contents) == "Contents" && bundle.ends_with(".app")) {
    s.path = "/usr/bin/open";
    s.arguments = {"-n", bundle, "--env", "VEDA_RELAUNCH_AFTER=" + pid, "--args"};
    s.arguments.insert(s.arguments.end(), kept.begin(), kept.end());
    s.wait = true;
    if (auto r = ::platform::process::spawn(s); !r)
      report(r.error().starts_with("exited with ") ? "open -n " + r.error() : r.error());
    return;
  }
  s.path = exe;
  s.arguments = std::move(kept);
  s.env = {{"VEDA_RELAUNCH_AFTER", pid}};
  s.quiet = true;
  if (auto r = ::platform::process::spawn(s); !r) report(r.error());
}

Waited wait_for(std::optional<std::string_view> value, std::int32_t self, base::Clock& clock,
                const std::function<bool(std::int32_t)>& exists) {
  if (!value) return Waited::NotAsked;
  std::string_view v = *value;
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty() || v.size() > 10) return Waited::NotAsked;
  std::uint64_t n = 0;
  for (const char c : v) {
    if (c < '0' || c > '9') return Waited::NotAsked;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n > UINT32_MAX) return Waited::NotAsked;
  const auto pid = static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
  if (pid == self) return Waited::Itself;
  const auto until = clock.now() + std::chrono::seconds(10);
  while (clock.now() < until) {
    if (!exists(pid)) return Waited::Gone;
    clock.sleep_for(std::chrono::milliseconds(25));
  }
  return Waited::TimedOut;
}

void wait_once(base::Clock& clock) {
  static std::once_flag once;
  std::call_once(once, [&] {
    const char* value = std::getenv("VEDA_RELAUNCH_AFTER");
    (void)wait_for(value ? std::optional<std::string_view>(value) : std::nullopt, ::platform::process::current_pid(),
                   clock, [](std::int32_t pid) { return ::platform::process::exists(pid); });
  });
}

}  // namespace veda::quit::relaunch
