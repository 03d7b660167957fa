#include <platform/ui/sim.hpp>

#include <platform/accessibility_serving.hpp>
#include <platform/ui/run_loop.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <utility>

namespace platform::ui::sim {

namespace {
constexpr base::Duration POLL_TURN = std::chrono::microseconds(100);
}

// ---- cursors ----

void SimCursors::set_system(cursor::Kind kind) { calls.push_back("system " + std::to_string(unsigned(kind))); }

std::expected<cursor::Handle, std::string> SimCursors::make_image(std::span<const std::uint8_t> rgba,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  std::uint32_t, std::uint32_t) {
  calls.push_back("make " + std::to_string(width) + "x" + std::to_string(height));
  if (auto error = std::exchange(fail_make, std::nullopt)) return std::unexpected(std::move(*error));
  if (rgba.size() < std::size_t{width} * height * 4) return std::unexpected(std::string("short pixel data"));
  return next_++;
}

void SimCursors::set_image(cursor::Handle cursor) { calls.push_back("image " + std::to_string(cursor)); }

void SimCursors::release_image(cursor::Handle cursor) { calls.push_back("release " + std::to_string(cursor)); }

// ---- pop-up menus ----

popup::Tracked SimPopups::track(const popup::Menu& menu, std::optional<std::size_t> selected, double x, double y) {
  shown.push_back(Shown{menu, selected, x, y});
  cancelled_ = false;
  if (while_tracking) while_tracking();
  if (std::exchange(cancelled_, false) || script.empty()) return {};
  const popup::Tracked answer = script.front();
  script.pop_front();
  return answer;
}

// ---- windows ----

void SimDrawables::next_drawable() {
  ++handed_out;
  if (!hook_) return;
  if (auto presented = hook_()) pending_.push_back(std::move(presented));
}

void SimDrawables::present_pending(double t) {
  auto handlers = std::exchange(pending_, {});
  std::thread([&handlers, t] {
    for (auto& h : handlers) h(t);
  }).join();
}

SimWindow::SimWindow(SimLoop& loop, WindowId id, const WindowAttributes& attributes, const Monitor& monitor)
    : loop_(loop), id_(id), attributes_(attributes), monitor_(monitor), title_(attributes.title),
      drawables_(loop.clock()) {
  scale_ = monitor.screen.backing_scale > 0 ? monitor.screen.backing_scale : 1;
  const double w = attributes.size_in_pixels ? attributes.inner_size.first / scale_ : attributes.inner_size.first;
  const double h = attributes.size_in_pixels ? attributes.inner_size.second / scale_ : attributes.inner_size.second;
  size_ = {static_cast<std::uint32_t>(std::lround(std::max(w, 0.0) * scale_)),
           static_cast<std::uint32_t>(std::lround(std::max(h, 0.0) * scale_))};
  const auto& screen = monitor.screen.frame;
  double x = screen.x + (screen.width - w) / 2;
  double top = screen.y + screen.height - (screen.height - h) / 2;
  if (attributes.position) {
    x = screen.x + attributes.position->first / scale_;
    top = screen.y + screen.height - attributes.position->second / scale_;
  }
  frame_ = {x, top - h, w, h};
  chrome_.width = w;
  chrome_.height = h;
  if (attributes.full_screen) chrome_.style |= chrome::STYLE_FULL_SCREEN;
  chrome_.layout();
  visible_ = attributes.visible;
  focused_ = attributes.visible && attributes.active;
}

std::shared_ptr<accessibility_serving::View> SimWindow::accessibility_view() {
  if (!a11y_view_)
    a11y_view_ = std::make_shared<accessibility_serving::InProcessView>(
        "VedaView", accessibility_serving::Frame{frame_.x, frame_.y, frame_.width, frame_.height}, scale_);
  return a11y_view_;
}

std::expected<void, std::string> SimWindow::set_full_screen(bool on) {
  if (on == is_full_screen()) return {};
  if (on) chrome_.style |= chrome::STYLE_FULL_SCREEN;
  else chrome_.style &= ~chrome::STYLE_FULL_SCREEN;
  chrome_.layout();
  // Observers may remove themselves.
  auto observers = full_screen_observers_;
  for (auto& [token, changed] : observers) changed(on);
  return {};
}

void SimWindow::set_frame(const screens::AppKitRect& frame) {
  ++set_frame_calls;
  const bool resized = frame.width != frame_.width || frame.height != frame_.height;
  frame_ = frame;
  chrome_.width = frame.width;
  chrome_.height = frame.height;
  if (resized) {
    size_ = {static_cast<std::uint32_t>(std::lround(frame.width * scale_)),
             static_cast<std::uint32_t>(std::lround(frame.height * scale_))};
    loop_.inject(id_, WindowEvent{.kind = WindowEvent::Kind::Resized, .width = size_.first, .height = size_.second});
  }
}

void SimWindow::set_visible(bool visible) {
  visible_ = visible;
  if (!visible) focused_ = false;
}

std::uint32_t SimWindow::occlusion() const { return visible_ && !occluded_ && !minimized_ ? OCCLUSION_VISIBLE : 0; }

// ---- vsync ----

struct SimVsync::State {
  std::function<void(const VsyncStamp&)> callback;
  CVTime period;
  std::optional<std::uint32_t> display;
  bool running = false;
  std::optional<base::Instant> next;  // the next paced tick
};

class SimLink final : public VsyncLink {
 public:
  SimLink(SimVsync& owner, std::shared_ptr<SimVsync::State> state) : owner_(owner), state_(std::move(state)) {}
  CVReturn set_callback(std::function<void(const VsyncStamp&)> callback) override {
    if (owner_.fail_callback != CV_SUCCESS) return owner_.fail_callback;
    state_->callback = std::move(callback);
    return CV_SUCCESS;
  }
  CVReturn set_display(std::uint32_t display) override {
    state_->display = display;
    return CV_SUCCESS;
  }
  CVReturn start() override {
    if (owner_.fail_start != CV_SUCCESS) return owner_.fail_start;
    if (!state_->running) {
      state_->running = true;
      state_->next = owner_.clock_.now() + period_duration();
    }
    return CV_SUCCESS;
  }
  CVReturn stop() override {
    state_->running = false;
    state_->next.reset();
    return CV_SUCCESS;
  }
  bool running() const override { return state_->running; }
  CVTime nominal_period() const override { return state_->period; }

