#pragma once
// Recording a shortcut from a key press in the Shortcuts pane: the key press becomes a
// chord, a refusal, a cancel or a clear; a chord is checked against what already uses it
// and saved to config.toml, and the engine gets the new set through the host.
#include <velloran/shortcuts.hpp>
#include <velloran/workspace/id.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dudo_veru::keys {
struct Mods;
}
namespace platform::tis {
class InputSources;
}
namespace veda::input {
struct PhysicalInput;
}

namespace velloran_agent {
struct Ui;
}

namespace velloran_agent::panes::shortcuts::recorder {

using velloran::shortcuts::Chord;
using velloran::shortcuts::ChordKey;
using velloran::workspace::WorkspaceId;

struct Idle {
  bool operator==(const Idle&) const = default;
};
// Not listening; the action's button shows the saved mark.
struct Saved {
  std::string id;
  bool operator==(const Saved&) const = default;
};
// Listening for the action named by `recording`; the message is a refusal or a conflict.
struct Listening {
  std::optional<std::string> message;
  bool operator==(const Listening&) const = default;
};
using CaptureState = std::variant<Idle, Saved, Listening>;

// The recorder's state inside `Ui`; idle when default-made.
struct Capture {
  CaptureState capture;
  std::string recording;  // the action id, while listening
  velloran::shortcuts::Modifiers held;

  bool listening() const { return std::holds_alternative<Listening>(capture); }
  bool listening_for(std::string_view id) const { return listening() && recording == id; }
  const std::optional<std::string>* message() const;
  bool saved(std::string_view id) const;
};

// What one key press means to the recorder.
struct Press {
  struct Ignore {
    bool operator==(const Ignore&) const = default;
  };
  struct Cancel {
    bool operator==(const Cancel&) const = default;
  };
  struct Clear {
    bool operator==(const Clear&) const = default;
  };
  struct Refuse {
    std::string text;
    bool operator==(const Refuse&) const = default;
  };
  std::variant<Ignore, Cancel, Clear, Chord, Refuse> v;
  bool operator==(const Press&) const = default;
};

inline constexpr std::string_view CANT_BE_SHORTCUT = "That key can't be a shortcut";
inline constexpr std::string_view ADD_MODIFIER = "Add ⌥, ⌃ or ⌘";
inline constexpr std::string_view SHIFT_ALONE = "⇧ alone isn't enough: add ⌥, ⌃ or ⌘";
// The refusal of a key pressed without a command modifier (with Shift alone, or with none),
// in the process's key-name style: the texts above, or "Add Alt, Ctrl or Super".
std::string refusal(bool shift);

// The character the key types with shift on the current layout.
using ShiftedLookup = std::function<std::optional<char32_t>(const ChordKey&)>;

// The shortcut button's press: starts listening for the action, or stops when it already
// listens for it.
void begin(Ui& ui, std::string_view id);
// The shortcut button's physical-input handler; true when the input was consumed.
bool on_input(Ui& ui, const veda::input::PhysicalInput& input);
bool record_with(Ui& ui, const veda::input::PhysicalInput& input, const ShiftedLookup& shifted);
// Pure: a physical key code (W3C `code`) and the modifiers held with it.
Press press(std::uint8_t code, const dudo_veru::keys::Mods& mods);
// The character the key types on the current layout, without modifiers.
std::optional<char32_t> layout_character(std::uint8_t code);
// The US character of a key of the main block, for when the layout gives none.
std::optional<char32_t> key_name(std::optional<char32_t> layout, std::uint8_t code);

// The letter workspaces that own base + letter chords: those the rules name and those the
// engine shows now; and those the running shortcuts were planned with.
std::vector<WorkspaceId> enabled_named_workspaces(const Ui& ui);
std::vector<WorkspaceId> running_named_workspaces(const Ui& ui);

// Ends listening (the base modifier changed, the shortcuts were reset): drops the message
// and gives the hotkeys back when it was listening.
void stop(Ui& ui);

// The keyboard layout that layout characters, keycaps and shifted characters read; none
// gives the US characters. The caller keeps it alive while set.
void use_input_sources(platform::tis::InputSources* sources);

}  // namespace velloran_agent::panes::shortcuts::recorder
