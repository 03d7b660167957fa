#pragma once
// The keyboard-shortcut vocabulary: chords (alt+shift+h), commands (move 3 --follow), the
// parsed shortcut set, and the texts shown for them.
#include <velloran/direction.hpp>
#include <velloran/workspace/id.hpp>
#include <velloran/workspace/step.hpp>

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace velloran::shortcuts {

using navigation::Direction;
using workspace::WorkspaceId;
using workspace::WorkspaceStep;

// Declared cmd, ctrl, alt, shift (the order chords sort by); written ctrl, alt, shift, cmd.
struct Modifiers {
  bool cmd = false;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;

  auto operator<=>(const Modifiers&) const = default;

  // "ctrl+alt+shift+cmd" for the flags that are set.
  std::string source() const;
  // The caps of the flags that are set, in the process's key-name style: "⌃", "⌥", "⇧", "⌘",
  // or on the Linux desktop "Ctrl", "Alt", "Shift", "Super".
  std::vector<std::string> keycaps() const;
};

struct ChordKey {
  // A key named by the (lower-case) character it types.
  struct Character {
    char32_t value = 0;
    auto operator<=>(const Character&) const = default;
  };
  // A number key of the main row: "1".."9" are 1..9, "0" is 10.
  struct Number {
    std::uint8_t value = 1;
    auto operator<=>(const Number&) const = default;
  };
  // A macOS virtual key code: named keys and F1..F12.
  struct Code {
    std::uint16_t value = 0;
    auto operator<=>(const Code&) const = default;
  };

  std::variant<Character, Number, Code> value;

  static ChordKey character(char32_t c) { return {Character{c}}; }
  static ChordKey number(std::uint8_t n) { return {Number{n}}; }
  static ChordKey code(std::uint16_t c) { return {Code{c}}; }

  auto operator<=>(const ChordKey&) const = default;
};

struct Chord {
  Modifiers modifiers;
  ChordKey key;

  auto operator<=>(const Chord&) const = default;

  // The canonical configuration text: alt+cmd+return.
  std::string source() const;
  // One text per cap, modifiers first: "⇧", "⌘", "H" (or "Shift", "Super", "H").
  std::vector<std::string> keycaps() const;
};

// Where move-workspace sends a workspace.
struct DisplayTarget {
  struct Main {
    bool operator==(const Main&) const = default;
  };
  struct Secondary {
    bool operator==(const Secondary&) const = default;
  };
  struct Next {
    bool operator==(const Next&) const = default;
  };
  struct Prev {
    bool operator==(const Prev&) const = default;
  };
  struct Named {
    std::string name;  // as written
    bool operator==(const Named&) const = default;
  };

  std::variant<Main, Secondary, Next, Prev, Named> value;
  bool operator==(const DisplayTarget&) const = default;
};

// What a shortcut runs.
class Command {
 public:
  struct Switch {
    WorkspaceId workspace;
    bool operator==(const Switch&) const = default;
  };
  struct Move {
    WorkspaceId workspace;
    bool operator==(const Move&) const = default;
  };
  struct MoveFollow {
    WorkspaceId workspace;
    bool operator==(const MoveFollow&) const = default;
  };
  struct SwitchStep {
    WorkspaceStep step;
    bool operator==(const SwitchStep&) const = default;
  };
  struct MoveStep {
    WorkspaceStep step;
    bool operator==(const MoveStep&) const = default;
  };
  struct MoveStepFollow {
    WorkspaceStep step;
    bool operator==(const MoveStepFollow&) const = default;
  };
  struct MoveTab {
    WorkspaceId workspace;
    bool operator==(const MoveTab&) const = default;
  };
  struct MoveTabFollow {
    WorkspaceId workspace;
    bool operator==(const MoveTabFollow&) const = default;
  };
  struct BackAndForth {
    bool operator==(const BackAndForth&) const = default;
  };
  struct MoveWorkspace {
    DisplayTarget target;
    bool operator==(const MoveWorkspace&) const = default;
  };
  struct Focus {
    Direction direction;
    bool operator==(const Focus&) const = default;
  };
  struct FocusNext {
    bool operator==(const FocusNext&) const = default;
  };
  struct FocusPrev {
    bool operator==(const FocusPrev&) const = default;
  };
  struct MoveDirection {
    Direction direction;
    bool operator==(const MoveDirection&) const = default;
  };
  struct Layout {
    bool operator==(const Layout&) const = default;
  };
  struct Fullscreen {
    bool operator==(const Fullscreen&) const = default;
  };
  struct Float {
    bool operator==(const Float&) const = default;
  };
  struct Pin {
    bool operator==(const Pin&) const = default;
  };
  struct Resize {
    bool grow = false;  // false shrinks
    bool operator==(const Resize&) const = default;
  };
  struct ResizeTo {
    std::uint32_t points = 1;  // 1 to 16384
    bool height = false;       // false means width
    bool operator==(const ResizeTo&) const = default;
  };
  struct Balance {
    bool operator==(const Balance&) const = default;
  };
  struct Retile {
    bool operator==(const Retile&) const = default;
  };

  using Value = std::variant<Switch, Move, MoveFollow, SwitchStep, MoveStep, MoveStepFollow, MoveTab, MoveTabFollow,
                             BackAndForth, MoveWorkspace, Focus, FocusNext, FocusPrev, MoveDirection, Layout,
                             Fullscreen, Float, Pin, Resize, ResizeTo, Balance, Retile>;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  Command(T&& value) : value_(std::forward<T>(value)) {}

  const Value& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }

  // The text the user sees for the command: "move window to workspace 3 and follow".
  std::string description() const;

  bool operator==(const Command&) const = default;

 private:
  Value value_;
};

