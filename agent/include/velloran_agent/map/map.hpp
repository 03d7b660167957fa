#pragma once
// The Rules pane: workspace columns, the floating area and their menus.
namespace velloran_agent::map {

// The pane's open pop-up menu. Least form until the pane is built.
struct MapMenu {};

}  // namespace velloran_agent::map
