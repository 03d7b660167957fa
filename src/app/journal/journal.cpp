// The runtime's journal events: start, restore and stop, and the arrangement check that
// writes snapshots, diffs and halvorns.
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/journal/diff.hpp>
#include <velloran/log.hpp>
#include <velloran/macos/window_server.hpp>
#include <velloran/updater/receipt.hpp>
#include <velloran/workspace/residency.hpp>

#include <platform/services.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <unistd.h>

namespace velloran::app::runtime {

namespace jr = velloran::journal;

namespace {

// More than 1 point of horizontal overlap and a positive vertical one.
bool shows_on_any(const Rect& frame, const std::vector<Rect>& displays) {
  return std::ranges::any_of(displays, [&](const Rect& d) {
    const auto width = std::min<std::int64_t>(std::int64_t{frame.x} + frame.width, std::int64_t{d.x} + d.width) -
                       std::max<std::int64_t>(frame.x, d.x);
    const auto height = std::min<std::int64_t>(std::int64_t{frame.y} + frame.height, std::int64_t{d.y} + d.height) -
                        std::max<std::int64_t>(frame.y, d.y);
    return width >= 2 && height >= 1;
  });
}

bool overlaps_by(const Rect& a, const Rect& b, std::int64_t points) {
  const auto width = std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width) -
                     std::max<std::int64_t>(a.x, b.x);
  const auto height = std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height) -
                      std::max<std::int64_t>(a.y, b.y);
  return width >= points && height >= points;
}

bool differs_by(const Rect& a, const Rect& b, std::int64_t points) {
  auto off = [&](std::int32_t x, std::int32_t y) { return std::llabs(std::int64_t{x} - y) >= points; };
  return off(a.x, b.x) || off(a.y, b.y) || off(a.width, b.width) || off(a.height, b.height);
}

jr::Halvorn halvorn_of(jr::HalvornKind kind, const jr::ArrangedWindow& w, bool with_workspace) {
  return jr::Halvorn{kind, w.window, w.bundle_id, with_workspace ? w.owner : std::nullopt, w.frame, std::nullopt};
}

}  // namespace

void WorkspaceRuntime::journal_start(bool restored_state) {
  std::uint64_t slots = 0;
  for (const auto& engine : workspaces.engines) slots += engine.model.slots.size();
  const std::uint64_t parked_count = parked.recovery_frames().size();
  const std::uint64_t remembered = memory.window_memory.apps.size();
  log::info("loaded state: {}, {} saved slot(s), {} parked window(s), memory for {} app(s)",
            restored_state ? "resumed workspaces" : "no saved workspaces", slots, parked_count, remembered);
  backend->journal(jr::event::Start{std::string(updater::stamp::build_version()), static_cast<std::uint32_t>(getpid()),
                                    restored_state, slots, parked_count, remembered});
}

void WorkspaceRuntime::journal_restore(std::string_view reason, std::uint64_t requested, std::uint64_t failed) {
  log::info("restore ({}): {} parked window(s), {} failed", reason, requested, failed);
  backend->journal(jr::event::Restore{std::string(reason), requested, failed});
}

void WorkspaceRuntime::journal_stop() { backend->journal(jr::event::Stop{}); }

std::vector<std::pair<PhysicalWindowId, jr::ArrangedWindow>> WorkspaceRuntime::arranged_windows(
    const std::unordered_map<std::uint32_t, Rect>& frames) const {
  std::map<std::uint32_t, std::pair<PhysicalWindowId, jr::ArrangedWindow>> arranged;
  auto add = [&](const PhysicalWindowId& window, std::optional<WorkspaceId> owner, jr::WindowRole role) {
    if (arranged.contains(window.window_id)) return;
    jr::ArrangedWindow entry;
    entry.window = window.window_id;
    entry.pid = window.app.pid;
    entry.bundle_id = bundle_id(window.app).value_or("");
    if (auto it = frames.find(window.window_id); it != frames.end()) entry.frame = it->second;
    entry.owner = owner;
    entry.role = role;
    entry.parked = parked.contains_key(window);
    arranged.emplace(window.window_id, std::pair{window, std::move(entry)});
  };
  for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
    for (const auto& window : workspaces.engines[i].bound_windows()) {
      add(window, WorkspaceId::from_index(i), jr::WindowRole::Tiled);
    }
  }
  for (const auto& [window, residency] : workspaces.window_table.residency) {
    if (auto owner = workspace::residency::floats_on(residency)) add(window, owner, jr::WindowRole::Floating);
  }
  if (last_observation) {
    for (const auto& app : last_observation->apps) {
      const auto* observed = std::get_if<observation::Observed>(&app);
      if (observed == nullptr) continue;
      for (const auto& w : observed->windows) {
        if (!frames.contains(w.window.window_id)) continue;
        const auto* rule = config.matching_rule(observed->bundle_id, w);
        const bool ignored = rule != nullptr && std::holds_alternative<config::RuleAction::Ignore>(rule->action.value);
        add(w.window, std::nullopt, ignored ? jr::WindowRole::Ignored : jr::WindowRole::Unowned);
      }
    }
  }
  std::vector<std::pair<PhysicalWindowId, jr::ArrangedWindow>> out;
  out.reserve(arranged.size());
  for (auto& [number, entry] : arranged) out.push_back(std::move(entry));
  return out;
}

