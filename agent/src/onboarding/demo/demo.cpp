#include <velloran_agent/onboarding/demo.hpp>

#include <velloran_agent/onboarding/system.hpp>
#include <velloran_agent/panes/shortcuts/catalog.hpp>
#include <velloran_agent/panes/shortcuts/workspaces.hpp>
#include <velloran_agent/ui.hpp>

#include <velloran/macos/taps.hpp>

#include <vector>

namespace velloran_agent::onboarding::demo {
namespace {

namespace sc = velloran::shortcuts;

std::optional<sc::Chord> first(const std::vector<sc::Chord>& list) {
  if (list.empty()) return std::nullopt;
  return list.front();
}

std::uint32_t carbon_mask(const sc::Modifiers& m) {
  return (m.cmd ? 256u : 0u) | (m.shift ? 512u : 0u) | (m.alt ? 2048u : 0u) | (m.ctrl ? 4096u : 0u);
}

constexpr std::array<std::uint32_t, 10> DIGIT_CODES = {18, 19, 20, 21, 23, 22, 26, 28, 25, 29};

}  // namespace

Chords chords_of(const sc::Shortcuts& s, std::span<const velloran::workspace::WorkspaceId> named) {
  const auto switch_to = [&](std::uint8_t n) {
    const auto ws = *velloran::workspace::WorkspaceId::make(n);
    return first(panes::shortcuts::workspaces::active_chords(s, false, ws));
  };
  const auto of_action = [&](std::string_view id) -> std::optional<sc::Chord> {
    auto action = panes::shortcuts::catalog::find(id);
    if (!action) return std::nullopt;
    return first(action->chords(s, named));
  };
  Chords out;
  out[SWITCH_TO_2] = switch_to(2);
  out[SWITCH_TO_1] = switch_to(1);
  out[TOGGLE_FLOAT] = of_action("float");
  out[FULLSCREEN] = of_action("fullscreen");
  return out;
}

Chords chords(const Ui& ui) {
  const std::vector<velloran::workspace::WorkspaceId> named = ui.doc.named_workspaces();
  return chords_of(ui.doc.shortcuts(), named);
}
std::optional<std::uint8_t> asked(const Chords& chords, const sc::Chord& pressed) {
  for (std::uint8_t i = 0; i < ACTION_COUNT; ++i) {
    if (chords[i] && *chords[i] == pressed) return i;
  }
  return std::nullopt;
}

Presses presses(const Chords& chords) {
  Presses out;
  for (std::uint8_t i = 0; i < ACTION_COUNT; ++i) {
    if (!chords[i]) continue;
    const sc::Chord& c = *chords[i];
    if (const auto* n = std::get_if<sc::ChordKey::Number>(&c.key.value)) {
      if (n->value >= 1 && n->value <= 10) out[i] = KeyPair{DIGIT_CODES[n->value - 1], carbon_mask(c.modifiers)};
    } else if (const auto* code = std::get_if<sc::ChordKey::Code>(&c.key.value)) {
      out[i] = KeyPair{code->value, carbon_mask(c.modifiers)};
    } else if (auto* tis = system().input_sources) {
      if (auto pair = velloran::macos::keys::key_press(*tis, c)) out[i] = KeyPair{pair->first, pair->second};
    }
  }
  return out;
}

}  // namespace velloran_agent::onboarding::demo
