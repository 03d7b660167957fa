#include <veda/runtime/frame/encoded.hpp>
#include <veda/runtime/frame/surface_stats.hpp>

#include <fmt/format.h>

#include <cmath>
#include <cstdio>

namespace veda::frame::surface_stats {

std::string to_string(const Pacing& pacing) {
  switch (pacing.tag) {
    case Pacing::Tag::Idle: return "idle";
    case Pacing::Tag::DisplayLink: return "display link";
    case Pacing::Tag::Unpaced: return "unpaced";
    case Pacing::Tag::Vsync: return "vsync";
    case Pacing::Tag::DisplayLinkFailed: return fmt::format("display link failed ({})", pacing.code);
  }
  return "idle";
}

SurfaceStats read(const SharedStats& shared, base::Instant now) {
  std::lock_guard lock(shared.mutex);
  SurfaceStats copy = shared.stats;
  if (!copy.window_end || now.saturating_since(*copy.window_end) > std::chrono::seconds(2)) copy.rates = {};
  return copy;
}

SurfaceMeter::SurfaceMeter(std::string label, std::shared_ptr<SharedStats> shared, base::Instant now)
    : window_start_(now), shared_(std::move(shared)) {
  std::lock_guard lock(shared_->mutex);
  shared_->stats.label = std::move(label);
}

void SurfaceMeter::set_pacing(Pacing pacing) {
  pacing_ = pacing;
  std::lock_guard lock(shared_->mutex);
  shared_->stats.pacing = pacing;
}

std::optional<std::string> SurfaceMeter::redraw(bool paced, base::Instant now) {
  ++counts_[REDRAWS];
  if (!paced && !event_seen_) ++counts_[UNPACED];
  event_seen_ = false;
  return tick(now);
}

std::optional<std::string> SurfaceMeter::skipped(base::Instant now) {
  ++counts_[SKIPPED];
  return tick(now);
}

std::optional<std::string> SurfaceMeter::tick(base::Instant now) {
  const auto elapsed = now.saturating_since(window_start_);
  std::string label;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stats.totals = counts_;
    if (elapsed < std::chrono::seconds(1)) return std::nullopt;
    label = shared_->stats.label;
  }
  const double x = static_cast<double>(elapsed.count()) / 1e9;
  Counts rates{};
  for (std::size_t i = 0; i < COUNTERS; ++i)
    rates[i] = static_cast<std::uint64_t>(std::llround(static_cast<double>(counts_[i] - snapshot_[i]) / x));
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stats.rates = rates;
    shared_->stats.window_end = now;
  }
  const std::uint64_t failed = rates[OCCLUDED] + rates[TIMEOUT] + rates[OUTDATED];
  const bool spinning = rates[UNPACED] > 400 || failed > 400;
  bool report = false;
  if (spin_state_ == 0) {
    if (spinning) spin_state_ = 1;
    spin_count_ = 1;
  } else if (spin_state_ == 1) {
    if (!spinning) {
      spin_state_ = 0;
      spin_count_ = 1;
    } else {
      spin_state_ = 2;
      ++spin_count_;
      report = true;
    }
  }
  line_ = fmt::format(
      "{}: {} redraws/s ({} unpaced), {} presents/s, {} failed acquires/s (occluded {}, timeout {}, outdated {}), {} "
      "skipped/s, {} loop turns/s ({} wakes); totals {} presents, {} failed, {} skipped; pacing: {}",
      label, rates[REDRAWS], rates[UNPACED], rates[PRESENTS], failed, rates[OCCLUDED], rates[TIMEOUT], rates[OUTDATED],
      rates[SKIPPED], rates[LOOP_TURNS], rates[WAKES], counts_[PRESENTS],
      counts_[OCCLUDED] + counts_[TIMEOUT] + counts_[OUTDATED], counts_[SKIPPED], to_string(pacing_));
  snapshot_ = counts_;
  window_start_ = now;
  if (!report) return std::nullopt;
  std::string text = fmt::format("veda: surface has spun for {} s, a bug in Veda: {}", spin_count_, line_);
  std::fprintf(stderr, "%s\n", text.c_str());
  return text;
}

}  // namespace veda::frame::surface_stats

namespace veda::frame::encoded {

std::optional<FrameReports> FrameReports::make(Sink sink, std::optional<std::string> label) {
  if (!sink) return std::nullopt;
  FrameReports r;
  r.sink_ = std::move(sink);
  if (label) r.label_ = std::make_shared<const std::string>(std::move(*label));
  return r;
}

void FrameReports::report(std::uint8_t kind, base::Instant at, std::optional<base::Instant> target,
                          std::optional<Timing> timing) {
  FrameEncoded e;
  e.hz = hz;
  if (timing) {
    e.step_ms = timing->step_ms;
    e.encode_ms = timing->encode_ms;
    e.started = timing->started;
  }
  e.at = at;
  e.target = target;
  e.label = label_;
  e.seq = seq_++;
  e.kind = kind;
  sink_(e);
}

}  // namespace veda::frame::encoded