void WorkspaceRuntime::check_arrangement(const DisplayOutputs& outputs) {
  auto& state = journal_state;
  const auto now = clock.now();
  if (state.last_check && now.saturating_since(*state.last_check) < journal::CHECK_INTERVAL) return;
  auto frames = macos::ax::window_server_frame_map(services.window_server, false);
  if (!frames) return;
  state.last_check = now;

  const auto shown = visible_workspaces(outputs);
  std::vector<Rect> display_frames;
  for (const auto& d : outputs.outputs) display_frames.push_back(d.visible_frame);
  auto is_shown = [&](const std::optional<WorkspaceId>& w) {
    return w && std::ranges::any_of(shown, [&](const ResolvedWorkspace& r) { return r.workspace == *w; });
  };

  const auto arranged = arranged_windows(*frames);
  std::vector<jr::Halvorn> found;
  for (const auto& [id, w] : arranged) {
    const bool exempt = parked.is_exempt(id);
    if (exempt) found.push_back(halvorn_of(jr::HalvornKind::ParkingExempt, w, true));
    if (!w.frame) {
      if (w.owner) found.push_back(halvorn_of(jr::HalvornKind::Missing, w, true));
      continue;
    }
    if (!shows_on_any(*w.frame, display_frames)) {
      if (is_shown(w.owner) && !w.parked) found.push_back(halvorn_of(jr::HalvornKind::Stranded, w, true));
      continue;
    }
    if (w.owner) {
      if (w.parked && !exempt) {
        found.push_back(halvorn_of(jr::HalvornKind::ParkedVisible, w, true));
      } else if (!is_shown(w.owner) && !exempt) {
        found.push_back(halvorn_of(jr::HalvornKind::Leaked, w, true));
      }
      continue;
    }
    if (w.role == jr::WindowRole::Unowned) found.push_back(halvorn_of(jr::HalvornKind::Unadopted, w, false));
    if (w.parked && !exempt) found.push_back(halvorn_of(jr::HalvornKind::ParkedVisible, w, false));
  }

  auto arranged_of = [&](const PhysicalWindowId& window) -> const jr::ArrangedWindow* {
    auto it = std::ranges::find_if(arranged, [&](const auto& e) { return e.first == window; });
    return it == arranged.end() ? nullptr : &it->second;
  };
  for (const auto& tile : navigation_tiles_for(shown)) {
    if (parked.contains_key(tile.window)) continue;
    auto actual = frames->find(tile.window.window_id);
    if (actual == frames->end()) continue;
    const auto* entry = arranged_of(tile.window);
    if (min_sizes.contains(tile.window)) {
      // A window held wider or taller than its tile by its own minimum size.
      if (arranged.empty() || workspaces.deck[tile.workspace.index()].is_monocle() || entry == nullptr) continue;
      for (const auto& [other_id, other] : arranged) {
        if (other_id == tile.window || other.owner != tile.workspace || other.role != jr::WindowRole::Tiled ||
            other.parked || !other.frame) {
          continue;
        }
        if (!overlaps_by(*other.frame, actual->second, journal::OVERLAP_POINTS)) continue;
        auto h = halvorn_of(jr::HalvornKind::ConstrainedOverlap, *entry, true);
        h.expected = tile.frame;
        found.push_back(std::move(h));
        break;
      }
      continue;
    }
    if (entry != nullptr && differs_by(actual->second, tile.frame, journal::MISPLACED_POINTS)) {
      auto h = halvorn_of(jr::HalvornKind::Misplaced, *entry, true);
      h.expected = tile.frame;
      found.push_back(std::move(h));
    }
  }

  jr::Arrangement current;
  current.displays = display_frames;
  for (const auto& r : shown) current.active.push_back(r.workspace);
  for (const auto& [id, w] : arranged) current.windows.push_back(w);

  if (state.last_snapshot && state.arrangement &&
      now.saturating_since(*state.last_snapshot) < journal::SNAPSHOT_INTERVAL) {
    // Drift is measured against the arrangement last written, not the last one seen.
    if (auto change = jr::diff(*state.arrangement, current)) {
      backend->journal(std::move(*change));
      state.arrangement = std::move(current);
    }
  } else {
    state.last_snapshot = now;
    backend->journal(jr::event::Snapshot{current});
    state.arrangement = std::move(current);
  }
  for (auto& event : state.halvorn_tracker.update(now, std::move(found))) backend->journal(std::move(event));
}

}  // namespace velloran::app::runtime
