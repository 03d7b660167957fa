#pragma once
// Connected displays as the Workspaces pane offers them.
namespace velloran_agent::panes::workspaces::displays {

// Least form until the display choices are built.
struct ConnectedDisplay {};

}  // namespace velloran_agent::panes::workspaces::displays
