#pragma once
// The workspace shortcuts as the Shortcuts pane lists them: switching to and moving a window
// to each workspace, grouped where every workspace runs from its built-in chord.
#include <velloran/shortcuts.hpp>
#include <velloran/workspace/id.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace velloran_agent::panes::shortcuts::workspaces {

using velloran::shortcuts::Chord;
using velloran::shortcuts::Shortcuts;
using velloran::workspace::WorkspaceId;

// One row of workspace shortcuts: a grouped row of built-in chords shown as caps, or the
// chords of one workspace.
struct WorkspaceRow {
  enum Content : std::uint8_t { Caps, Chords };
  Content content = Caps;
  std::vector<std::string> caps;  // Caps
  std::vector<Chord> chords;      // Chords
  std::string key;                // "switch", "move-3", "switch-named", ...
  std::string title;
  bool operator==(const WorkspaceRow&) const = default;
};

// Which workspaces a family of rows may list.
using Filter = std::function<bool(WorkspaceId)>;
// A run of consecutive workspace numbers, first and last.
using Run = std::pair<std::uint8_t, std::uint8_t>;

// Numbered switch, numbered move, named switch, named move, in that order.
std::vector<WorkspaceRow> rows(const Shortcuts& shortcuts, std::span<const WorkspaceId> named);
std::vector<WorkspaceRow> numbered_rows(const Shortcuts& shortcuts, bool move, const Filter* filter);
std::vector<WorkspaceRow> named_rows(const Shortcuts& shortcuts, std::span<const WorkspaceId> named, bool move,
                                     const Filter* filter);
// The chords that switch to (or move a window to) the workspace: bindings, then the built-in.
std::vector<Chord> active_chords(const Shortcuts& shortcuts, bool move, WorkspaceId workspace);
// The built-in chord of the workspace under these shortcuts' base.
Chord default_chord(const Shortcuts& shortcuts, bool move, WorkspaceId workspace);
// The keycaps of the first switch chord as one text: "⌥3" (on the Linux desktop "Alt+3").
std::optional<std::string> switch_keys(const Shortcuts& shortcuts, WorkspaceId workspace);
// "4", "4, 5", "4…9" for keycaps; "4", "4–9" for titles.
std::vector<std::string> format_number_keycap(std::span<const Run> runs);
std::vector<std::string> format_number_ranges(std::span<const Run> runs);
// The row's caps joined, or its first chord's keycaps joined; empty for none.
std::string workspace_row_caps(const WorkspaceRow& row);

}  // namespace velloran_agent::panes::shortcuts::workspaces
