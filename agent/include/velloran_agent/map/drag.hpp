#pragma once
// Dragging app chips between the Rules pane's workspaces.
namespace velloran_agent::map::drag {

// The chip drag in progress. Least form until dragging is built.
struct Drag {};

}  // namespace velloran_agent::map::drag