 private:
  base::Duration period_duration() const {
    const auto& p = state_->period;
    if (p.scale <= 0 || p.value <= 0) return base::Duration(16'666'666);
    return base::Duration(p.value * 1'000'000'000 / p.scale);
  }
  SimVsync& owner_;
  std::shared_ptr<SimVsync::State> state_;
};

std::unique_ptr<VsyncLink> SimVsync::create(CVReturn& error) {
  ++creates;
  if (fail_create != CV_SUCCESS) {
    error = fail_create;
    return nullptr;
  }
  error = CV_SUCCESS;
  auto state = std::make_shared<State>();
  state->period = period;
  std::erase_if(links_, [](const auto& w) { return w.expired(); });
  links_.push_back(state);
  return std::make_unique<SimLink>(*this, std::move(state));
}

void SimVsync::tick_all() {
  for (const auto& weak : links_) {
    auto s = weak.lock();
    if (!s || !s->running || !s->callback) continue;
    VsyncStamp stamp;
    const auto p = s->period;
    const std::int64_t ns = p.scale > 0 && p.value > 0 ? p.value * 1'000'000'000 / p.scale : 16'666'666;
    stamp.host_time = host_time() + static_cast<std::uint64_t>(ns);
    stamp.flags = HOST_TIME_VALID;
    stamp.video_refresh_period = p.value;
    stamp.video_time_scale = p.scale;
    ++ticks;
    s->callback(stamp);
  }
}

std::optional<base::Instant> SimVsync::next_tick() const {
  if (!paced) return std::nullopt;
  std::optional<base::Instant> best;
  for (const auto& weak : links_)
    if (auto s = weak.lock(); s && s->running && s->next && (!best || *s->next < *best)) best = s->next;
  return best;
}

void SimVsync::run_due(base::Instant now) {
  if (!paced) return;
  for (const auto& weak : links_) {
    auto s = weak.lock();
    if (!s || !s->running || !s->next || *s->next > now) continue;
    const auto p = s->period;
    const std::int64_t ns = p.scale > 0 && p.value > 0 ? p.value * 1'000'000'000 / p.scale : 16'666'666;
    while (*s->next <= now) *s->next = *s->next + base::Duration(ns);
    if (!s->callback) continue;
    VsyncStamp stamp{static_cast<std::uint64_t>(s->next->nanos), HOST_TIME_VALID, p.value, p.scale};
    ++ticks;
    auto callback = s->callback;
    callback(stamp);
  }
}

// ---- the loop ----

struct SimLoop::Queue {
  struct Item {
    std::optional<std::pair<WindowId, WindowEvent>> window;
    std::any user;
  };
  mutable std::mutex mutex;
  std::deque<Item> items;
  bool ended = false;
};

namespace {

class SimProxy final : public Proxy {
 public:
  explicit SimProxy(std::shared_ptr<SimLoop::Queue> queue) : queue_(std::move(queue)) {}
  bool send(std::any event) const override {
    std::lock_guard lock(queue_->mutex);
    if (queue_->ended) return false;
    queue_->items.push_back({std::nullopt, std::move(event)});
    return true;
  }

