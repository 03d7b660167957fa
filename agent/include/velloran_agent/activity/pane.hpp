#pragma once
// The Activity pane: the journal's digest, the process vitals and diagnostics.
namespace velloran_agent::activity {

// The pane's state inside `Ui`. Least form until the pane is built.
struct ActivityPane {};

}  // namespace velloran_agent::activity
