#include <veda/runtime/frame/present_time.hpp>

#include <fmt/format.h>
#include <platform/ui/loop.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace veda::frame::present_time {

std::optional<base::Instant> instant_at(base::Instant now, double media_now, double t) {
  const double d = (t - media_now) * 1e9;
  if (!std::isfinite(d)) return std::nullopt;
  constexpr double LIMIT = static_cast<double>(std::numeric_limits<std::int64_t>::max());
  if (std::fabs(d) >= LIMIT) return std::nullopt;
  const auto span = static_cast<std::int64_t>(d);
  if (span >= 0) {
    if (now.nanos > std::numeric_limits<std::int64_t>::max() - span) return std::nullopt;
    return now + base::Duration(span);
  }
  // Before the timeline's start it is the start.
  if (now.nanos < -span) return base::Instant{0};
  return now + base::Duration(span);
}

Log::Log(const base::Clock& clock, std::function<double()> media_now) : clock_(clock), media_now_(std::move(media_now)) {}

std::uint64_t Log::issue() {
  const std::uint64_t n = issued.fetch_add(1, std::memory_order_acq_rel) + 1;
  latest.store(n, std::memory_order_release);
  return n;
}

bool Log::on_presented(std::uint64_t n, double t) {
  if (!quiet) {
    std::lock_guard lock(mutex_);
    entries_.emplace_back(n, t);
  }
  if (!(t > 0)) return false;
  std::uint64_t seen = presented.load(std::memory_order_relaxed);
  while (seen < n && !presented.compare_exchange_weak(seen, n, std::memory_order_acq_rel)) {
  }
  return wake.load(std::memory_order_acquire);
}

void Log::take(std::vector<Arrival>& out) {
  std::vector<std::pair<std::uint64_t, double>> entries;
  {
    std::lock_guard lock(mutex_);
    if (entries_.empty()) return;
    entries.swap(entries_);
  }
  const base::Instant now = clock_.now();
  const double media = media_now_ ? media_now_() : 0;
  for (const auto& [n, t] : entries) out.emplace_back(n, t > 0 ? instant_at(now, media, t) : std::nullopt);
}

namespace metal {
namespace {

struct Hooked {
  std::shared_ptr<Log> log;
  std::weak_ptr<::platform::ui::Window> window;
  ::platform::ui::Drawables* layer;
  std::shared_ptr<const std::function<void()>> wake;
};

struct Layers {
  std::mutex mutex;
  std::vector<Hooked> hooked;
};

Layers& layers() {
  static Layers* all = new Layers;  // outlives hooks dropped during exit
  return *all;
}

bool live(const Hooked& h, const ::platform::ui::Drawables* layer) { return h.layer == layer && !h.window.expired(); }

// Installed on a hooked surface: numbers each drawable in the log of the surface's first entry.
std::function<void(double)> next_drawable(::platform::ui::Drawables* layer) {
  std::shared_ptr<Log> log;
  std::shared_ptr<const std::function<void()>> wake;
  {
    auto& all = layers();
    std::lock_guard lock(all.mutex);
    const auto it = std::find_if(all.hooked.begin(), all.hooked.end(), [&](const Hooked& h) { return live(h, layer); });
    if (it == all.hooked.end()) return {};
    log = it->log;
    wake = it->wake;
  }
  const std::uint64_t n = log->issue();
  // The handler holds the log, not the entry: a present after the unhook still lands.
  return [log = std::move(log), wake = std::move(wake), n](double t) {
    if (log->on_presented(n, t) && *wake) (*wake)();
  };
}

}  // namespace

std::optional<LayerHook> LayerHook::attach(const std::shared_ptr<::platform::ui::Window>& window,
                                           std::shared_ptr<Log> log, std::function<void()> wake) {
  auto* layer = window ? window->drawables() : nullptr;
  if (!layer || !log) return std::nullopt;
  bool hooked = false;
  {
    auto& all = layers();
    std::lock_guard lock(all.mutex);
    // Entries of windows that went without unhooking release their logs here.
    std::erase_if(all.hooked, [](const Hooked& h) { return h.window.expired(); });
    hooked = std::any_of(all.hooked.begin(), all.hooked.end(), [&](const Hooked& h) { return live(h, layer); });
    all.hooked.push_back(Hooked{std::move(log), window, layer,
                                std::make_shared<const std::function<void()>>(std::move(wake))});
  }
  if (!hooked) layer->set_hook([layer] { return next_drawable(layer); });
  LayerHook hook;
  hook.window_ = window;
  hook.layer_ = layer;
  return hook;
}

std::size_t LayerHook::entries() {
  auto& all = layers();
  std::lock_guard lock(all.mutex);
  return static_cast<std::size_t>(
      std::count_if(all.hooked.begin(), all.hooked.end(), [](const Hooked& h) { return !h.window.expired(); }));
}

void LayerHook::release() noexcept {
  if (!layer_) return;
  const auto window = window_.lock();
  std::vector<Hooked> gone;  // logs released outside the lock
  {
    auto& all = layers();
    std::lock_guard lock(all.mutex);
    // Matched by owner, so a dead window's entries never take a newer window's.
    const auto keep = std::stable_partition(all.hooked.begin(), all.hooked.end(), [&](const Hooked& h) {
      return h.window.owner_before(window_) || window_.owner_before(h.window);
    });
    gone.assign(std::make_move_iterator(keep), std::make_move_iterator(all.hooked.end()));
    all.hooked.erase(keep, all.hooked.end());
  }
  if (window) layer_->set_hook({});
  window_.reset();
  layer_ = nullptr;
}

LayerHook::LayerHook(LayerHook&& other) noexcept
    : window_(std::move(other.window_)), layer_(std::exchange(other.layer_, nullptr)) {}

LayerHook& LayerHook::operator=(LayerHook&& other) noexcept {
  if (this != &other) {
    release();
    window_ = std::move(other.window_);
    layer_ = std::exchange(other.layer_, nullptr);
  }
  return *this;
}

LayerHook::~LayerHook() { release(); }

}  // namespace metal

