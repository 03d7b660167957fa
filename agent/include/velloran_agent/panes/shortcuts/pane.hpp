#pragma once
// The Shortcuts pane: the base modifier, the workspace and action shortcuts with a
// recordable button each, and the trackpad swipe; rows whose running shortcut differs from
// config.toml say what still runs.
#include <velloran_agent/panes/shortcuts/catalog.hpp>
#include <velloran_agent/panes/shortcuts/workspaces.hpp>

#include <velloran/shortcuts.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veda::el {
class El;
}
namespace veda_kit::tokens::kit {
struct Kit;
}
namespace velloran_agent {
struct Ui;
}

namespace velloran_agent::panes::shortcuts {

using veda::el::El;
using veda_kit::tokens::kit::Kit;
using velloran::shortcuts::Chord;
using velloran::shortcuts::Modifiers;
using velloran::shortcuts::Shortcuts;
using velloran::workspace::WorkspaceId;
using workspaces::WorkspaceRow;

// One choice of the base-modifier picker.
struct ModifierChoice {
  std::string_view label;
  Modifiers modifiers;
  // The label in the process's key-name style: as given with the macOS symbols; with the
  // Linux words, the chord's names, then the choice's own word where it has one beyond them
  // ("Ctrl+Alt+Super Hyper").
  std::string shown() const;
};
extern const std::array<ModifierChoice, 3> MODIFIER_CHOICES;

// The pane body, keyed "shortcuts-body".
El pane(Ui& ui, const Kit& kit, float hairline);

// The shortcuts the engine still runs because config.toml's were not applied.
const Shortcuts* running_shortcuts(const Ui& ui);
// The picker's index for a base modifier; none for a set the picker does not offer.
std::optional<std::size_t> modifier_index(const Modifiers& modifiers);

std::optional<std::string> base_running_note(const Shortcuts& running, const Shortcuts& configured);
std::optional<std::string> running_note(const Shortcuts& running, const Shortcuts& configured,
                                        std::span<const WorkspaceId> named, const catalog::Action& action);
std::optional<std::string> workspace_running_note(const Shortcuts& running, const Shortcuts& configured,
                                                  std::span<const WorkspaceId> named,
                                                  const std::vector<WorkspaceRow>& running_rows, const WorkspaceRow& row);
std::optional<std::string> range_running_note(const Shortcuts& running, const Shortcuts& configured, bool move,
                                              std::span<const WorkspaceId> workspaces,
                                              const std::vector<WorkspaceRow>& running_rows, const WorkspaceRow& row);
// Rows for workspaces that only the running shortcuts bind (config.toml has the built-ins off).
std::vector<WorkspaceRow> running_only(const Shortcuts& running, const Shortcuts& configured,
                                       std::span<const WorkspaceId> named);

std::vector<El> modifier_rows(Ui& ui, const Kit& kit);
std::vector<El> family_rows(Ui& ui, const Kit& kit, std::span<const WorkspaceId> named, float hairline);
std::vector<El> action_rows(std::span<const catalog::Action> group, Ui& ui, const Kit& kit, const Shortcuts& configured,
                            std::span<const WorkspaceId> named, float hairline);
El swipe_row(Ui& ui, const Kit& kit, float hairline);
El shortcut_button(Ui& ui, const Kit& kit, const Shortcuts& configured, std::span<const WorkspaceId> named,
                   const catalog::Action& action, float hairline);
El keys_face(const Kit& kit, const std::vector<Chord>& chords, bool saved, float hairline);

// Writes the base modifier, ending any recording; the engine is told after a good save.
void set_modifier(Ui& ui, const Modifiers& modifiers);
// Removes the whole shortcuts table, ending any recording.
void reset(Ui& ui);

// Playground states: a custom set with a saved mark, and listening with ⌃⌥ held.
void fixture_custom(Ui& ui);
void fixture_recording(Ui& ui, std::optional<std::string> message);

}  // namespace velloran_agent::panes::shortcuts
