#include <velloran/app/cycle/readback.hpp>
#include <velloran/log.hpp>

#include <chrono>

namespace velloran::app::cycle::readback {

namespace {

constexpr auto HOLD_CONFIRMATION = std::chrono::milliseconds(500);

bool size_within(const Rect& a, const Rect& b, std::int32_t tolerance) {
  auto near = [&](std::int32_t p, std::int32_t q) { return std::int64_t{p} - q <= tolerance && std::int64_t{q} - p <= tolerance; };
  return near(a.width, b.width) && near(a.height, b.height);
}

}  // namespace

void record_apply_attempt(ApplyAttempts& attempts, workspace::WorkspaceId workspace,
                          const macos::apply::ApplyResult& result, const Rect& target) {
  auto [it, created] = attempts.try_emplace(result.window, ApplyAttempt{target, 0});
  std::uint8_t previous = 0;
  if (!created && it->second.target == target) {
    previous = it->second.count;
  } else {
    it->second.target = target;
  }
  std::uint8_t stored = previous == 255 ? previous : static_cast<std::uint8_t>(previous + 1);
  it->second.count = stored;
  if (stored == FREEZE_AFTER && previous == FREEZE_AFTER - 1) {
    log::info("workspace {}: freezing {} after {} bounced/rejected applications for {}", workspace, result.window,
              FREEZE_AFTER, target);
  }
}

void read_back_before_apply(ReadbackMaps maps, workspace::WorkspaceId workspace,
                            std::span<const reconcile::Placement> placements,
                            const std::unordered_map<PhysicalWindowId, Rect>& observed, const Rect& screen_frame,
                            base::Instant now, std::int32_t tolerance) {
  for (const auto& placement : placements) {
    if (!placement.window) continue;
    const PhysicalWindowId& window = *placement.window;
    auto seen = observed.find(window);
    if (seen == observed.end()) continue;
    const Rect& o = seen->second;
    const Rect& t = placement.frame;

    if (o.approximately_equals(t, tolerance)) {
      auto applied = maps.applied.find(window);
      if (applied != maps.applied.end() && applied->second.frame == t &&
          now.saturating_since(applied->second.at) < HOLD_CONFIRMATION) {
        continue;
      }
      maps.applied.erase(window);
      maps.refused.erase(window);
      maps.attempts.erase(window);
      continue;
    }

    if (auto r = maps.refused.find(window); r != maps.refused.end() && r->second.first != t) maps.refused.erase(r);
    if (auto a = maps.attempts.find(window); a != maps.attempts.end() && a->second.target != t) maps.attempts.erase(a);

    bool moved_away = size_within(o, t, tolerance) && !screen_frame.contains_center(o);
    if (auto applied = maps.applied.find(window); applied != maps.applied.end()) {
      bool refused_applied = applied->second.frame == t && !moved_away;
      maps.applied.erase(applied);
      if (refused_applied) {
        maps.refused.insert_or_assign(window, RefusedFrame{t, o});
        record_apply_attempt(maps.attempts, workspace,
                             macos::apply::ApplyResult{window, t, o, macos::apply::ApplyOutcome::Constrained}, t);
      }
    }
    if (auto a = maps.attempts.find(window);
        a != maps.attempts.end() && a->second.target == t && a->second.count > 2 && !maps.refused.contains(window)) {
      maps.refused.insert_or_assign(window, RefusedFrame{t, o});
    }
  }
}

bool withheld(const RefusedFrames& refused, const ApplyAttempts& attempts, const reconcile::Placement& placement,
              const std::unordered_map<PhysicalWindowId, Rect>& observed, std::int32_t tolerance) {
  if (!placement.window) return false;
  const PhysicalWindowId& window = *placement.window;
  if (auto a = attempts.find(window); a != attempts.end() && a->second.target == placement.frame && a->second.count > 2) {
    return true;
  }
  auto r = refused.find(window);
  if (r == refused.end() || r->second.first != placement.frame) return false;
  auto seen = observed.find(window);
  return seen != observed.end() && seen->second.approximately_equals(r->second.second, tolerance);
}

}  // namespace velloran::app::cycle::readback
