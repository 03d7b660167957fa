#include <velloran/app/parking/table.hpp>

#include <base/overloaded.hpp>

#include <algorithm>
#include <chrono>

namespace velloran::app::parking::table {

namespace {

constexpr std::int64_t SETTLE_SECONDS = 2;
constexpr std::int64_t HEAL_MEMORY_SECONDS = 300;

std::uint8_t saturating_increment(std::uint8_t count) { return count == 255 ? count : count + 1; }

std::optional<base::Instant> phase_at(const ParkPhase& phase) {
  return std::visit(base::Overloaded{
                        [](const Settled&) -> std::optional<base::Instant> { return std::nullopt; },
                        [](const Parked& p) -> std::optional<base::Instant> { return p.at; },
                        [](const Restored& r) -> std::optional<base::Instant> { return r.at; },
                    },
                    phase);
}

std::optional<std::uint8_t> phase_count(const ParkPhase& phase) {
  if (auto* s = std::get_if<Settled>(&phase)) return s->repark_count;
  if (auto* p = std::get_if<Parked>(&phase)) return p->repark_count;
  return std::nullopt;
}

}  // namespace

std::int64_t whole_seconds_between(base::Instant earlier, base::Instant later) {
  return std::chrono::duration_cast<std::chrono::seconds>(later.saturating_since(earlier)).count();
}

ParkTable ParkTable::from(const FrameMap& frames) {
  ParkTable table;
  for (const auto& [window, frame] : frames) {
    table.records.emplace(window, ParkRecord{std::nullopt, Settled{0}, frame, 0});
  }
  return table;
}

std::optional<ParkRecord> ParkTable::insert(const PhysicalWindowId& window, const Rect& frame,
                                            std::optional<std::string> display) {
  auto it = records.find(window);
  if (it == records.end()) {
    records.emplace(window, ParkRecord{std::move(display), Settled{0}, frame, display_generation});
    return std::nullopt;
  }
  ParkRecord previous = it->second;
  it->second.frame = frame;
  it->second.display = std::move(display);
  return previous;
}

void ParkTable::put_back(const PhysicalWindowId& window, ParkRecord record) {
  records.insert_or_assign(window, std::move(record));
}

std::optional<ParkRecord> ParkTable::remove(const PhysicalWindowId& window) {
  auto it = records.find(window);
  if (it == records.end()) return std::nullopt;
  ParkRecord removed = std::move(it->second);
  records.erase(it);
  restore_retries.erase(window);
  return removed;
}

std::optional<Rect> ParkTable::get(const PhysicalWindowId& window) const {
  auto it = records.find(window);
  if (it == records.end()) return std::nullopt;
  return it->second.frame;
}

const ParkRecord* ParkTable::record(const PhysicalWindowId& window) const {
  auto it = records.find(window);
  return it == records.end() ? nullptr : &it->second;
}

bool ParkTable::contains_key(const PhysicalWindowId& window) const { return records.contains(window); }

std::vector<std::pair<PhysicalWindowId, Rect>> ParkTable::iter() const {
  std::vector<std::pair<PhysicalWindowId, Rect>> out;
  out.reserve(records.size());
  for (const auto& [window, record] : records) out.emplace_back(window, record.frame);
  return out;
}

FrameMap ParkTable::recovery_frames() const {
  FrameMap out;
  out.reserve(records.size());
  for (const auto& [window, record] : records) out.emplace(window, record.frame);
  return out;
}

void ParkTable::park_applied(const PhysicalWindowId& window, base::Instant now) {
  auto it = records.find(window);
  if (it == records.end()) return;
  std::uint8_t count = phase_count(it->second.phase).value_or(0);
  it->second.phase = Parked{count, now};
  it->second.display_stamp = display_generation;
}

void ParkTable::repark_applied(const PhysicalWindowId& window, base::Instant now) {
  auto it = records.find(window);
  if (it == records.end()) return;
  auto count = phase_count(it->second.phase);
  it->second.phase = Parked{count ? saturating_increment(*count) : std::uint8_t{1}, now};
  it->second.display_stamp = display_generation;
}

void ParkTable::stayed_parked(const PhysicalWindowId& window, base::Instant now) {
  auto it = records.find(window);
  if (it == records.end() || settling(window, now)) return;
  if (auto count = phase_count(it->second.phase)) it->second.phase = Settled{*count};
}

bool ParkTable::settling(const PhysicalWindowId& window, base::Instant now) const {
  auto it = records.find(window);
  if (it == records.end()) return false;
  auto at = phase_at(it->second.phase);
  return at && whole_seconds_between(*at, now) < SETTLE_SECONDS;
}

std::optional<base::Instant> ParkTable::last_write(const PhysicalWindowId& window) const {
  auto it = records.find(window);
  if (it == records.end()) return std::nullopt;
  return phase_at(it->second.phase);
}

void ParkTable::restore_written(const PhysicalWindowId& window, base::Instant now) {
  auto it = records.find(window);
  if (it == records.end()) return;
  std::optional<Rect> summon;
  if (auto* r = std::get_if<Restored>(&it->second.phase)) summon = r->summon;
  it->second.phase = Restored{summon, now};
}

void ParkTable::summon_written(const PhysicalWindowId& window, const Rect& destination, base::Instant now) {
  auto it = records.find(window);
  if (it == records.end()) return;
  it->second.phase = Restored{destination, now};
}

void ParkTable::move_summon(const PhysicalWindowId& window, const Rect& destination) {
  auto it = records.find(window);
  if (it == records.end()) return;
  if (auto* r = std::get_if<Restored>(&it->second.phase); r && r->summon) r->summon = destination;
}

void ParkTable::cancel_summon(const PhysicalWindowId& window) {
  auto it = records.find(window);
  if (it == records.end()) return;
  if (auto* r = std::get_if<Restored>(&it->second.phase)) r->summon.reset();
}

std::optional<Rect> ParkTable::summon_destination(const PhysicalWindowId& window) const {
  auto it = records.find(window);
  if (it == records.end()) return std::nullopt;
  if (auto* r = std::get_if<Restored>(&it->second.phase)) return r->summon;
  return std::nullopt;
}

std::optional<std::uint8_t> ParkTable::repark_count(const PhysicalWindowId& window) const {
  auto it = records.find(window);
  if (it == records.end()) return std::nullopt;
  return phase_count(it->second.phase);
}

bool ParkTable::awaits_display(const PhysicalWindowId& window) const {
  auto it = records.find(window);
  return it != records.end() && it->second.display_stamp != display_generation;
}

std::vector<PhysicalWindowId> ParkTable::awaiting_display() const {
  std::vector<PhysicalWindowId> out;
  for (const auto& [window, record] : records) {
    if (record.display_stamp != display_generation) out.push_back(window);
  }
  return out;
}

void ParkTable::advance_generation() {
  ++display_generation;
  for (auto& [window, record] : records) {
    if (auto* s = std::get_if<Settled>(&record.phase)) s->repark_count = 0;
    if (auto* p = std::get_if<Parked>(&record.phase)) p->repark_count = 0;
  }
}

void ParkTable::stamp(const PhysicalWindowId& window) {
  auto it = records.find(window);
  if (it != records.end()) it->second.display_stamp = display_generation;
}

bool ParkTable::is_exempt(const PhysicalWindowId& window) const {
  auto it = policies.find(window);
  return it != policies.end() && std::holds_alternative<Exempt>(it->second);
}

std::vector<PhysicalWindowId> ParkTable::exempt_windows() const {
  std::vector<PhysicalWindowId> out;
  for (const auto& [window, policy] : policies) {
    if (std::holds_alternative<Exempt>(policy)) out.push_back(window);
  }
  return out;
}

bool ParkTable::note_heal(const PhysicalWindowId& window, base::Instant now) {
  std::erase_if(policies, [&](const auto& entry) {
    auto* healed = std::get_if<Healed>(&entry.second);
    return healed && whole_seconds_between(healed->at, now) >= HEAL_MEMORY_SECONDS;
  });
  auto it = policies.find(window);
  if (it != policies.end()) {
    it->second = Exempt{};
    return true;
  }
  policies.emplace(window, Healed{now});
  return false;
}

void ParkTable::forget_heals(const PhysicalWindowId& window) {
  auto it = policies.find(window);
  if (it != policies.end() && std::holds_alternative<Healed>(it->second)) policies.erase(it);
}

bool ParkTable::restore_due(const PhysicalWindowId& window, base::Instant now) const {
  auto it = restore_retries.find(window);
  return it == restore_retries.end() || now >= it->second.retry_at;
}

void ParkTable::restore_failed(const PhysicalWindowId& window, base::Instant now) {
  if (!records.contains(window)) return;
  auto& entry = restore_retries[window];
  std::uint32_t n = entry.attempts;
  std::int64_t seconds = n < 5 ? (std::int64_t{2} << n) : 32;
  entry.retry_at = now + std::chrono::seconds(seconds);
  if (entry.attempts < UINT32_MAX) ++entry.attempts;
}

void ParkTable::restore_succeeded(const PhysicalWindowId& window) { restore_retries.erase(window); }

const RestoreBackoff* ParkTable::restore_backoff(const PhysicalWindowId& window) const {
  auto it = restore_retries.find(window);
  return it == restore_retries.end() ? nullptr : &it->second;
}

}  // namespace velloran::app::parking::table

namespace pt = velloran::app::parking::table;

fmt::format_context::iterator fmt::formatter<pt::ParkPhase>::format(const pt::ParkPhase& v,
                                                                    fmt::format_context& ctx) const {
  return std::visit(base::Overloaded{
                        [&](const pt::Settled& s) {
                          return base::write_struct(ctx.out(), "Settled", base::field("repark_count", s.repark_count));
                        },
                        [&](const pt::Parked& p) {
                          return base::write_struct(ctx.out(), "Parked", base::field("repark_count", p.repark_count),
                                                    base::field("at", p.at.nanos));
                        },
                        [&](const pt::Restored& r) {
                          return base::write_struct(ctx.out(), "Restored", base::field("summon", r.summon),
                                                    base::field("at", r.at.nanos));
                        },
                    },
                    v);
}

fmt::format_context::iterator fmt::formatter<pt::ParkRecord>::format(const pt::ParkRecord& v,
                                                                     fmt::format_context& ctx) const {
  return base::write_struct(ctx.out(), "ParkRecord", base::field("display", v.display), base::field("phase", v.phase),
                            base::field("frame", v.frame), base::field("display_stamp", v.display_stamp));
}
