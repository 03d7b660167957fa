#include <velloran/macos/event_monitor.hpp>

#include <velloran/macos/ax.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/macos/spaces.hpp>
#include <velloran/macos/window_server.hpp>

#include <platform/main_loop.hpp>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <unordered_set>

namespace velloran::macos::events {

namespace pax = platform::ax;

namespace {

constexpr float MESSAGING_TIMEOUT = 0.5f;

void name_this_thread() {
  // The kernel refuses names beyond 15 bytes, so keep the prefix that fits.
  std::string fitted = std::string("velloran-ax-events").substr(0, 15);
  pthread_setname_np(pthread_self(), fitted.c_str());
}

// Reads everything waiting; true when the write end is closed.
bool drain_pipe(int fd) {
  char buffer[64];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    return false;
  }
}

// Only the rise wakes the main thread: it takes the flag on its next tick.
void raise_flag(std::atomic<bool>& flag) {
  if (!flag.exchange(true)) platform::main_loop::wake();
}

}  // namespace

// ---------------------------------------------------------------- waker

void Waker::wake() {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return;
  const unsigned char byte = 0x01;
  [[maybe_unused]] ssize_t n = write(fd_, &byte, 1);
}

void Waker::close() {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

// ---------------------------------------------------------------- run loop

RunLoop::RunLoop(std::shared_ptr<Waker> waker) : waker_(std::move(waker)) {}

void RunLoop::add(const std::shared_ptr<pax::RunLoopSource>& source) {
  if (!source) return;
  if (std::find(sources_.begin(), sources_.end(), source) != sources_.end()) return;
  sources_.push_back(source);
  bool signals = false;
  if (waker_) {
    std::weak_ptr<Waker> weak = waker_;
    signals = source->set_signal([weak] {
      if (auto waker = weak.lock()) waker->wake();
    });
  }
  if (!signals) ++silent_;
  silent_sources_.push_back(!signals);
}

void RunLoop::remove(const std::shared_ptr<pax::RunLoopSource>& source) {
  auto found = std::find(sources_.begin(), sources_.end(), source);
  if (found == sources_.end()) return;
  const auto index = static_cast<std::size_t>(found - sources_.begin());
  if (silent_sources_[index]) --silent_;
  (*found)->set_signal({});
  sources_.erase(found);
  silent_sources_.erase(silent_sources_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::size_t RunLoop::dispatch() {
  std::size_t delivered = 0;
  // A callback may subscribe windows but never touches the list of sources.
  auto sources = sources_;
  for (const auto& source : sources) delivered += source->dispatch_pending();
  return delivered;
}

// ---------------------------------------------------------------- subscriptions

void subscribe_one_window(pax::Accessibility& ax, const pax::ObserverRef& observer, const pax::Element& window,
                          EventFlags& flags) {
  ax.set_messaging_timeout(window, MESSAGING_TIMEOUT);
  for (const char* notification : {"AXUIElementDestroyed", "AXMoved", "AXResized", "AXWindowMiniaturized",
                                   "AXWindowDeminiaturized", "AXTitleChanged"})
    ax.observer_add_notification(observer, window, notification, &flags);
}

void window_event_callback(pax::Accessibility& ax, const pax::ObserverRef& observer, const pax::Element& element,
                           std::string_view notification, void* context) {
  auto* flags = static_cast<EventFlags*>(context);
  if (flags == nullptr) return;
  if (notification == "AXWindowCreated") {
    flags->created.store(true);
    raise_flag(flags->dirty);
    subscribe_one_window(ax, observer, element, *flags);
  } else if (notification == "AXTitleChanged") {
    raise_flag(flags->pending);
  } else {
    raise_flag(flags->dirty);
  }
}

void Subscriptions::schedule_retry(const AppInstanceId& app, base::Instant now) {
  auto it = retries.find(app);
  base::Duration delay = it == retries.end() ? FIRST_RETRY : std::min(it->second.delay * 2, MAX_RETRY);
  retries[app] = Retry{now + delay, delay};
}

void Subscriptions::release(const AppInstanceId& app, RunLoop& run_loop) {
  auto it = registrations.find(app);
  if (it == registrations.end()) return;
  run_loop.remove(it->second.source);
  registrations.erase(it);
}

void Subscriptions::attempt(pax::Accessibility& ax, const AppInstanceId& app, base::Instant now, EventFlags& flags,
                            RunLoop& run_loop) {
  pax::Element element = ax.create_application(app.pid);
  ax.set_messaging_timeout(element, MESSAGING_TIMEOUT);
  auto observer = ax.observer_create(app.pid, [ax = &ax](const pax::ObserverRef& obs, const pax::Element& el,
                                                         std::string_view notification, void* refcon) {
    window_event_callback(*ax, obs, el, notification, refcon);
  });
  if (!observer || !*observer) {
    schedule_retry(app, now);
    return;
  }
  pax::AXError added = ax.observer_add_notification(*observer, element, "AXWindowCreated", &flags);
  if (added != pax::SUCCESS && added != pax::NOTIFICATION_ALREADY_REGISTERED) {
    schedule_retry(app, now);
    return;
  }
  ax.observer_add_notification(*observer, element, "AXFocusedWindowChanged", &flags);
  if (auto windows = ax::attribute<pax::Array>(ax, element, "AXWindows"))
    for (const auto& window : ax::cf_array_items<pax::Element>(*windows))
      subscribe_one_window(ax, *observer, window, flags);
  auto source = ax.observer_run_loop_source(*observer);
  run_loop.add(source);
  retries.erase(app);
  release(app, run_loop);
  registrations[app] = EventRegistration{*observer, element, source};
}

void Subscriptions::sync(pax::Accessibility& ax, const std::vector<AppInstanceId>& apps, base::Instant now,
                         EventFlags& flags, RunLoop& run_loop, const std::atomic<bool>& stop) {
  std::set<AppInstanceId> next(apps.begin(), apps.end());
  std::vector<AppInstanceId> gone;
  for (const auto& [app, registration] : registrations)
    if (!next.contains(app)) gone.push_back(app);
  for (const auto& app : gone) release(app, run_loop);
  std::erase_if(retries, [&](const auto& entry) { return !next.contains(entry.first); });
  for (const auto& app : apps) {
    if (stop.load(std::memory_order_acquire)) break;
    if (registrations.contains(app) || retries.contains(app)) continue;
    attempt(ax, app, now, flags, run_loop);
  }
  known = std::move(next);
}

std::vector<AppInstanceId> Subscriptions::retry_due(base::Instant now) const {
  std::vector<AppInstanceId> due;
  for (const auto& [app, retry] : retries)
    if (retry.at <= now) due.push_back(app);
  return due;
}

std::optional<base::Instant> Subscriptions::next_retry() const {
  std::optional<base::Instant> earliest;
  for (const auto& [app, retry] : retries)
    if (!earliest || retry.at < *earliest) earliest = retry.at;
  return earliest;
}

void Subscriptions::release_all(RunLoop& run_loop) {
  for (const auto& [app, registration] : registrations) run_loop.remove(registration.source);
  registrations.clear();
}

std::vector<AppInstanceId> running_application_instances(platform::apps::Registry& apps,
                                                         platform::cg::WindowServer& server) {
  std::vector<AppInstanceId> out;
  std::unordered_set<std::int32_t> taken;
  const std::int32_t own = apps.own_pid();
  for (const auto& app : apps.running_applications()) {
    if (app.pid <= 0 || app.pid == own || app.activation_policy == platform::apps::ActivationPolicy::Prohibited ||
        is_own_application(app) || taken.contains(app.pid))
      continue;
    taken.insert(app.pid);
    out.push_back(AppInstanceId{app.pid, launch_time(server, app, app.pid)});
  }
  auto list = server.copy_window_info(platform::cg::WINDOW_LIST_EXCLUDE_DESKTOP_ELEMENTS);
  if (!list) return out;
  for (const auto& entry : *list) {
    auto ids = ax::window_server_entry(entry);
    if (!ids || ids->pid <= 0 || ids->pid == own || taken.contains(ids->pid)) continue;
    auto app = apps.running_application_with_pid(ids->pid);
    if (!app || is_own_application(*app)) continue;
    taken.insert(ids->pid);
    out.push_back(AppInstanceId{ids->pid, launch_time(server, *app, ids->pid)});
  }
  return out;
}

// ---------------------------------------------------------------- the event loop

EventLoop::EventLoop(platform::Services services, std::shared_ptr<EventFlags> flags,
                     std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<Waker> waker, bool launches_reported)
    : services_(services),
      flags_(std::move(flags)),
      stop_(std::move(stop)),
      run_loop_(std::move(waker)),
      launches_reported_(launches_reported) {}

EventLoop::~EventLoop() { subscriptions_.release_all(run_loop_); }

void EventLoop::refresh(base::Instant now) {
  auto apps = running_application_instances(services_.apps, services_.window_server);
  std::set<AppInstanceId> next(apps.begin(), apps.end());
  bool changed = next != subscriptions_.known;
  subscriptions_.sync(services_.ax, apps, now, *flags_, run_loop_, *stop_);
  if (changed) raise_flag(flags_->dirty);
}

base::Instant EventLoop::pass(base::Instant now) {
  bool apps_changed = flags_->apps_changed.exchange(false);
  if (apps_changed || !next_refresh_ || (!launches_reported_ && *next_refresh_ <= now)) {
    refresh(now);
    next_refresh_ = now + REFRESH_PERIOD;
  }
  for (const auto& app : subscriptions_.retry_due(now)) {
    if (stop_->load(std::memory_order_acquire)) break;
    subscriptions_.attempt(services_.ax, app, now, *flags_, run_loop_);
  }
  // Nothing to read until a launch or an exit is reported: the wait lasts until then.
  base::Instant deadline = launches_reported_ ? now + std::chrono::hours(1) : *next_refresh_;
  if (auto retry = subscriptions_.next_retry(); retry && *retry < deadline) deadline = *retry;
  return deadline;
}

base::Duration wait_slice(base::Instant now, base::Instant deadline) {
  return std::min(deadline.saturating_since(now), MAX_SLICE);
}

base::Duration wait_time(base::Instant now, base::Instant deadline, bool woken_by_sources) {
  if (!woken_by_sources) return wait_slice(now, deadline);
  return deadline.saturating_since(now);
}

WaitResult wait_for_wake(int read_fd, base::Duration timeout) {
  // Whole milliseconds, rounded up so that a short remainder never spins.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  int wait_ms = static_cast<int>(std::clamp<std::int64_t>(ms, 0, 3'600'000));
  if (read_fd < 0) {
    poll(nullptr, 0, wait_ms);
    return WaitResult::TimedOut;
  }
  pollfd entry{read_fd, POLLIN, 0};
  int ready = poll(&entry, 1, wait_ms);
  if (ready <= 0) return WaitResult::TimedOut;
  return drain_pipe(read_fd) ? WaitResult::Closed : WaitResult::Woken;
}

void run_event_loop(int read_fd, platform::Services services, base::Clock& clock, std::shared_ptr<EventFlags> flags,
                    std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<Waker> waker, bool launches_reported) {
  name_this_thread();
  {
    // Without a pipe nothing can wake the wait, so it lasts a slice at most.
    // Without a pipe a launch cannot wake the wait: the list is read on the period then.
    EventLoop loop(services, flags, stop, read_fd >= 0 ? std::move(waker) : nullptr, launches_reported && read_fd >= 0);
    while (!stop->load(std::memory_order_acquire)) {
      if (read_fd >= 0 && drain_pipe(read_fd)) break;
      if (stop->load(std::memory_order_acquire)) break;
      base::Instant deadline = loop.pass(clock.now());
      loop.dispatch();
      // A source that cannot write to the pipe when news is queued keeps the wait to a slice.
      const bool woken = read_fd >= 0 && loop.sources_signal();
      if (wait_for_wake(read_fd, wait_time(clock.now(), deadline, woken)) == WaitResult::Closed) break;
    }
  }
  // The read end stays open until the monitor has closed the write end and joined: a wake
  // racing the shutdown must never write into a pipe without a reader (SIGPIPE).
}

// ---------------------------------------------------------------- the monitor

bool take_dirty(EventFlags& flags, std::optional<base::Instant>& last_take, base::Instant now) {
  if (flags.dirty.exchange(false)) {
    flags.pending.store(false);
    last_take = now;
    return true;
  }
  if (last_take && now.saturating_since(*last_take) < TITLE_QUIET) return false;
  if (flags.pending.exchange(false)) {
    last_take = now;
    return true;
  }
  return false;
}

WindowEventMonitor::WindowEventMonitor(platform::Services services, base::Clock& clock, bool launches_reported)
    : apps_(services.apps),
      clock_(clock),
      flags_(std::make_shared<EventFlags>()),
      stop_(std::make_shared<std::atomic<bool>>(false)) {
  // Close-on-exec: a child holding the write end would keep the loop from seeing it closed.
  int fds[2] = {-1, -1};
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) fds[0] = fds[1] = -1;
  waker_ = std::make_shared<Waker>(fds[1]);
  try {
    thread_.emplace(run_event_loop, fds[0], services, std::ref(clock), flags_, stop_, waker_, launches_reported);
    read_fd_ = fds[0];
  } catch (const std::system_error&) {
    // Without the thread only the workspace observers raise flags, and nothing reads the pipe.
    if (fds[0] >= 0) close(fds[0]);
    waker_->close();
  }

  using platform::apps::Notification;
  auto flags = flags_;
  auto waker = waker_;
  const base::Clock* clock_ptr = &clock_;
  auto on = [&](Notification wanted, auto action) {
    observers_.push_back(apps_.add_observer(
        [wanted, action](Notification n, const std::optional<platform::apps::RunningApplication>&) {
          if (n == wanted) action();
        }));
  };
  on(Notification::DidActivateApplication, [flags] { raise_flag(flags->activated); });
  on(Notification::ActiveSpaceDidChange, [clock_ptr] { spaces::record_space_change(*clock_ptr); });
  on(Notification::DidHideApplication, [flags] { raise_flag(flags->dirty); });
  on(Notification::DidUnhideApplication, [flags] { raise_flag(flags->dirty); });
  auto apps_changed = [flags, waker] {
    flags->apps_changed.store(true);
    waker->wake();
  };
  on(Notification::DidLaunchApplication, apps_changed);
  on(Notification::DidTerminateApplication, apps_changed);
}

WindowEventMonitor::~WindowEventMonitor() {
  for (auto token : observers_) apps_.remove_observer(token);
  observers_.clear();
  stop_->store(true);
  waker_->close();
  if (thread_ && thread_->joinable()) thread_->join();
  if (read_fd_ >= 0) close(read_fd_);
}

bool WindowEventMonitor::take_dirty() { return events::take_dirty(*flags_, last_take_, clock_.now()); }

}  // namespace velloran::macos::events
