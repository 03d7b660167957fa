#pragma once
// The named shortcut actions the Shortcuts pane lists, the recorder saves to and the tour
// practises: each with its engine command and its built-in chord.
#include <velloran/shortcuts.hpp>
#include <velloran/workspace/id.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velloran_agent::panes::shortcuts::catalog {

using velloran::shortcuts::Chord;
using velloran::shortcuts::ChordKey;
using velloran::shortcuts::Modifiers;
using velloran::shortcuts::Shortcuts;
using velloran::workspace::WorkspaceId;

// The built-in chord: the base modifier (with shift for BaseShift) and a key.
struct DefaultKey {
  enum Mode : std::uint8_t { Base = 0, BaseShift = 1, Unset = 2 };
  Mode mode = Unset;
  ChordKey key;  // a lower-case character, or Tab / Space as key codes
};

struct Action {
  std::string_view id;       // kebab-case; also the stem of the row's element keys
  std::string_view label;
  std::string_view command;  // in the engine's command grammar, as written to config.toml
  DefaultKey default_key;

  // The built-in chord under this base, unless a named letter workspace owns its key.
  std::optional<Chord> default_chord(const Modifiers& base, std::span<const WorkspaceId> named) const;
  // What runs this action: its explicit bindings in binding order, then the built-in chord
  // when the built-ins are on and nothing else claims it.
  std::vector<Chord> chords(const Shortcuts& shortcuts, std::span<const WorkspaceId> named) const;
};

extern const std::array<Action, 2> WORKSPACE_ACTIONS;
extern const std::array<Action, 4> STEP_ACTIONS;
extern const std::array<Action, 17> WINDOW_ACTIONS;

// The record with exactly this id (case-sensitive) among all 23.
std::optional<Action> find(std::string_view id);
// The first record, in catalog order, whose command equals this one.
std::optional<Action> occupant(const velloran::shortcuts::Command& command);

}  // namespace velloran_agent::panes::shortcuts::catalog
