#include <velloran_agent/panes/shortcuts/recorder.hpp>

#include <velloran_agent/host/pump.hpp>
#include <velloran_agent/panes/shortcuts/catalog.hpp>
#include <velloran_agent/ui.hpp>

#include <velloran/macos/keyboard_layout.hpp>

#include <base/utf8.hpp>
#include <dudo_veru/keys.hpp>
#include <platform/key_names.hpp>
#include <platform/ui/keys.hpp>
#include <veda/el/input/physical_input.hpp>
#include <veda/tooling/shortcuts/parse.hpp>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <atomic>

namespace velloran_agent::panes::shortcuts::recorder {

namespace {

using platform::ui::Code;
using velloran::shortcuts::Modifiers;
namespace sc = velloran::shortcuts;

std::atomic<platform::tis::InputSources*> RECORDER_SOURCES{nullptr};

bool in_range(Code c, Code first, Code last) {
  return static_cast<std::uint8_t>(c) >= static_cast<std::uint8_t>(first) &&
         static_cast<std::uint8_t>(c) <= static_cast<std::uint8_t>(last);
}

// The engine's name of a key that is named rather than typed.
std::optional<std::string_view> named_key(Code c) {
  switch (c) {
    case Code::Backspace: return "backspace";
    case Code::Enter: return "return";
    case Code::Space: return "space";
    case Code::Tab: return "tab";
    case Code::Delete: return "forwarddelete";
    case Code::End: return "end";
    case Code::Home: return "home";
    case Code::PageDown: return "pagedown";
    case Code::PageUp: return "pageup";
    case Code::ArrowDown: return "down";
    case Code::ArrowLeft: return "left";
    case Code::ArrowRight: return "right";
    case Code::ArrowUp: return "up";
    case Code::Escape: return "escape";
    default: return std::nullopt;
  }
}

bool keypad(Code c) { return in_range(c, Code::Numpad0, Code::NumpadClear); }

bool modifier_key(Code c) {
  switch (c) {
    case Code::AltLeft:
    case Code::AltRight:
    case Code::ControlLeft:
    case Code::ControlRight:
    case Code::MetaLeft:
    case Code::MetaRight:
    case Code::ShiftLeft:
    case Code::ShiftRight:
    case Code::CapsLock:
    case Code::Fn: return true;
    default: return false;
  }
}

Modifiers modifiers_of(const dudo_veru::keys::Mods& m) {
  return Modifiers{.cmd = m.cmd || m.logo, .ctrl = m.ctrl, .alt = m.alt, .shift = m.shift};
}

bool commanding(const Modifiers& m) { return m.cmd || m.ctrl || m.alt; }

char32_t fold(char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; }

// Letters, digits and white space never stand in for a shifted key.
bool plain_character(char32_t c) {
  if (c < 0x80) return (c >= U'0' && c <= U'9') || (fold(c) >= U'a' && fold(c) <= U'z') || c == U' ' ||
                       (c >= U'\t' && c <= U'\r');
  const auto u = static_cast<UChar32>(c);
  return u_isUAlphabetic(u) || u_getNumericValue(u) != U_NO_NUMERIC_VALUE || u_isUWhiteSpace(u);
}

std::string char_text(char32_t c) { return base::utf8::encode(c); }

void set_flag(Ui& ui, bool on) {
  if (!ui.in_playground) host::RECORDING_SHORTCUT = on;
}

void go_idle(Ui& ui) {
  ui.recorder.capture = Idle{};
  set_flag(ui, false);
}

std::vector<WorkspaceId> letters_sorted(std::vector<WorkspaceId> list) {
  std::erase_if(list, [](const WorkspaceId& w) { return w.is_numbered(); });
  std::ranges::sort(list);
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

// Who uses a chord: a label, and the catalog action when it is one.
struct Occupant {
  std::string label;
  std::optional<std::string_view> id;
};

std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

std::string label_of(std::string_view id) {
  const auto a = catalog::find(id);
  return a ? std::string(a->label) : std::string(id);
}

std::optional<Occupant> catalog_occupant(std::string_view id) { return Occupant{label_of(id), id}; }

// The built-in meaning of a chord whose command modifiers are the base's.
std::optional<Occupant> built_in(const Chord& chord, const sc::Shortcuts& s, const std::vector<WorkspaceId>& running) {
  const Modifiers& base = s.modifier;
  const Modifiers& m = chord.modifiers;
  if (m.cmd != base.cmd || m.ctrl != base.ctrl || m.alt != base.alt) return std::nullopt;
  const bool same = m.shift == base.shift;
  const bool shifted = m.shift;
  if (const auto* ch = std::get_if<ChordKey::Character>(&chord.key.value)) {
    const char32_t c = fold(ch->value);
    if (c >= U'a' && c <= U'z') {
      for (const auto& w : running) {
        if (fold(static_cast<char32_t>(w.text()[0])) != c) continue;
        if (same) return Occupant{fmt::format("Switch to workspace {}", w.text()), std::nullopt};
        if (shifted) return Occupant{fmt::format("Move window to workspace {}", w.text()), std::nullopt};
      }
    }
    const auto pick = [&](std::string_view plain, std::string_view with_shift) -> std::optional<Occupant> {
      if (same && !plain.empty()) return catalog_occupant(plain);
      if (shifted && !with_shift.empty()) return catalog_occupant(with_shift);
      return std::nullopt;
    };
    switch (c) {
      case U'`': return pick("focus-next", "focus-prev");
      case U'h': return pick("focus-left", "move-left");
      case U'j': return pick("focus-down", "move-down");
      case U'k': return pick("focus-up", "move-up");
      case U'l': return pick("focus-right", "move-right");
      case U'/': return pick("layout", "");
      case U'-': return pick("shrink", "");
      case U'=': return pick("grow", "");
      case U'f': return pick("", "fullscreen");
      default: return std::nullopt;
    }
  }
  if (const auto* n = std::get_if<ChordKey::Number>(&chord.key.value)) {
    if (same) return Occupant{fmt::format("Switch to workspace {}", n->value), std::nullopt};
    if (shifted) return Occupant{fmt::format("Move window to workspace {}", n->value), std::nullopt};
    return std::nullopt;
  }
  const auto code = std::get<ChordKey::Code>(chord.key.value).value;
  if (code == sc::TAB_KEY_CODE) {
    if (same) return catalog_occupant("back-and-forth");
    if (shifted) return catalog_occupant("move-workspace");
  }
  if (code == sc::SPACE_KEY_CODE && shifted && !same) return catalog_occupant("float");
  return std::nullopt;
}

// What already uses one candidate chord; none when it is free.
std::optional<Occupant> occupant_of(const Chord& chord, const sc::Shortcuts& s, const std::vector<WorkspaceId>& running) {
  const auto bound = s.binding(chord);
  if (bound.kind == sc::BindingLookup::BoundToNone) return std::nullopt;
  if (bound.kind == sc::BindingLookup::Bound) {
    if (const auto a = catalog::occupant(*bound.command)) return Occupant{std::string(a->label), a->id};
    return Occupant{capitalised(bound.command->description()), std::nullopt};
  }
  const Modifiers& m = chord.modifiers;
  if (s.scratchpad && m.alt && !m.cmd && !m.ctrl && chord.key == ChordKey::character(U'\\')) {
    return Occupant{m.shift ? "Move window to or from the scratchpad" : "Show or hide the scratchpad", std::nullopt};
  }
  if (!s.defaults) return std::nullopt;
  return built_in(chord, s, running);
}

// The chord as pressed and, with shift, the character shift types on this layout.
std::vector<Chord> candidates(const Chord& chord, const ShiftedLookup& shifted) {
  std::vector<Chord> out{chord};
  if (!chord.modifiers.shift || !shifted) return out;
  const auto c = shifted(chord.key);
  if (!c || plain_character(*c)) return out;
  Modifiers m = chord.modifiers;
  m.shift = false;
  auto alt = sc::parse_chord(fmt::format("{}+{}", m.source(), char_text(*c)));
  if (alt && alt->key != chord.key) out.push_back(*alt);
  return out;
}

void save(Ui& ui, const catalog::Action& action, std::optional<Chord> default_chord, std::optional<Chord> chord) {
  const std::string command(action.command);
  ui.try_edit([&](rules::Doc& d) -> std::expected<void, std::string> {
    d.set_shortcut(command, default_chord, chord);
    return {};
  });
  const bool ok = !ui.config_error;
  if (ok && !ui.in_playground) host::shortcuts_saved(ui.doc.shortcuts());
  if (ok) {
    ui.recorder.capture = Saved{std::string(action.id)};
  } else {
    ui.recorder.capture = Idle{};
  }
  set_flag(ui, false);
}

}  // namespace

const std::optional<std::string>* Capture::message() const {
  const auto* l = std::get_if<Listening>(&capture);
  return l ? &l->message : nullptr;
}

bool Capture::saved(std::string_view id) const {
  const auto* s = std::get_if<Saved>(&capture);
  return s != nullptr && s->id == id;
}

void use_input_sources(platform::tis::InputSources* sources) {
  RECORDER_SOURCES.store(sources);
  veda::shortcuts::parse::set_input_sources(sources);
}

std::string refusal(bool shift) { return platform::key_names::caption(shift ? SHIFT_ALONE : ADD_MODIFIER); }

std::optional<char32_t> layout_character(std::uint8_t code) {
  const auto shortcut = veda::shortcuts::parse::Shortcut::from_physical_key(code, dudo_veru::keys::Mods{});
  if (!shortcut) return std::nullopt;
  const auto caps = shortcut->keycaps();
  if (caps.empty()) return std::nullopt;
  const std::string& last = caps.back();
  char32_t c = 0;
  const std::size_t len = base::utf8::decode(last, 0, c);
  if (len == 0 || len != last.size()) return std::nullopt;
  return c;
}

std::optional<char32_t> key_name(std::optional<char32_t> layout, std::uint8_t code) {
  if (layout) return layout;
  const auto c = static_cast<Code>(code);
  if (in_range(c, Code::KeyA, Code::KeyZ))
    return U'a' + (static_cast<std::uint8_t>(c) - static_cast<std::uint8_t>(Code::KeyA));
  switch (c) {
    case Code::Backquote: return U'`';
    case Code::Backslash: return U'\\';
    case Code::BracketLeft: return U'[';
    case Code::BracketRight: return U']';
    case Code::Comma: return U',';
    case Code::Equal: return U'=';
    case Code::Minus: return U'-';
    case Code::Period: return U'.';
    case Code::Quote: return U'\'';
    case Code::Semicolon: return U';';
    case Code::Slash: return U'/';
    default: return std::nullopt;
  }
}

Press press(std::uint8_t code, const dudo_veru::keys::Mods& mods) {
  const auto c = static_cast<Code>(code);
  const Modifiers m = modifiers_of(mods);
  const bool command = commanding(m);
  if (modifier_key(c)) return {Press::Ignore{}};
  if ((c == Code::Backspace || c == Code::Delete) && !command) return {Press::Clear{}};
  if (c == Code::Escape && !command) return {Press::Cancel{}};

  std::string name;
  if (in_range(c, Code::Digit0, Code::Digit9)) {
    name = char_text(U'0' + (static_cast<std::uint8_t>(c) - static_cast<std::uint8_t>(Code::Digit0)));
  } else if (const auto named = named_key(c)) {
    name = *named;
  } else if (in_range(c, Code::F1, Code::F12)) {
    name = fmt::format("f{}", static_cast<std::uint8_t>(c) - static_cast<std::uint8_t>(Code::F1) + 1);
  } else if (keypad(c)) {
    return {Press::Refuse{std::string(CANT_BE_SHORTCUT)}};
  } else {
    const auto ch = key_name(layout_character(code), code);
    if (!ch) return {Press::Refuse{std::string(CANT_BE_SHORTCUT)}};
    name = char_text(fold(*ch));
  }
  if (!command) return {Press::Refuse{refusal(m.shift)}};
  auto chord = sc::parse_chord(fmt::format("{}+{}", m.source(), name));
  if (!chord) return {Press::Refuse{std::string(CANT_BE_SHORTCUT)}};
  return {*chord};
}

std::vector<WorkspaceId> enabled_named_workspaces(const Ui& ui) {
  std::vector<WorkspaceId> list = ui.doc.named_workspaces();
  if (ui.snapshot) list.insert(list.end(), ui.snapshot->active_workspaces.begin(), ui.snapshot->active_workspaces.end());
  return letters_sorted(std::move(list));
}

std::vector<WorkspaceId> running_named_workspaces(const Ui& ui) {
  if (ui.snapshot && ui.snapshot->named_workspaces) return letters_sorted(*ui.snapshot->named_workspaces);
  return enabled_named_workspaces(ui);
}

void begin(Ui& ui, std::string_view id) {
  Capture& r = ui.recorder;
  if (r.listening_for(id)) {
    go_idle(ui);
    return;
  }
  r.capture = Listening{};
  r.recording = std::string(id);
  r.held = {};
  set_flag(ui, true);
}

void stop(Ui& ui) {
  const bool was = ui.recorder.listening();
  ui.recorder.capture = Idle{};
  if (was) set_flag(ui, false);
}

bool record_with(Ui& ui, const veda::input::PhysicalInput& input, const ShiftedLookup& shifted) {
  namespace pi = veda::input::physical_input;
  Capture& r = ui.recorder;
  if (!r.listening()) return false;
  if (std::holds_alternative<pi::FocusLost>(input.v)) {
    go_idle(ui);
    return true;
  }
  if (const auto* change = std::get_if<pi::Modifiers>(&input.v)) {
    const Modifiers before = r.held;
    r.held = modifiers_of(change->mods);
    if (!commanding(r.held)) return true;
    const bool went_down = (r.held.cmd && !before.cmd) || (r.held.ctrl && !before.ctrl) ||
                           (r.held.alt && !before.alt) || (r.held.shift && !before.shift);
    if (went_down) r.capture = Listening{};
    return true;
  }
  const auto& key = std::get<pi::Key>(input.v);
  if (!key.pressed || key.repeat) return true;
  const Press p = press(key.key, key.mods);
  const auto action = catalog::find(r.recording);
  if (!action) {
    go_idle(ui);
    return true;
  }
  const sc::Shortcuts s = ui.doc.shortcuts();
  const auto enabled = enabled_named_workspaces(ui);
  const auto running = running_named_workspaces(ui);
  const auto default_chord = action->default_chord(s.modifier, enabled);

  if (std::holds_alternative<Press::Ignore>(p.v)) return true;
  if (std::holds_alternative<Press::Cancel>(p.v)) {
    go_idle(ui);
    return true;
  }
  if (const auto* refuse = std::get_if<Press::Refuse>(&p.v)) {
    r.capture = Listening{refuse->text};
    return true;
  }
  if (std::holds_alternative<Press::Clear>(p.v)) {
    save(ui, *action, default_chord, std::nullopt);
    return true;
  }
  const Chord& chord = std::get<Chord>(p.v);
  for (const Chord& candidate : candidates(chord, shifted)) {
    const auto who = occupant_of(candidate, s, running);
    if (!who || who->id == action->id) continue;
    r.capture = Listening{fmt::format("Used by {}", who->label)};
    return true;
  }
  save(ui, *action, default_chord, chord);
  return true;
}

bool on_input(Ui& ui, const veda::input::PhysicalInput& input) {
  return record_with(ui, input, [](const ChordKey& key) -> std::optional<char32_t> {
    auto* sources = RECORDER_SOURCES.load();
    if (sources == nullptr) return std::nullopt;
    return sc::shifted_character(*sources, key);
  });
}

}  // namespace velloran_agent::panes::shortcuts::recorder
