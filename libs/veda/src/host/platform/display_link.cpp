#include <veda/host/platform/display_link.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

namespace veda::platform::display_link {
namespace {

::platform::ui::Vsync* link_service = nullptr;
const base::Clock* link_clock = nullptr;

struct Failure {
  std::int32_t code = 0;
  base::Instant at;
};
std::mutex last_failure_mutex;
std::optional<Failure> last_failure;
std::atomic<bool> create_failed{false};
// A start that keeps failing prints once, until a start succeeds.
std::atomic<bool> start_failed{false};

base::Instant link_now() { return (link_clock ? *link_clock : base::real_clock()).now(); }

void record_failure(std::int32_t code) {
  std::lock_guard lock(last_failure_mutex);
  last_failure = Failure{code, link_now()};
}

}  // namespace

void use(::platform::ui::Vsync* vsync, const base::Clock* clock) {
  link_service = vsync;
  link_clock = clock;
}
::platform::ui::Vsync* vsync() { return link_service; }

void reset_failures() {
  std::lock_guard lock(last_failure_mutex);
  last_failure.reset();
  create_failed.store(false);
  start_failed.store(false);
}

std::optional<std::uint64_t> cv_period_ns(std::int64_t value, std::int32_t scale) {
  if (scale <= 0 || value <= 0) return std::nullopt;
  const double seconds = static_cast<double>(value) / static_cast<double>(scale);
  const double ns = std::floor(seconds * 1e9);
  if (!(ns < 18446744073709551616.0) || ns < 1) return std::nullopt;
  return static_cast<std::uint64_t>(ns);
}

bool low_power_caps(std::optional<std::uint32_t> display) {
  if (!display || link_service == nullptr || !link_service->is_builtin(*display)) return false;
  return link_service->low_power_mode().value_or(false);
}

void tick(Shared& shared, const ::platform::ui::VsyncStamp& stamp, std::uint64_t host_now) {
  if (auto p = cv_period_ns(stamp.video_refresh_period, stamp.video_time_scale))
    shared.period.store(*p, std::memory_order_relaxed);
  std::uint64_t next = stamp.host_time;
  if ((stamp.flags & ::platform::ui::HOST_TIME_VALID) == 0) {
    const double period_s = static_cast<double>(shared.period.load(std::memory_order_relaxed)) / 1e9;
    next = host_now + static_cast<std::uint64_t>(period_s * shared.frequency);
  }
  if (shared.slot.exchange(next, std::memory_order_acq_rel) == 0) {
    ++shared.wakes;
    if (shared.waker) shared.waker();
  }
}

std::unique_ptr<DisplayLink> DisplayLink::make(const ::platform::ui::Window& window, std::function<void()> waker) {
  if (link_service == nullptr) return nullptr;
  ::platform::ui::CVReturn error = 0;
  auto link = link_service->create(error);
  if (!link) {
    if (!create_failed.exchange(true)) std::fprintf(stderr, "display link creation failed: %d\n", error);
    record_failure(error);
    return nullptr;
  }
  if (create_failed.exchange(false)) std::fprintf(stderr, "display link created once a display woke\n");
  {
    std::lock_guard lock(last_failure_mutex);
    last_failure.reset();
  }
  auto shared = std::make_shared<Shared>();
  shared->waker = std::move(waker);
  shared->frequency = link_service->host_frequency();
  ::platform::ui::Vsync* service = link_service;
  const std::weak_ptr<Shared> weak = shared;
  const auto code = link->set_callback([weak, service](const ::platform::ui::VsyncStamp& stamp) {
    if (auto s = weak.lock()) tick(*s, stamp, service->host_time());
  });
  if (code != 0) {
    std::fprintf(stderr, "display link callback failed: %d\n", code);
    return nullptr;
  }
  std::unique_ptr<DisplayLink> out(new DisplayLink());
  out->link_ = std::move(link);
  out->shared_ = std::move(shared);
  out->update_display(window);
  return out;
}

std::unique_ptr<DisplayLink> DisplayLink::retry(const ::platform::ui::Window& window, std::function<void()> waker) {
  {
    std::lock_guard lock(last_failure_mutex);
    if (last_failure && link_now().saturating_since(last_failure->at) < std::chrono::seconds(1)) return nullptr;
  }
  return make(window, std::move(waker));
}

DisplayLink::~DisplayLink() {
  stop();
  link_.reset();  // the callback thread ends before the shared record goes
}

void DisplayLink::stop() {
  if (running) {
    link_->stop();
    running = false;
  }
  shared_->slot.store(0, std::memory_order_release);
}

void DisplayLink::refresh_period(const std::optional<::platform::ui::Monitor>& monitor) {
  const auto nominal = link_->nominal_period();
  std::optional<std::uint64_t> p;
  if (!nominal.indefinite) p = cv_period_ns(nominal.value, nominal.scale);
  if (!p && monitor && monitor->refresh_millihertz != 0) {
    const double ns = std::floor(1000.0 / monitor->refresh_millihertz * 1e9);
    if (ns >= 1 && ns < 18446744073709551616.0) p = static_cast<std::uint64_t>(ns);
  }
  if (p) shared_->period.store(*p, std::memory_order_relaxed);
}

void DisplayLink::update_display(const ::platform::ui::Window& window) {
  const auto monitor = window.current_monitor();
  const std::optional<std::uint32_t> id = monitor ? monitor->screen.display_number : std::nullopt;
  if (id && display == id) {
    if (!running) refresh_period(monitor);
  } else if (id) {
    link_->set_display(*id);
    display = id;
    refresh_period(monitor);
  } else if (display) {
    display.reset();
    refresh_period(monitor);
  } else if (!running) {
    refresh_period(monitor);
  }
  low_power = low_power_caps(display);
}

std::uint64_t DisplayLink::effective_period_ns() const {
  const std::uint64_t p = shared_->period.load(std::memory_order_relaxed);
  return low_power ? std::max(p, LOW_POWER_PERIOD_NS) : p;
}

double DisplayLink::refresh_hz() const { return 1.0 / (static_cast<double>(effective_period_ns()) / 1e9); }

bool DisplayLink::start() {
  if (running) return true;
  const auto code = link_->start();
  if (code != 0) {
    // Once per failure run: a failing link is asked again every frame.
    if (!start_failed.exchange(true)) std::fprintf(stderr, "display link start failed: %d\n", code);
    return false;
  }
  start_failed.store(false);
  running = true;
  low_power = low_power_caps(display);
  return true;
}

ControlFlow DisplayLink::next_frame() {
  if (!start()) return ControlFlow::poll();
  const std::uint64_t taken = shared_->slot.exchange(0, std::memory_order_acq_rel);
  const base::Instant now = link_now();
  const std::uint64_t p = effective_period_ns();
  const base::Duration three_quarters(static_cast<std::int64_t>(p * 3 / 4));
  const base::Duration half(static_cast<std::int64_t>(p / 2));
  const base::Duration one_and_half(static_cast<std::int64_t>(p * 3 / 2));
  std::optional<base::Instant> t;
  if (taken != 0) {
    const std::uint64_t host_now = link_service ? link_service->host_time() : taken;
    const double frequency = shared_->frequency;
    if (taken >= host_now)
      t = now + base::Duration(static_cast<std::int64_t>(static_cast<double>(taken - host_now) / frequency * 1e9));
    else
      t = now - base::Duration(static_cast<std::int64_t>(static_cast<double>(host_now - taken) / frequency * 1e9));
  }
  if (t && *t > now) {
    const bool too_close = target && *t < *target + three_quarters;
    const bool just_presented = !too_close && presented && now.saturating_since(*presented) < half;
    if (!too_close && !just_presented) {
      target = t;
      return ControlFlow::wait_until(*t);
    }
  }
  if (target && *target > now) return ControlFlow::wait();
  if (presented && now.saturating_since(*presented) < one_and_half) return ControlFlow::wait();
  target = now;
  return ControlFlow::poll();
}

bool DisplayLink::defers_start(base::Instant now) const {
  if (running) return false;
  if (target && *target > now) return false;
  if (!presented) return true;
  const std::uint64_t p = effective_period_ns();
  return now.saturating_since(*presented) >= base::Duration(static_cast<std::int64_t>(p * 3 / 2));
}

frame::surface_stats::Pacing pacing(const DisplayLink* link, bool unpaced) {
  using frame::surface_stats::Pacing;
  if (link && link->running) return Pacing{Pacing::Tag::DisplayLink, 0};
  if (!link) {
    std::lock_guard lock(last_failure_mutex);
    if (last_failure) return Pacing{Pacing::Tag::DisplayLinkFailed, last_failure->code};
  }
  return Pacing{unpaced ? Pacing::Tag::Unpaced : Pacing::Tag::Idle, 0};
}

}  // namespace veda::platform::display_link
