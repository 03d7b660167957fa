#pragma once
// The Accessibility event monitor: a thread of its own subscribes to the window
// notifications of every application, and workspace observers on the main thread watch
// launches, activations and Space changes. Both only raise atomic flags; the tick takes
// them through `take_dirty`.
#include <velloran/model.hpp>

#include <base/clock.hpp>
#include <platform/services.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

namespace velloran::macos::events {

using model::AppInstanceId;

// Shared by the monitor, its thread and the observers; the Accessibility callback's context.
struct EventFlags {
  std::atomic<bool> dirty{true};      // a window or application changed
  std::atomic<bool> created{false};   // a window was created; the tick takes it
  std::atomic<bool> pending{false};   // a title changed; counts through take_dirty's 500 ms rule
  std::atomic<bool> activated{false}; // an application was activated; the tick takes it
  std::atomic<bool> apps_changed{true};  // launch or termination: refresh the application list now
};

// The write end of the event thread's wake pipe.
class Waker {
 public:
  explicit Waker(int write_fd) : fd_(write_fd) {}
  ~Waker() { close(); }
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  // Nudges the event thread; a full pipe or a closed end writes nothing.
  void wake();
  // Later wakes write nothing, and the thread's read sees the end of the pipe.
  void close();

 private:
  std::mutex mutex_;
  int fd_ = -1;
};

// The event thread's run loop: the observers' sources it serves. With a waker, each source
// that can is asked to nudge it when a notification is queued.
class RunLoop {
 public:
  explicit RunLoop(std::shared_ptr<Waker> waker = nullptr);
  void add(const std::shared_ptr<platform::ax::RunLoopSource>& source);
  void remove(const std::shared_ptr<platform::ax::RunLoopSource>& source);
  // Delivers every queued notification; returns how many.
  std::size_t dispatch();
  std::size_t size() const { return sources_.size(); }
  // Whether every source nudges the waker, so a wait need not be cut into slices.
  bool sources_signal() const { return waker_ != nullptr && silent_ == 0; }

 private:
  std::shared_ptr<Waker> waker_;
  std::vector<std::shared_ptr<platform::ax::RunLoopSource>> sources_;
  std::vector<bool> silent_sources_;  // per source: it cannot nudge the waker
  std::size_t silent_ = 0;
};

// One subscribed application.
struct EventRegistration {
  platform::ax::ObserverRef observer;
  platform::ax::Element application;
  std::shared_ptr<platform::ax::RunLoopSource> source;
};

// One refused subscription waiting for its next attempt.
struct Retry {
  base::Instant at;
  base::Duration delay{0};
  bool operator==(const Retry&) const = default;
};

inline constexpr base::Duration FIRST_RETRY = std::chrono::milliseconds(500);
inline constexpr base::Duration MAX_RETRY = std::chrono::seconds(60);
inline constexpr base::Duration REFRESH_PERIOD = std::chrono::seconds(15);
inline constexpr base::Duration MAX_SLICE = std::chrono::milliseconds(100);
inline constexpr base::Duration TITLE_QUIET = std::chrono::milliseconds(500);

// The event thread's state. An application is in at most one of registrations and retries.
struct Subscriptions {
  std::set<AppInstanceId> known;
  std::map<AppInstanceId, EventRegistration> registrations;
  std::map<AppInstanceId, Retry> retries;

  // Subscribes the application, or schedules its next attempt.
  void attempt(platform::ax::Accessibility& ax, const AppInstanceId& app, base::Instant now, EventFlags& flags,
               RunLoop& run_loop);
  // Drops what left the set and attempts what is new; `known` becomes the set.
  void sync(platform::ax::Accessibility& ax, const std::vector<AppInstanceId>& apps, base::Instant now,
            EventFlags& flags, RunLoop& run_loop, const std::atomic<bool>& stop);
  // Applications whose attempt is due.
  std::vector<AppInstanceId> retry_due(base::Instant now) const;
  // The earliest attempt waiting.
  std::optional<base::Instant> next_retry() const;
  void release_all(RunLoop& run_loop);

