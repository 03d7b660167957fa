#pragma once
// Recording a shortcut from a key press in the Shortcuts pane.
namespace velloran_agent::panes::shortcuts::recorder {

// What is being recorded; idle when default-made. Least form until the recorder is built.
struct Capture {};

}  // namespace velloran_agent::panes::shortcuts::recorder
