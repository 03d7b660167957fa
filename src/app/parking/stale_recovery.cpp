// Windows left at a parked position that nothing owns any more (the program stopped
// while they were parked, or their workspace forgot them): moved back onto their display.
#include "common.hpp"

#include <velloran/app/runtime/runtime.hpp>
#include <velloran/log.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/macos/window_server.hpp>

#include <algorithm>
#include <map>
#include <unordered_set>

namespace velloran::app::runtime {

namespace {

namespace apply = macos::apply;
using parking::detail::centre_on_any;

// Stale windows of one display are fanned out this far from its top-left corner.
constexpr std::int32_t CASCADE_STEP = 24;

struct Candidate {
  std::uint32_t number = 0;
  Rect frame;
  Rect display;
};

// Overlaps a screen by 3 points across and any amount down.
bool reaches_screen(const Rect& frame, std::span<const Rect> screens) {
  return std::ranges::any_of(screens, [&](const Rect& s) {
    const std::int64_t across = std::min(s.right(), frame.right()) - std::max<std::int64_t>(s.x, frame.x);
    const std::int64_t down = std::min(s.bottom(), frame.bottom()) - std::max<std::int64_t>(s.y, frame.y);
    return across >= 3 && down > 0;
  });
}

bool rule_tests_title(const config::WindowRule& rule) {
  return rule.matcher.title.has_value() || rule.matcher.title_contains.has_value();
}

bool is_ignore(const config::WindowRule* rule) {
  return rule != nullptr && std::holds_alternative<config::RuleAction::Ignore>(rule->action.value);
}

}  // namespace

std::uint8_t WorkspaceRuntime::stale_window_ignored(const PhysicalWindowId& window, const Rect& frame) {
  auto probe = apply::window_rule_probe(services, window);
  if (!probe) {
    auto disposition = disposition_with_title(window, frame, nullptr);
    return disposition && disposition->kind == space_transition::DispositionKind::Ignore ? 1 : 0;
  }
  if (!probe->title_read) {
    const bool undecided = std::ranges::any_of(config.rules, [&](const config::WindowRule& rule) {
      return rule_tests_title(rule) && (!rule.matcher.bundle_id || *rule.matcher.bundle_id == probe->bundle_id);
    });
    if (undecided) return 2;
  }
  observation::ObservedWindow observed{window, frame, probe->title, nullptr, false};
  return is_ignore(config.matching_rule(probe->bundle_id, observed)) ? 1 : 0;
}

void WorkspaceRuntime::recover_stale_parked_windows(const std::unordered_map<std::uint32_t, Rect>& all_frames) {
  std::vector<Rect> rects;
  std::vector<Rect> screens;
  if (displays.current) {
    rects = displays.current->visible_frames();
    screens = displays.current->screens();
  }
  std::unordered_set<std::uint32_t> parked_numbers;
  for (const auto& [window, record] : parked.records) parked_numbers.insert(window.window_id);
  const base::Instant now = clock.now();
  unmovable_stale.refresh(rects, all_frames);

  std::vector<Candidate> candidates;
  for (const auto& [number, frame] : all_frames) {
    if (parked_numbers.contains(number) || unmovable_stale.backing_off(number, now) ||
        unmovable_stale.unmovable.contains(number)) {
      continue;
    }
    if (frame.width < 2 || frame.height < 2) continue;
    if (centre_on_any(frame, rects) || reaches_screen(frame, screens)) continue;
    for (const auto& display : rects) {
      const Rect at = geometry::parked_frame_clear_of(display, rects, screens, frame);
      if (std::abs(std::int64_t{frame.x} - at.x) <= 1 && std::int64_t{frame.y} - at.y <= 1) {
        candidates.push_back(Candidate{number, frame, display});
        break;
      }
    }
  }
  if (candidates.empty()) return;

  std::unordered_set<std::uint32_t> held;
  for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
    for (const auto& w : workspaces.windows(WorkspaceId::from_index(i))) held.insert(w.window_id);
  }
  std::erase_if(candidates, [&](const Candidate& c) { return held.contains(c.number); });
  if (candidates.empty()) return;

  std::ranges::sort(candidates, {}, &Candidate::number);
  std::unordered_set<std::uint32_t> wanted;
  for (const auto& c : candidates) wanted.insert(c.number);
  const auto owners = macos::ax::window_owners(services.window_server, services.apps, wanted);

  std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> cascade;
  for (const auto& c : candidates) {
    auto owner = owners.find(c.number);
    if (owner == owners.end()) {
      unmovable_stale.unmovable.insert_or_assign(c.number, c.frame);
      continue;
    }
    const PhysicalWindowId window{owner->second, c.number};
    const auto* residency = workspaces.window_table.find(window);
    if (workspaces.workspace_of_any(window) ||
        (residency && std::holds_alternative<workspace::residency::Stashed>(*residency))) {
      continue;
    }
    switch (stale_window_ignored(window, c.frame)) {
      case 2:
        log::info("stale parked window {}: title unreadable for its rules; retrying", window);
        unmovable_stale.failed(c.number, c.frame, now);
        continue;
      case 1:
        unmovable_stale.unmovable.insert_or_assign(c.number, c.frame);
        continue;
      default:
        break;
    }
    std::int32_t& offset = cascade[{c.display.x, c.display.y}];
    const Rect target{c.display.x + offset, c.display.y + offset, c.frame.width, c.frame.height};
    offset += CASCADE_STEP;
    log::info("recover stale parked window: {} from {} to {}", window, c.frame, target);
    const auto outcome = apply::set_position_only(services, window, target);
    if (outcome == ApplyOutcome::Applied) {
      unmovable_stale.succeeded(c.number);
    } else {
      log::info("stale parked recovery incomplete for {}: {}", window, outcome);
      unmovable_stale.failed(c.number, c.frame, now);
    }
  }
}

}  // namespace velloran::app::runtime
