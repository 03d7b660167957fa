#include <velloran/app/space_transition.hpp>
#include <velloran/macos/spaces.hpp>

#include <atomic>
#include <limits>

namespace velloran::app::space_transition {

namespace {

std::optional<base::Instant> load_stamp(const std::atomic<std::uint64_t>& stamp, const base::Clock& clock) {
  std::uint64_t value = stamp.load(std::memory_order_acquire);
  if (value == 0) return std::nullopt;
  return stamp_instant(value, macos::spaces::epoch(clock));
}

}  // namespace

std::optional<base::Instant> stamp_instant(std::uint64_t stamp, base::Instant epoch) {
  if (stamp == 0) return std::nullopt;
  std::uint64_t offset = stamp - 1;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  std::int64_t nanos = 0;
  if (__builtin_add_overflow(epoch.nanos, static_cast<std::int64_t>(offset), &nanos)) return std::nullopt;
  return base::Instant{nanos};
}

base::Instant saturating_add(base::Instant at, base::Duration d) {
  std::int64_t nanos = 0;
  if (__builtin_add_overflow(at.nanos, d.count(), &nanos)) {
    return base::Instant{d.count() > 0 ? std::numeric_limits<std::int64_t>::max()
                                       : std::numeric_limits<std::int64_t>::min()};
  }
  return base::Instant{nanos};
}

std::optional<base::Instant> settle_instant(std::optional<base::Instant> change, std::optional<base::Instant> swipe) {
  std::optional<base::Instant> settled;
  if (change) settled = saturating_add(*change, CHANGE_SETTLE);
  if (swipe) {
    base::Instant after_swipe = saturating_add(*swipe, SWIPE_SETTLE);
    if (!settled || *settled < after_swipe) settled = after_swipe;
  }
  return settled;
}

std::optional<base::Instant> last_space_change(const base::Clock& clock) {
  return load_stamp(macos::spaces::CHANGED_AT, clock);
}

std::optional<base::Instant> last_space_swipe(const base::Clock& clock) {
  return load_stamp(macos::spaces::GESTURE_AT, clock);
}

WindowDisposition disposition_for(const config::Config& config, std::string_view bundle_id,
                                  const observation::ObservedWindow& window) {
  // The configuration answers the same question; only the names of its record differ.
  config::WindowPatch patch = config.patch(bundle_id, window);
  WindowDisposition disposition;
  disposition.route = patch.route;
  if (patch.disposition) {
    switch (*patch.disposition) {
      case config::Disposition::Tile: disposition.kind = DispositionKind::Tile; break;
      case config::Disposition::Float: disposition.kind = DispositionKind::Float; break;
      case config::Disposition::Pin: disposition.kind = DispositionKind::Pin; break;
      case config::Disposition::Ignore: disposition.kind = DispositionKind::Ignore; break;
    }
  }
  return disposition;
}

}  // namespace velloran::app::space_transition

using velloran::app::space_transition::DispositionKind;
using velloran::app::space_transition::WindowDisposition;

fmt::format_context::iterator fmt::formatter<DispositionKind>::format(DispositionKind v,
                                                                      fmt::format_context& ctx) const {
  switch (v) {
    case DispositionKind::Tile: return fmt::format_to(ctx.out(), "Tile");
    case DispositionKind::Float: return fmt::format_to(ctx.out(), "Float");
    case DispositionKind::Pin: return fmt::format_to(ctx.out(), "Pin");
    case DispositionKind::Ignore: return fmt::format_to(ctx.out(), "Ignore");
  }
  return ctx.out();
}

fmt::format_context::iterator fmt::formatter<WindowDisposition>::format(const WindowDisposition& v,
                                                                        fmt::format_context& ctx) const {
  return base::write_struct(ctx.out(), "WindowDisposition", base::field("route", v.route),
                            base::field("kind", v.kind));
}
