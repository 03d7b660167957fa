// Windows a snapshot missed: whether each still exists and so keeps its slot, judged from
// the window server, Space-slide timing, hidden and minimised state and a short probe.
#include <velloran/app/cycle/omission.hpp>
#include <velloran/reconcile/reconcile.hpp>
#include <velloran/app/runtime/runtime.hpp>

#include "slots.hpp"

#include <velloran/log.hpp>
#include <velloran/macos/snapshot.hpp>

#include <algorithm>

namespace velloran::live {

std::unordered_map<model::PhysicalWindowId, geometry::Rect> observed_frames(
    const std::vector<observation::AppObservation>& apps) {
  std::unordered_map<model::PhysicalWindowId, geometry::Rect> out;
  for (const auto& app : apps) {
    const auto* observed = std::get_if<observation::Observed>(&app);
    if (observed == nullptr) continue;
    for (const auto& window : observed->windows) out.emplace(window.window, window.frame);
  }
  return out;
}

void add_absent_applications_with(observation::NativeObservation& working,
                                  std::unordered_map<model::AppInstanceId, std::string>& known_apps,
                                  const std::optional<FrameMap>& all_frames,
                                  const std::unordered_set<model::AppInstanceId>& evidence,
                                  const RunningTest& running) {
  std::unordered_set<model::AppInstanceId> present;
  for (const auto& app : working.apps) {
    std::visit([&](const auto& a) { present.insert(a.app); }, app);
  }
  for (const auto& app : working.apps) {
    if (const auto* observed = std::get_if<observation::Observed>(&app)) {
      known_apps[observed->app] = observed->bundle_id;
    }
  }
  // A fixed order, so that the appended entries do not depend on hashing.
  std::vector<std::pair<model::AppInstanceId, std::string>> absent;
  for (const auto& [app, bundle] : known_apps) {
    if (!present.contains(app)) absent.emplace_back(app, bundle);
  }
  std::sort(absent.begin(), absent.end());
  for (auto& [app, bundle] : absent) {
    if (running(app)) {
      if (!all_frames || evidence.contains(app)) {
        working.apps.push_back(observation::Unavailable{"application was absent from the Core Graphics snapshot", app});
      } else {
        working.apps.push_back(observation::Observed{std::nullopt, std::move(bundle), app, {}});
      }
    } else {
      known_apps.erase(app);
      working.apps.push_back(observation::Exited{app});
    }
  }
}

}  // namespace velloran::live

