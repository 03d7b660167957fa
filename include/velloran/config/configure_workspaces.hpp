#pragma once
// Applying the configured workspace monitors to the workspace set, and changing one
// monitor in a configuration held in memory.
#include <velloran/config/config.hpp>
#include <velloran/workspace/workspaces.hpp>

namespace velloran::config {

// Start-up: every enabled workspace takes its configured lane; no shown workspace is kept in front.
void configure_workspaces(const Config& config, workspace::Workspaces& set);
// A reload: the same, with the runtime's test of which shown workspaces stay in front.
void configure_workspaces_with(const Config& config, workspace::Workspaces& set, const workspace::KeepFront& keep_front);
// The in-memory twin of writing one workspace's monitor back to the file.
void set_workspace_monitor(Config& config, WorkspaceId workspace, const DisplaySelector& monitor);

}  // namespace velloran::config