 private:
  void schedule_retry(const AppInstanceId& app, base::Instant now);
  void release(const AppInstanceId& app, RunLoop& run_loop);
};

// Applications that have or may have windows: the registry's, then the window owners.
std::vector<AppInstanceId> running_application_instances(platform::apps::Registry& apps,
                                                         platform::cg::WindowServer& server);

void subscribe_one_window(platform::ax::Accessibility& ax, const platform::ax::ObserverRef& observer,
                          const platform::ax::Element& window, EventFlags& flags);
void window_event_callback(platform::ax::Accessibility& ax, const platform::ax::ObserverRef& observer,
                           const platform::ax::Element& element, std::string_view notification, void* flags);

// The event thread's decisions, on its clock's time: refresh and retries per pass, and the
// deadline of its wait. The thread is a thin shell around it; tests step it directly.
class EventLoop {
 public:
  // With a waker the observers' sources nudge it when notifications are queued. Where the
  // registry reports every launch and exit (`launches_reported`), the list is read only then
  // and at the start, never on the refresh period.
  EventLoop(platform::Services services, std::shared_ptr<EventFlags> flags, std::shared_ptr<std::atomic<bool>> stop,
            std::shared_ptr<Waker> waker = nullptr, bool launches_reported = false);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Refreshes when the list changed or the refresh is due, attempts due retries; answers
  // the deadline of the next wait.
  base::Instant pass(base::Instant now);
  // Delivers queued notifications.
  std::size_t dispatch() { return run_loop_.dispatch(); }
  bool sources_signal() const { return run_loop_.sources_signal(); }
  const Subscriptions& subscriptions() const { return subscriptions_; }
  void refresh(base::Instant now);

 private:
  platform::Services services_;
  std::shared_ptr<EventFlags> flags_;
  std::shared_ptr<std::atomic<bool>> stop_;
  RunLoop run_loop_;
  Subscriptions subscriptions_;
  std::optional<base::Instant> next_refresh_;  // none: at once
  bool launches_reported_ = false;
};

// How long one wait may last: until the deadline, at most one slice.
base::Duration wait_slice(base::Instant now, base::Instant deadline);
// Until the deadline when the sources wake the wait themselves, else at most one slice.
base::Duration wait_time(base::Instant now, base::Instant deadline, bool woken_by_sources);

enum class WaitResult { Woken, TimedOut, Closed };
// Waits on the pipe's read end for at most `timeout` of real time; drains what arrived.
WaitResult wait_for_wake(int read_fd, base::Duration timeout);

// The thread's body; it ends on the stop flag or the end of the pipe, which it leaves open
// for its owner to close.
void run_event_loop(int read_fd, platform::Services services, base::Clock& clock, std::shared_ptr<EventFlags> flags,
                    std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<Waker> waker = nullptr,
                    bool launches_reported = false);

// take_dirty's rule on its own: `dirty` at once, title changes at most once per 500 ms.
bool take_dirty(EventFlags& flags, std::optional<base::Instant>& last_take, base::Instant now);

class WindowEventMonitor {
 public:
  // On the main thread: the observers run on the thread that posts. `launches_reported`: see
  // `EventLoop`.
  WindowEventMonitor(platform::Services services, base::Clock& clock, bool launches_reported = false);
  // Removes the observers, closes the pipe and joins the thread.
  ~WindowEventMonitor();
  WindowEventMonitor(const WindowEventMonitor&) = delete;
  WindowEventMonitor& operator=(const WindowEventMonitor&) = delete;

  // Whether the windows should be reconciled now; only the owner calls it.
  bool take_dirty();
  EventFlags& flags() { return *flags_; }
  bool has_thread() const { return thread_.has_value(); }
  // When a pending title change may next be taken (take_dirty's 500 ms rule); none: at once.
  std::optional<base::Instant> title_quiet_until() const {
    if (!last_take_) return std::nullopt;
    return *last_take_ + TITLE_QUIET;
  }

 private:
  platform::apps::Registry& apps_;
  base::Clock& clock_;
  std::vector<platform::apps::ObserverToken> observers_;
  std::shared_ptr<EventFlags> flags_;
  std::shared_ptr<Waker> waker_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::optional<std::thread> thread_;
  int read_fd_ = -1;  // closed after the join
  std::optional<base::Instant> last_take_;
};

}  // namespace velloran::macos::events