namespace velloran::app::runtime {

namespace {

using cycle::omission::GRACE_SECONDS;
using cycle::omission::NotProbed;
using cycle::omission::Omission;
using cycle::omission::ProbeDue;
using cycle::omission::Probed;

std::int64_t whole_seconds(base::Instant now, base::Instant since) { return memory::whole_seconds_since(now, since); }

void wake_by(std::optional<base::Instant>& next_wake, base::Instant at) {
  if (!next_wake || at < *next_wake) next_wake = at;
}

}  // namespace

void WorkspaceRuntime::guard_omitted_windows(WorkspaceId workspace, observation::NativeObservation& working,
                                             const std::optional<live::FrameMap>& onscreen_frames,
                                             std::optional<base::Instant>& next_wake) {
  if (!onscreen_frames || working.left_button_down) return;
  const base::Instant now = clock.now();
  const auto bound = workspaces.engine(workspace).bound_windows();
  if (bound.empty() && omissions.empty()) return;

  std::unordered_set<PhysicalWindowId> observed;
  for (const auto& [window, frame] : live::observed_frames(working.apps)) observed.insert(window);

  std::erase_if(omissions, [&](const auto& entry) {
    const PhysicalWindowId& window = entry.first;
    if (auto holder = workspaces.workspace_of(window)) {
      return *holder == workspace && !observed.empty() && observed.contains(window);
    }
    const auto* residency = workspaces.window_table.find(window);
    if (residency == nullptr) return true;
    if (std::holds_alternative<workspace::residency::Floating>(*residency)) return false;
    if (const auto* stashed = std::get_if<workspace::residency::Stashed>(residency)) return !stashed->shown;
    return true;
  });

  for (auto& app : working.apps) {
    auto* entry = std::get_if<observation::Observed>(&app);
    if (entry == nullptr) continue;
    std::size_t count = 0;
    for (const auto& window : bound) {
      if (window.app != entry->app || observed.contains(window)) continue;
      if (!onscreen_frames->contains(window.window_id)) continue;
      auto it = omissions.find(window);
      if (it == omissions.end()) {
        log::info("observation omitted {}: window server shows it on screen; keeping its slot", window);
        it = omissions.emplace(window, Omission{NotProbed{}, now}).first;
      }
      if (whole_seconds(now, it->second.since) < GRACE_SECONDS) {
        ++count;
        const base::Instant grace_end = it->second.since + std::chrono::seconds(GRACE_SECONDS);
        wake_by(next_wake, std::min(now + cycle::omission::RERUN_AFTER, grace_end));
      }
    }
    if (count > 0) {
      app = observation::Unavailable{
          fmt::format("accessibility snapshot omitted {} on-screen bound window(s)", count), entry->app};
    }
  }
}

std::unordered_set<AppInstanceId> WorkspaceRuntime::apps_with_window_server_evidence(
    WorkspaceId workspace, const observation::NativeObservation& working,
    const std::optional<live::FrameMap>& onscreen_frames, const std::optional<live::FrameMap>& all_frames,
    std::optional<base::Instant>& next_wake) {
  std::unordered_set<AppInstanceId> evidence;
  if (!all_frames) return evidence;
  const base::Instant now = clock.now();

  std::unordered_set<AppInstanceId> present;
  bool all_observed = true;
  for (const auto& app : working.apps) {
    std::visit([&](const auto& a) { present.insert(a.app); }, app);
    if (!std::holds_alternative<observation::Observed>(app)) all_observed = false;
  }
  const auto observed = live::observed_frames(working.apps);

  // Windows left behind on the desktop a Space slide just left.
  const live::FrameMap* slide = nullptr;
  if (onscreen_frames && all_observed) {
    const bool lists_observed = std::any_of(observed.begin(), observed.end(), [&](const auto& entry) {
      return onscreen_frames->contains(entry.first.window_id);
    });
    const auto settled = space_transition_settled_at();
    if (lists_observed && settled && now < *settled + cycle::omission::SLIDE_WINDOW) slide = &*onscreen_frames;
  }

  const live::FrameMap* screen = nullptr;
  bool nothing_shown = true;
  if (onscreen_frames) {
    bool any_mine = false;
    bool any_listed = false;
    for (const auto& [window, frame] : observed) {
      auto holder = workspaces.workspace_of(window);
      if (holder && *holder != workspace) continue;
      any_mine = true;
      if (onscreen_frames->contains(window.window_id)) any_listed = true;
    }
    if (any_mine) {
      screen = &*onscreen_frames;
      nothing_shown = !any_listed;
    }
  }
  const bool quiet = nothing_shown || working.left_button_down;

  struct Candidate {
    PhysicalWindowId window;
    bool owner = false;
  };
  const auto slots = cycle::slots_in_layout_order(workspaces.engine(workspace));
  std::vector<Candidate> candidates;
  auto offer = [&](const PhysicalWindowId& window, bool owner) {
    if (present.contains(window.app) || !all_frames->contains(window.window_id)) return;
    candidates.push_back({window, owner});
  };
  for (const model::Slot* slot : slots) {
    if (const auto* b = std::get_if<model::Bound>(&slot->binding)) {
      offer(b->window, true);
    } else if (const auto* u = std::get_if<model::Unresolved>(&slot->binding)) {
      offer(u->previous, true);
      for (const auto& c : u->candidates) offer(c, false);
    }
  }

  // The lone window of an application with one tile, worth asking whether it has any window.
  auto single = [&](const PhysicalWindowId& window) {
    const model::Slot* first = nullptr;
    std::size_t refs = 0;
    for (const model::Slot* slot : slots) {
      auto referred = cycle::slot_window(*slot);
      if (referred.app != window.app) continue;
      if (first == nullptr) first = slot;
      ++refs;
    }
    if (first == nullptr || refs != 1) return false;
    if (first->bound_window() != window) return false;
    auto bundle = bundle_id(window.app);
    return bundle && memory::is_known_bundle(*bundle) && *bundle != reconcile::SPECIAL_TERMINAL_BUNDLE_ID;
  };

  for (const auto& [window, owner] : candidates) {
    auto give = [&] { evidence.insert(window.app); };
    if (!owner) {
      omissions.erase(window);
      give();
      continue;
    }
    const bool parked_window = parked.contains_key(window);
    if (!parked_window && slide != nullptr && !slide->contains(window.window_id)) {
      log::info("space slide: releasing {}, left on the desktop the slide left", window);
      omissions.erase(window);
      continue;
    }
    if (screen == nullptr) {
      if (parked_window || !macos::is_process_incarnation_running(services, window.app)) {
        omissions.erase(window);
        give();
      } else if (backend->confirms_set_aside(window)) {
        log::info("observation omitted {}: minimized or hidden; releasing its slot", window);
        omissions.erase(window);
      } else {
        omissions.erase(window);
        give();
      }
      continue;
    }
    if (screen->contains(window.window_id)) {
      omissions.erase(window);
      give();
      continue;
    }
    // Listed by the window server, but not on screen.
    const bool is_single = !quiet && !parked_window && single(window);
    auto it = omissions.find(window);
    if (it == omissions.end()) {
      log::info("observation omitted {}: window server lists it off screen; releasing its slot unless it returns",
                window);
      it = omissions.emplace(window, Omission{NotProbed{}, now}).first;
    }
    if (whole_seconds(now, it->second.since) >= GRACE_SECONDS) continue;
    bool probe = false;
    if (parked_window || !macos::is_process_incarnation_running(services, window.app)) {
      if (is_single) {
        probe = true;
      } else {
        give();
      }
    } else {
      const bool set_aside_now = backend->confirms_set_aside(window);
      if (set_aside_now) continue;
      if (is_single) {
        probe = true;
      } else {
        give();
      }
    }
    if (!probe) continue;
    Omission& record = it->second;
    bool ask = false;
    if (std::holds_alternative<NotProbed>(record.probe)) {
      record.probe = ProbeDue{now + cycle::omission::PROBE_AFTER};
      ask = true;
    } else if (const auto* due = std::get_if<ProbeDue>(&record.probe); due != nullptr && due->at <= now) {
      record.probe = Probed{};
      ask = true;
    }
    if (ask && macos::confirms_no_windows(services, window.app)) continue;
    give();
    if (const auto* due = std::get_if<ProbeDue>(&record.probe)) wake_by(next_wake, due->at);
  }
  return evidence;
}

void WorkspaceRuntime::add_absent_applications(WorkspaceId workspace, observation::NativeObservation& working,
                                               const std::optional<live::FrameMap>& all_frames,
                                               const std::unordered_set<AppInstanceId>& evidence) {
  live::add_absent_applications_with(working, app_bundles[workspace.index()], all_frames, evidence,
                                     [this](const AppInstanceId& app) {
                                       return macos::is_process_incarnation_running(services, app);
                                     });
}

}  // namespace velloran::app::runtime
