#pragma once
// Debounces the halvorns of successive arrangement checks: one "begin" once a halvorn
// has been present for 3 whole seconds, one "end" at the first check without it.
#include <velloran/journal/record.hpp>

#include <base/clock.hpp>

#include <compare>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace velloran::journal {

// A halvorn's identity: kind first, then window number.
struct HalvornKey {
  HalvornKind kind = HalvornKind::Leaked;
  std::uint32_t window = 0;
  auto operator<=>(const HalvornKey&) const = default;
};

inline HalvornKey key_of(const Halvorn& h) { return HalvornKey{h.kind, h.window}; }

// Whole seconds of continuous presence before a halvorn is reported.
inline constexpr std::int64_t HALVORN_BEGIN_SECONDS = 3;

class HalvornTracker {
 public:
  // The "halvorn" events of one check at monotonic `now`: every end, then every begin,
  // each group in key order.
  std::vector<event::Halvorn> update(base::Instant now, std::vector<Halvorn> found);

  // Seen but not yet begun: first-seen time.
  const std::map<HalvornKey, base::Instant>& pending() const { return pending_; }
  // Begun and not ended: the record as it began, and its first-seen time.
  const std::map<HalvornKey, std::pair<Halvorn, base::Instant>>& open() const { return open_; }

 private:
  std::map<HalvornKey, base::Instant> pending_;
  std::map<HalvornKey, std::pair<Halvorn, base::Instant>> open_;
};

// A monotonic span in whole ms, truncated and saturating.
std::uint64_t whole_millis(base::Duration d);

}  // namespace velloran::journal
