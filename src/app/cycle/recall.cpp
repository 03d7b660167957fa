// Window memory on the worker: recording where each application's managed windows are,
// and recalling those places for an application that comes back.
#include <velloran/app/memory.hpp>
#include <velloran/app/runtime/runtime.hpp>

#include "slots.hpp"

#include <velloran/journal/record.hpp>
#include <velloran/log.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/window_memory/matching.hpp>

#include <algorithm>
#include <map>

namespace velloran::app::runtime {

namespace {

using memory::is_known_bundle;
using memory::whole_seconds_since;
using window_memory::RememberedWindow;

memory::WindowIdentity identity_of(const observation::ObservedWindow& window) {
  memory::WindowIdentity identity;
  identity.document = memory::normalize_arc(window.document, memory::IDENTITY_DOCUMENT_CHARS);
  if (window.title && window_memory::normalize_bounded(*window.title, window.title->size() + 1)) {
    identity.title = window.title;
  }
  return identity;
}

std::optional<std::string> text_of(const observation::SharedText& text) {
  if (!text) return std::nullopt;
  return *text;
}

bool is_current(const window_memory::WindowMemory& memory, const std::string& bundle,
                const std::vector<RememberedWindow>& windows) {
  auto it = memory.apps.find(bundle);
  if (it == memory.apps.end() || it->second.windows.size() != windows.size()) return false;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (!it->second.windows[i].same_identity(windows[i])) return false;
  }
  return true;
}

}  // namespace

void WorkspaceRuntime::drop_placements_in_use(const std::string& bundle, const AppInstanceId& launched,
                                              std::span<const observation::AppObservation> observation,
                                              std::vector<RememberedWindow>& offered) const {
  // The memory was recorded from the managed windows of every instance of the bundle: those
  // of another instance that still show stand for their own entries, which a new window
  // taking them would only copy (and the copy be recorded again).
  std::vector<window_memory::WindowCandidate<PhysicalWindowId>> in_use;
  for (const auto& app : observation) {
    const auto* other = std::get_if<observation::Observed>(&app);
    if (other == nullptr || other->app == launched || other->bundle_id != bundle) continue;
    for (const auto& window : other->windows) {
      if (!workspaces.workspace_of_any(window.window)) continue;
      in_use.push_back({window.window, window.frame, text_of(window.document), text_of(window.title)});
    }
  }
  if (in_use.empty() || offered.empty()) return;
  std::vector<std::size_t> taken;
  for (const auto& [window, index] : window_memory::assign(std::span<const RememberedWindow>(offered), in_use))
    taken.push_back(index);
  std::sort(taken.begin(), taken.end(), std::greater<>());
  for (std::size_t index : taken) offered.erase(offered.begin() + static_cast<std::ptrdiff_t>(index));
}

void WorkspaceRuntime::note_placement(const PhysicalWindowId& window, memory::PlacementSource source,
                                      WorkspaceId workspace) {
  const base::Instant now = clock.now();
  std::erase_if(memory.recent_placements, [&](const auto& entry) {
    return whole_seconds_since(now, entry.second.at) >= memory::PLACEMENT_KEEP_SECONDS;
  });
  memory.recent_placements[window] = memory::Placement{now, source, workspace};
}

