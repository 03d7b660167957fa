#include <velloran_agent/panes/shortcuts/catalog.hpp>

#include <algorithm>
#include <utility>

namespace velloran_agent::panes::shortcuts::catalog {

namespace {

using velloran::shortcuts::Command;

constexpr DefaultKey base(char32_t c) { return {DefaultKey::Base, ChordKey{ChordKey::Character{c}}}; }
constexpr DefaultKey base_shift(char32_t c) { return {DefaultKey::BaseShift, ChordKey{ChordKey::Character{c}}}; }
constexpr DefaultKey base_code(std::uint16_t code, DefaultKey::Mode mode) {
  return {mode, ChordKey{ChordKey::Code{code}}};
}
constexpr DefaultKey unset() { return {DefaultKey::Unset, ChordKey{ChordKey::Character{0}}}; }

constexpr std::uint16_t TAB = velloran::shortcuts::TAB_KEY_CODE;
constexpr std::uint16_t SPACE = velloran::shortcuts::SPACE_KEY_CODE;

// Every record in catalog order.
template <class F>
void each_action(F&& f) {
  for (const Action& a : WORKSPACE_ACTIONS) f(a);
  for (const Action& a : STEP_ACTIONS) f(a);
  for (const Action& a : WINDOW_ACTIONS) f(a);
}

char32_t fold_ascii(char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; }

// Whether a named letter workspace takes base + this character.
bool letter_taken(const ChordKey& key, std::span<const WorkspaceId> named) {
  const auto* ch = std::get_if<ChordKey::Character>(&key.value);
  if (ch == nullptr) return false;
  const char32_t c = fold_ascii(ch->value);
  return std::ranges::any_of(named, [&](const WorkspaceId& w) {
    return !w.is_numbered() && fold_ascii(static_cast<char32_t>(w.text()[0])) == c;
  });
}

// The records' commands, parsed once.
const std::vector<std::pair<Action, std::optional<Command>>>& parsed_commands() {
  static const auto parsed = [] {
    std::vector<std::pair<Action, std::optional<Command>>> out;
    each_action([&](const Action& a) {
      auto cmd = velloran::shortcuts::parse_command(a.command);
      out.emplace_back(a, cmd && *cmd ? std::optional<Command>(**cmd) : std::nullopt);
    });
    return out;
  }();
  return parsed;
}

}  // namespace

const std::array<Action, 2> WORKSPACE_ACTIONS = {{
    {"back-and-forth", "Previous workspace", "back-and-forth", base_code(TAB, DefaultKey::Base)},
    {"move-workspace", "Move workspace to next display", "move-workspace next", base_code(TAB, DefaultKey::BaseShift)},
}};

const std::array<Action, 4> STEP_ACTIONS = {{
    {"switch-next", "Step to next workspace on display", "switch next", unset()},
    {"switch-prev", "Step to previous workspace on display", "switch prev", unset()},
    {"move-next", "Move window to next workspace on display", "move next", unset()},
    {"move-prev", "Move window to previous workspace on display", "move prev", unset()},
}};

const std::array<Action, 17> WINDOW_ACTIONS = {{
    {"focus-next", "Next window", "focus next", base(U'`')},
    {"focus-prev", "Previous window", "focus prev", base_shift(U'`')},
    {"focus-left", "Focus left", "focus left", base(U'h')},
    {"focus-down", "Focus down", "focus down", base(U'j')},
    {"focus-up", "Focus up", "focus up", base(U'k')},
    {"focus-right", "Focus right", "focus right", base(U'l')},
    {"move-left", "Move left", "move-direction left", base_shift(U'h')},
    {"move-down", "Move down", "move-direction down", base_shift(U'j')},
    {"move-up", "Move up", "move-direction up", base_shift(U'k')},
    {"move-right", "Move right", "move-direction right", base_shift(U'l')},
    {"layout", "Flip split", "layout", base(U'/')},
    {"shrink", "Shrink tile", "resize shrink", base(U'-')},
    {"grow", "Grow tile", "resize grow", base(U'=')},
    {"float", "Toggle floating window", "float", base_code(SPACE, DefaultKey::BaseShift)},
    {"fullscreen", "Fullscreen layout", "fullscreen", base_shift(U'f')},
    {"balance", "Balance layout", "balance", unset()},
    {"retile", "Retile", "retile", unset()},
}};

std::optional<Chord> Action::default_chord(const Modifiers& base, std::span<const WorkspaceId> named) const {
  if (default_key.mode == DefaultKey::Unset) return std::nullopt;
  if (!base.cmd && !base.ctrl && !base.alt) return std::nullopt;
  // Base + letter and base + shift + letter both belong to a named workspace of that letter.
  if (letter_taken(default_key.key, named)) return std::nullopt;
  Modifiers m = base;
  if (default_key.mode == DefaultKey::BaseShift) m.shift = true;
  return Chord{m, default_key.key};
}

std::vector<Chord> Action::chords(const Shortcuts& shortcuts, std::span<const WorkspaceId> named) const {
  std::vector<Chord> out;
  auto parsed = velloran::shortcuts::parse_command(command);
  if (parsed && *parsed) {
    for (const auto& b : shortcuts.bindings)
      if (b.command && *b.command == **parsed) out.push_back(b.chord);
  }
  if (!shortcuts.defaults) return out;
  const auto def = default_chord(shortcuts.modifier, named);
  if (!def) return out;
  if (shortcuts.binding(*def).kind != velloran::shortcuts::BindingLookup::NotBound) return out;
  if (std::ranges::find(out, *def) != out.end()) return out;
  out.push_back(*def);
  return out;
}

std::optional<Action> find(std::string_view id) {
  std::optional<Action> found;
  each_action([&](const Action& a) {
    if (!found && a.id == id) found = a;
  });
  return found;
}

std::optional<Action> occupant(const Command& command) {
  for (const auto& [action, parsed] : parsed_commands())
    if (parsed && *parsed == command) return action;
  return std::nullopt;
}

}  // namespace velloran_agent::panes::shortcuts::catalog