 private:
  std::shared_ptr<SimLoop::Queue> queue_;
};

}  // namespace

Monitor SimLoop::default_monitor() {
  Monitor m;
  m.screen.frame = {0, 0, 1440, 900};
  m.screen.visible_frame = {0, 0, 1440, 875};
  m.screen.display_number = 1;
  m.screen.localized_name = "Sim Display";
  m.screen.backing_scale = 1;
  m.width_px = 1440;
  m.height_px = 900;
  m.refresh_millihertz = 60000;
  return m;
}

SimLoop::SimLoop(std::vector<Monitor> monitors)
    : monitors_(std::move(monitors)), queue_(std::make_shared<Queue>()) {
  horizon_ = clock_.now() + std::chrono::hours(1);
}

SimLoop::~SimLoop() {
  std::lock_guard lock(queue_->mutex);
  queue_->ended = true;
}

std::optional<Monitor> SimLoop::primary_monitor() const {
  if (monitors_.empty()) return std::nullopt;
  return monitors_.front();
}

std::shared_ptr<Proxy> SimLoop::proxy() { return std::make_shared<SimProxy>(queue_); }

std::expected<std::shared_ptr<Window>, std::string> SimLoop::create_window(const WindowAttributes& attributes) {
  if (fail_next_window) return std::unexpected(*std::exchange(fail_next_window, std::nullopt));
  const Monitor monitor = monitors_.empty() ? default_monitor() : monitors_.front();
  auto w = std::make_shared<SimWindow>(*this, WindowId{next_window_++}, attributes, monitor);
  windows_.push_back(w);
  if (on_window_created) on_window_created(*w);
  return w;
}

std::vector<std::shared_ptr<SimWindow>> SimLoop::windows() const {
  std::vector<std::shared_ptr<SimWindow>> out;
  for (const auto& w : windows_)
    if (auto s = w.lock()) out.push_back(std::move(s));
  return out;
}

void SimLoop::at(base::Instant at, std::function<void(SimLoop&)> action) {
  timed_.push_back({at, timed_seq_++, std::move(action)});
}

void SimLoop::inject(WindowId window, WindowEvent event) {
  std::lock_guard lock(queue_->mutex);
  queue_->items.push_back({std::pair{window, event}, {}});
}

// Delivers the queued events, then the redraw requests; true when something was delivered.
bool SimLoop::deliver(Handler& handler) {
  bool any = false;
  for (;;) {
    Queue::Item item;
    {
      std::lock_guard lock(queue_->mutex);
      if (queue_->items.empty()) break;
      item = std::move(queue_->items.front());
      queue_->items.pop_front();
    }
    any = true;
    if (item.window) {
      handler.window_event(*this, item.window->first, item.window->second);
    } else {
      ++user_events_;
      handler.user_event(*this, std::move(item.user));
    }
  }
  for (const auto& w : windows()) {
    if (w->take_redraw()) {
      any = true;
      handler.window_event(*this, w->id(), WindowEvent{.kind = WindowEvent::Kind::RedrawRequested});
    }
  }
  return any;
}

std::expected<void, std::string> SimLoop::run(Handler& handler) {
  if (ran_) return std::unexpected(std::string("the simulated event loop runs once"));
  ran_ = true;
  ++turns_;
  (void)run_loop::fire_due(clock_.now());
  handler.new_events(*this, StartCause{StartCause::Init{}});
  handler.resumed(*this);
  deliver(handler);
  handler.about_to_wait(*this);
  while (!exit_) {
    const base::Instant start = clock_.now();
    StartCause cause{StartCause::Poll{}};
    if (flow_.kind == ControlFlow::Kind::Poll) {
      // A polled turn takes a little time, so a loop that keeps polling still reaches its horizon.
      if (start >= horizon_) {
        reached_horizon_ = true;
        break;
      }
      clock_.advance(POLL_TURN);
    } else {
      bool queued = false;
      {
        std::lock_guard lock(queue_->mutex);
        queued = !queue_->items.empty();
      }
      for (const auto& w : windows()) queued = queued || w->redraw_pending();
      std::optional<base::Instant> requested;
      if (flow_.kind == ControlFlow::Kind::WaitUntil) requested = flow_.until + flow_.leeway;
      std::optional<base::Instant> next;
      if (queued) next = start;
      for (const auto& t : timed_)
        if (!next || t.at < *next) next = t.at;
      const std::optional<base::Instant> timer_at = run_loop::next_firing(start);
      if (timer_at && (!next || *timer_at < *next)) next = timer_at;
      if (auto tick = vsync_.next_tick(); tick && (!next || *tick < *next)) next = tick;
      const bool deadline_first = requested && (!next || *requested <= *next);
      const base::Instant wake = deadline_first ? *requested : next.value_or(horizon_);
      if ((!next && !requested) || wake > horizon_) {
        if (horizon_ > start) clock_.advance(horizon_.saturating_since(start));
        reached_horizon_ = true;
        break;
      }
      if (wake > start) {
        clock_.advance(wake.saturating_since(start));
      } else if ((deadline_first || (timer_at && wake == *timer_at)) && !queued) {
        // A deadline or timer already past makes the turn at once, which takes its little
        // time too.
        if (start >= horizon_) {
          reached_horizon_ = true;
          break;
        }
        clock_.advance(POLL_TURN);
      }
      if (deadline_first && !queued)
        cause = StartCause{StartCause::ResumeTimeReached{start, *requested}};
      else
        cause = StartCause{StartCause::WaitCancelled{start, requested}};
    }
    // Timed actions and paced vsync ticks that fall due post their events for this turn.
    const base::Instant now = clock_.now();
    std::stable_sort(timed_.begin(), timed_.end(),
                     [](const Timed& a, const Timed& b) { return a.at < b.at || (a.at == b.at && a.seq < b.seq); });
    std::vector<Timed> due;
    while (!timed_.empty() && timed_.front().at <= now) {
      due.push_back(std::move(timed_.front()));
      timed_.erase(timed_.begin());
    }
    for (auto& t : due) t.action(*this);
    vsync_.run_due(now);
    (void)run_loop::fire_due(clock_.now());
    ++turns_;
    handler.new_events(*this, cause);
    deliver(handler);
    handler.about_to_wait(*this);
  }
  handler.exiting(*this);
  std::lock_guard lock(queue_->mutex);
  queue_->ended = true;
  return {};
}

}  // namespace platform::ui::sim
