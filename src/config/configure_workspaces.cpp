#include <velloran/config/configure_workspaces.hpp>

#include <algorithm>

namespace velloran::config {

namespace {

bool routed_to(const Config& config, WorkspaceId workspace) {
  return std::ranges::any_of(config.rules, [&](const WindowRule& rule) {
    const auto* route = rule.action.route();
    return route != nullptr && route->workspace == workspace;
  });
}

}  // namespace

void configure_workspaces(const Config& config, workspace::Workspaces& set) {
  configure_workspaces_with(config, set, [](WorkspaceId, const DisplaySelector&, const DisplaySelector&) {
    return false;
  });
}

void configure_workspaces_with(const Config& config, workspace::Workspaces& set,
                               const workspace::KeepFront& keep_front) {
  const std::unordered_set<WorkspaceId> named = config.named_workspaces();
  set.retain_named(named);
  for (WorkspaceId w : named) set.enabled.insert(w);
  for (WorkspaceId w : set.enabled_in_order()) {
    DisplaySelector monitor = workspace::default_lane(w);
    auto entry = std::ranges::find_if(config.workspaces, [&](const auto& e) { return e.first == w; });
    if (entry != config.workspaces.end()) monitor = entry->second;
    set.set_assignment_with(w, monitor, keep_front);
  }
}

void set_workspace_monitor(Config& config, WorkspaceId workspace, const DisplaySelector& monitor) {
  auto& entries = config.workspaces;
  if (monitor == workspace::default_lane(workspace) && (workspace.is_numbered() || routed_to(config, workspace))) {
    std::erase_if(entries, [&](const auto& entry) { return entry.first == workspace; });
    return;
  }
  auto it = std::ranges::find_if(entries, [&](const auto& entry) { return entry.first == workspace; });
  if (it == entries.end()) {
    entries.emplace_back(workspace, monitor);
  } else {
    it->second = monitor;
  }
}

}  // namespace velloran::config