void WorkspaceRuntime::record_window_memory(const live::FrameMap& all_frames,
                                            const std::vector<observation::AppObservation>& apps) {
  // An unreadable window-server list says nothing about where windows are.
  if (all_frames.empty() && !apps.empty()) return;
  const base::Instant now = clock.now();

  for (const auto& app : apps) {
    const auto* observed = std::get_if<observation::Observed>(&app);
    if (observed == nullptr) continue;
    for (const auto& window : observed->windows) memory.identities[window.window] = identity_of(window);
  }

  std::unordered_set<std::string> recalling;
  for (const auto& [app, recall] : memory.recalls) recalling.insert(recall.bundle_id);

  std::unordered_set<PhysicalWindowId> seen;
  std::map<std::string, std::vector<std::pair<std::uint32_t, RememberedWindow>>> lists;
  auto visit = [&](const PhysicalWindowId& window, WorkspaceId workspace, bool floating) {
    seen.insert(window);
    auto bundle = memory.app_bundles.find(window.app);
    if (bundle == memory.app_bundles.end() || !is_known_bundle(bundle->second)) return;
    if (recalling.contains(bundle->second)) return;
    std::optional<Rect> frame = parked.get(window);
    if (!frame) {
      auto listed = all_frames.find(window.window_id);
      if (listed == all_frames.end()) return;
      frame = listed->second;
    }
    RememberedWindow remembered;
    remembered.workspace = workspace;
    remembered.frame = *frame;
    remembered.floating = floating;
    if (auto identity = memory.identities.find(window); identity != memory.identities.end()) {
      remembered.document = text_of(identity->second.document);
      remembered.title = text_of(memory::normalize_arc(identity->second.title, memory::RECORDED_TITLE_CHARS));
    }
    lists[bundle->second].emplace_back(window.window_id, std::move(remembered));
  };
  for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
    const WorkspaceId workspace = WorkspaceId::from_index(i);
    for (const auto& window : workspaces.engine(workspace).bound_windows()) visit(window, workspace, false);
  }
  for (const auto& [window, workspace] : workspaces.window_table.floats()) visit(window, workspace, true);

  std::erase_if(memory.identities, [&](const auto& entry) { return !seen.contains(entry.first); });
  std::erase_if(memory.pending_memory, [&](const auto& entry) { return !lists.contains(entry.first); });
  std::erase_if(memory.record_now, [&](const auto& bundle) { return !lists.contains(bundle) && !recalling.contains(bundle); });

  std::vector<std::pair<std::string, std::size_t>> changed;
  for (auto& [bundle, numbered] : lists) {
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (numbered.size() > memory::RECORDED_WINDOWS) numbered.resize(memory::RECORDED_WINDOWS);
    std::vector<RememberedWindow> windows;
    windows.reserve(numbered.size());
    for (auto& [number, remembered] : numbered) windows.push_back(std::move(remembered));

    // A window floated or tiled by hand: the new state is recorded at once, so a window
    // opened or relaunched right after it does not get the state it left.
    const bool by_hand = memory.record_now.erase(bundle) > 0;
    if (is_current(memory.window_memory, bundle, windows)) {
      memory.pending_memory.erase(bundle);
      continue;
    }
    auto pending = memory.pending_memory.find(bundle);
    if (by_hand) {
      if (pending != memory.pending_memory.end()) memory.pending_memory.erase(pending);
      const std::size_t count = windows.size();
      if (memory.window_memory.record(bundle, std::move(windows), clock.unix_millis() / 1000)) {
        changed.emplace_back(bundle, count);
      }
    } else if (pending != memory.pending_memory.end() &&
               memory::same_placement_set(pending->second.windows, windows)) {
      // Titles may have changed while the places held: keep the running instant.
      pending->second.windows = windows;
      if (whole_seconds_since(now, pending->second.since) >= memory::RECORD_AFTER_SECONDS) {
        memory.pending_memory.erase(pending);
        const std::size_t count = windows.size();
        if (memory.window_memory.record(bundle, std::move(windows), clock.unix_millis() / 1000)) {
          changed.emplace_back(bundle, count);
        }
      }
    } else {
      memory.pending_memory.insert_or_assign(bundle, memory::PendingMemory{std::move(windows), now});
    }
  }

  if (changed.empty()) return;
  for (const auto& [bundle, count] : changed) {
    backend->journal(::velloran::journal::event::Remembered{bundle, count});
  }
  if (auto written = backend->persist_window_memory(memory.window_memory); !written) {
    log::info("failed to persist window memory: {}", written.error());
  }
}

void WorkspaceRuntime::close_recalls() {
  const base::Instant now = clock.now();
  std::vector<AppInstanceId> closing;
  for (const auto& [app, recall] : memory.recalls) {
    if (whole_seconds_since(now, recall.opened) >= memory::RECALL_OPEN_SECONDS || recall.remaining.empty() ||
        !macos::is_process_incarnation_running(services, app)) {
      closing.push_back(app);
    }
  }
  std::sort(closing.begin(), closing.end());
  for (const auto& app : closing) {
    auto node = memory.recalls.extract(app);
    const memory::Recall& recall = node.mapped();
    if (recall.remaining.empty()) continue;
    log::info("recall closed: {} left {} remembered placement(s) unclaimed", recall.bundle_id,
              recall.remaining.size());
    backend->journal(::velloran::journal::event::RecallExpired{recall.bundle_id, recall.remaining.size()});
  }
}