void Presents::push(std::string json, std::optional<std::uint64_t> drawable, bool dt) {
  Record r;
  r.state = drawable ? State::Waiting : State::Empty;
  r.drawable = drawable.value_or(0);
  r.json = std::move(json);
  r.dt = dt;
  records_.push_back(std::move(r));
}

bool Presents::waiting() const {
  return std::any_of(records_.begin(), records_.end(), [](const Record& r) { return r.state == State::Waiting; });
}

void Presents::poll() {
  if (source_) source_->take(arrivals_);
  for (const auto& [n, at] : arrivals_) {
    auto it = std::find_if(records_.begin(), records_.end(),
                           [&](const Record& r) { return r.state != State::Empty && r.drawable == n; });
    if (it == records_.end()) continue;
    if (!at) {
      it->state = State::Dropped;
      continue;
    }
    it->state = State::Presented;
    const double ms = at->nanos >= origin_.nanos ? static_cast<double>(at->saturating_since(origin_).count()) / 1e6
                                                 : -static_cast<double>(origin_.saturating_since(*at).count()) / 1e6;
    it->present_ms = std::round(ms * 1000) / 1000;
  }
  arrivals_.clear();
}

void Presents::write_ready(std::FILE* out, bool flush) {
  // Every waiting record counts the write, not only the front one: a log that stops reporting
  // lets each go after the same wait, and the queue stays bounded.
  if (!flush)
    for (Record& r : records_)
      if (r.state == State::Waiting) ++r.waited;
  while (!records_.empty()) {
    Record& front = records_.front();
    if (!flush && front.state == State::Waiting && front.waited <= WAIT_WRITES) return;
    Record r = std::move(front);
    records_.pop_front();
    std::string line = std::move(r.json);
    switch (r.state) {
      case State::Waiting:
      case State::Empty: last_valid_ = false; break;
      case State::Presented:
        line += fmt::format(",\"present_ms\":{}", r.present_ms);
        if (last_valid_ && r.dt)
          line += fmt::format(",\"present_dt_ms\":{}", std::round((r.present_ms - last_present_ms_) * 1000) / 1000);
        last_valid_ = true;
        last_present_ms_ = r.present_ms;
        break;
      case State::Dropped:
        line += ",\"present_ms\":null";
        last_valid_ = false;
        break;
    }
    line += "}\n";
    if (out) (void)std::fwrite(line.data(), 1, line.size(), out);
  }
}

std::optional<Spread> Spread::of(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end(), [](double a, double b) {
    // Total order: NaNs last.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
  });
  const std::size_t n = values.size();
  const auto at = [&](double q) {
    const auto rank = static_cast<std::size_t>(std::ceil(static_cast<double>(n) * q));
    return values[std::min(std::max<std::size_t>(rank, 1) - 1, n - 1)];
  };
  return Spread{at(0.5), at(0.95), values[n - 1]};
}

namespace {
std::string spread_text(const std::optional<Spread>& s) {
  if (!s) return "none";
  return fmt::format("p50 {:.2f} p95 {:.2f} max {:.2f} ms", s->p50, s->p95, s->max);
}
}  // namespace

std::string Summary::text() const {
  return fmt::format(
      "present: {} frames, {} presented, {} skipped at {:.0f} Hz; interval {}; {} bunched (<{} ms), {} missed (>{:.2f} "
      "ms); lag {}",
      frames, presented, skipped, rate, spread_text(interval), bunched, 2, missed, 1500 / rate, spread_text(lag));
}

}  // namespace veda::frame::present_time