// One configured shortcut.
struct Binding {
  std::string source;              // the chord as written in the table
  std::optional<Command> command;  // absent for "none", which unbinds the chord
  Chord chord;

  bool operator==(const Binding&) const = default;
};

// What a shortcut set says about one chord.
struct BindingLookup {
  enum Kind : std::uint8_t { NotBound, BoundToNone, Bound };
  Kind kind = NotBound;
  const Command* command = nullptr;  // set for Bound
};

// The shortcut set in force.
struct Shortcuts {
  std::vector<Binding> bindings;  // ascending byte order of source; chords unique
  Modifiers modifier{.alt = true};  // base of the built-in shortcuts; never shift
  bool defaults = true;
  bool scratchpad = false;       // copy of [labs] scratchpad
  bool workspace_steps = false;  // copy of [labs] workspace_steps

  bool operator==(const Shortcuts&) const = default;

  BindingLookup binding(const Chord& chord) const;
  // True when the two sets would behave differently (spellings and order aside).
  bool differs_from(const Shortcuts& other) const;
};

// The [shortcuts] table as read.
struct RawShortcuts {
  bool defaults = true;
  std::optional<std::string> modifier;
  std::map<std::string, std::string> bindings;  // chord text to command text, byte order

  bool operator==(const RawShortcuts&) const = default;

  std::expected<Shortcuts, std::string> parse() &&;
};

// The summary listed after "unknown command".
inline constexpr std::string_view COMMAND_GRAMMAR =
    "switch WORKSPACE|switch next|prev|move WORKSPACE [--follow]|move next|prev [--follow]|"
    "move-tab WORKSPACE [--follow]|back-and-forth|move-workspace [next|prev|DISPLAY]|focus DIR|"
    "focus next|focus prev|move-direction DIR|layout|fullscreen|float|pin|resize shrink|resize grow|"
    "resize width|height POINTS|balance|retile|none";

// One named key; the first name is the canonical one.
struct NamedKey {
  std::span<const std::string_view> names;
  std::uint16_t code;
  std::string_view keycap;
};
extern const std::array<NamedKey, 14> NAMED_KEYS;
// Key codes of F1 to F12.
inline constexpr std::array<std::uint16_t, 12> FUNCTION_KEY_CODES = {0x7A, 0x78, 0x63, 0x76, 0x60, 0x61,
                                                                     0x62, 0x64, 0x65, 0x6D, 0x67, 0x6F};
inline constexpr std::uint16_t TAB_KEY_CODE = 0x30;
inline constexpr std::uint16_t SPACE_KEY_CODE = 0x31;

std::expected<Chord, std::string> parse_chord(std::string_view text);
// A base modifier: modifier names joined by "+", never with shift.
std::expected<Modifiers, std::string> parse_modifier(std::string_view text);
// Absent for "none".
std::expected<std::optional<Command>, std::string> parse_command(std::string_view text);
// The canonical name of a named or function key.
std::optional<std::string> code_name(std::uint16_t code);
// Whether the chord is a built-in shortcut for this base, counting letter keys only for
// the given workspaces.
bool is_built_in_chord(const Chord& chord, const Modifiers& base, std::span<const WorkspaceId> workspaces);

}  // namespace velloran::shortcuts