void WorkspaceRuntime::open_recall(const observation::Observed& entry,
                                   std::span<const observation::AppObservation> observation) {
  const std::string& bundle = entry.bundle_id;
  const base::Instant now = clock.now();
  const bool first_seen = memory.bundles_seen.insert(bundle).second;
  if (!is_known_bundle(bundle)) return;

  const auto remembered = memory.window_memory.apps.find(bundle);
  auto spans_workspaces = [&] {
    if (entry.windows.size() <= 1 || remembered == memory.window_memory.apps.end()) return false;
    const auto& windows = remembered->second.windows;
    if (windows.size() <= 1) return false;
    return std::any_of(windows.begin(), windows.end(),
                       [&](const RememberedWindow& w) { return w.workspace != windows.front().workspace; });
  };
  bool eligible = false;
  if (first_seen && memory.loaded_at &&
      whole_seconds_since(now, *memory.loaded_at) < memory::LAUNCH_AFTER_LOAD_SECONDS) {
    eligible = true;
  } else if (memory.window_memory.returning.contains(bundle)) {
    eligible = true;
  } else if (spans_workspaces()) {
    eligible = true;
  } else {
    std::erase_if(memory.departures, [&](const auto& departure) {
      return whole_seconds_since(now, departure.second) >= memory::RELAUNCH_SECONDS;
    });
    if (workspaces.app_owns_windows(entry.app)) return;
    if (memory.departures.contains(bundle)) {
      eligible = true;
    } else {
      for (const auto& [other, other_bundle] : memory.app_bundles) {
        if (other != entry.app && other_bundle == bundle && workspaces.app_owns_windows(other)) {
          eligible = true;
          break;
        }
      }
    }
  }
  if (!eligible) return;

  // A route rule for the whole application places its windows itself.
  for (const auto& rule : config.rules) {
    const auto& m = rule.matcher;
    if (m.bundle_id != bundle || m.title || m.title_contains) continue;
    if (rule.action.route() != nullptr) return;
    break;
  }
  if (workspaces.app_owns_windows(entry.app)) return;
  memory.departures.erase(bundle);
  if (remembered == memory.window_memory.apps.end()) return;

  std::vector<RememberedWindow> kept;
  for (const auto& window : remembered->second.windows) {
    if (workspaces.is_enabled(window.workspace) && in_managed_scope(window.workspace)) kept.push_back(window);
  }
  drop_placements_in_use(bundle, entry.app, observation, kept);
  if (kept.empty()) return;
  log::info("recall: {} launched as {}; {} remembered placement(s) available", bundle, entry.app, kept.size());
  memory.recalls.insert_or_assign(entry.app, memory::Recall{bundle, std::move(kept), now, {}});
}

void WorkspaceRuntime::prepare_recall(const observation::Observed& entry) {
  auto found = memory.recalls.find(entry.app);
  if (found == memory.recalls.end()) return;
  memory::Recall& recall = found->second;

  std::vector<window_memory::WindowCandidate<PhysicalWindowId>> candidates;
  for (const auto& window : entry.windows) {
    const PhysicalWindowId& id = window.window;
    if (recall.claimed.contains(id)) continue;
    if (workspaces.workspace_of_any(id)) continue;
    if (!workspaces.replacement_workspaces(id).empty()) continue;
    const auto patch = config.patch(recall.bundle_id, window);
    if (patch.route || patch.disposition == config::Disposition::Ignore) continue;
    candidates.push_back({id, window.frame, text_of(window.document), text_of(window.title)});
  }
  if (candidates.empty()) return;

  const auto pairs = window_memory::assign(std::span<const RememberedWindow>(recall.remaining), candidates);
  std::vector<::velloran::journal::JournalEvent> queued;
  std::vector<std::size_t> taken;
  for (const auto& [window, index] : pairs) {
    const RememberedWindow& remembered = recall.remaining[index];
    log::info("recall: {} ({}) -> workspace {}{}", window, recall.bundle_id, remembered.workspace,
              remembered.floating ? " (floating)" : "");
    queued.push_back(::velloran::journal::event::Recall{recall.bundle_id, window.window_id, remembered.workspace,
                                                        remembered.floating});
    recall.claimed[window] = memory::RecalledPlacement{remembered.frame, remembered.workspace, remembered.floating};
    taken.push_back(index);
  }
  std::sort(taken.begin(), taken.end(), std::greater<>());
  for (std::size_t index : taken) recall.remaining.erase(recall.remaining.begin() + static_cast<std::ptrdiff_t>(index));
  for (const auto& event : queued) backend->journal(event);
}

}  // namespace velloran::app::runtime
