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

constexpr std::array<std::uint8_t, DONE_STAGE> SCRIPT = {SWITCH_TO_2, SWITCH_TO_1, TOGGLE_FLOAT, TOGGLE_FLOAT,
                                                         FULLSCREEN,  SWITCH_TO_1, FULLSCREEN};

std::optional<sc::Chord> first(const std::vector<sc::Chord>& list) {
  if (list.empty()) return std::nullopt;
  return list.front();
}

std::uint32_t carbon_mask(const sc::Modifiers& m) {
  return (m.cmd ? 256u : 0u) | (m.shift ? 512u : 0u) | (m.alt ? 2048u : 0u) | (m.ctrl ? 4096u : 0u);
}

constexpr std::array<std::uint32_t, 10> DIGIT_CODES = {18, 19, 20, 21, 23, 22, 26, 28, 25, 29};

}  // namespace

std::uint8_t expected_action(std::uint64_t stage) { return SCRIPT[stage % DONE_STAGE]; }

Press Demo::press(std::uint8_t action) {
  const Demo before = *this;
  const std::uint64_t shown = active;
  std::uint64_t changed = active;
  const auto flip = [](DemoWorkspace& w) {
    if (w.mode != Mode::Floated) w.front ^= 1;
  };
  switch (action) {
    case SWITCH_TO_2:
      if (active == 0) {
        active = 1;
        changed = 1;
      } else {
        flip(workspaces[1]);
      }
      break;
    case SWITCH_TO_1:
      if (active == 1) {
        active = 0;
        changed = 0;
      } else {
        flip(workspaces[0]);
      }
      break;
    case TOGGLE_FLOAT: {
      Mode& m = workspaces[active].mode;
      m = m == Mode::Floated ? Mode::Tiled : Mode::Floated;
      break;
    }
    case FULLSCREEN: {
      Mode& m = workspaces[active].mode;
      m = m == Mode::Fullscreen ? Mode::Tiled : Mode::Fullscreen;
      break;
    }
    default: return {};
  }
  if (*this == before) return {false, false};
  if (stage >= DONE_STAGE || action != SCRIPT[stage]) return {true, false};
  const DemoWorkspace& was = before.workspaces[changed];
  const DemoWorkspace& now = workspaces[changed];
  bool done = false;
  switch (stage) {
    case 0:
    case 1: done = changed != shown; break;
    case 2: done = now.mode == Mode::Floated; break;
    case 3: done = was.mode == Mode::Floated && now.mode == Mode::Tiled; break;
    case 4: done = now.mode == Mode::Fullscreen; break;
    case 5: done = now.mode == Mode::Fullscreen && now.front != was.front; break;
    case 6: done = was.mode == Mode::Fullscreen && now.mode == Mode::Tiled; break;
    default: break;
  }
  if (done) ++stage;
  return {true, done};
}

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
