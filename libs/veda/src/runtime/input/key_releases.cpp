// Key releases, modifier keys and the hold gate: the press's focus decides where its release
// goes, the input method swallows the releases of its presses, modifier keys become key
// events, and a held activation key cannot leak into an element that gained focus meanwhile.
#include <veda/runtime/input/key_releases.hpp>
#include <veda/runtime/input/modifier_keys.hpp>

#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/input/focus_machine.hpp>

#include <veda/el/focus.hpp>
#include <veda/el/input.hpp>
#include <veda/el/tx.hpp>
#include <dudo_veru/text_edit.hpp>
#include <platform/ui/keys.hpp>

#include <algorithm>
#include <limits>

#include "key_names.hpp"

namespace veda::runtime::input::key_releases {
namespace {

std::uint32_t kp_saturating_add(std::uint32_t v) { return v == std::numeric_limits<std::uint32_t>::max() ? v : v + 1; }

}  // namespace

void KeyReleases::down(bool composing, bool repeat, const focus_machine::FocusState& focus) {
  if (composing) {
    if (state == 2) {
      if (!repeat) swallow = kp_saturating_add(swallow);
    } else if (repeat) {
      state = 1;
    } else {
      state = 2;
      swallow = 1;
    }
    return;
  }
  if (repeat) return;
  state = 0;
  presses = down_key.recorded ? kp_saturating_add(presses) : 1;
  const auto& f = focus.focus;
  down_key = DownKey{true, f.focused ? f.path : std::nullopt};
}

bool KeyReleases::admit(bool composing) {
  if (composing) {
    if (state == 2) {
      if (swallow > 0) --swallow;
      state = swallow > 0 ? 2 : 1;
    }
    return false;
  }
  switch (state) {
    case 0: return true;
    case 1: state = 0; return false;
    default:
      if (swallow > 0) --swallow;
      if (swallow == 0) state = 0;
      return false;
  }
}

bool KeyReleases::deliver(bool composing) {
  if (composing) {
    if (state == 2) {
      if (swallow == 1) state = 1;
      if (swallow > 0) --swallow;
    }
    return false;
  }
  if (state == 1) {
    state = 0;
    return false;
  }
  if (state == 2) {
    if (swallow <= 1) state = 0;
    if (swallow > 0) --swallow;
    return false;
  }
  return true;
}

std::optional<DownKey> KeyReleases::take_down() {
  if (!down_key.recorded) return std::nullopt;
  DownKey out = down_key;
  if (presses <= 1) {
    down_key = {};
    presses = 0;
  } else {
    --presses;
  }
  return out;
}

}  // namespace veda::runtime::input::key_releases

namespace veda::runtime::input::modifier_keys {
namespace {

using dudo_veru::keys::Modifier;
using ui_code = ::platform::ui::Code;

constexpr std::uint16_t MK_SHIFT = bit(Modifier::ShiftLeft) | bit(Modifier::ShiftRight);
constexpr std::uint16_t MK_CONTROL = bit(Modifier::ControlLeft) | bit(Modifier::ControlRight);
constexpr std::uint16_t MK_ALT = bit(Modifier::AltLeft) | bit(Modifier::AltRight);
constexpr std::uint16_t MK_SUPER = bit(Modifier::SuperLeft) | bit(Modifier::SuperRight);
constexpr std::uint16_t MK_ALL = 0x1FF;

}  // namespace

std::optional<Modifier> modifier_of(::veda::input::physical_input::PhysicalKey code) {
  switch (static_cast<ui_code>(code)) {
    case ui_code::ShiftLeft: return Modifier::ShiftLeft;
    case ui_code::ShiftRight: return Modifier::ShiftRight;
    case ui_code::ControlLeft: return Modifier::ControlLeft;
    case ui_code::ControlRight: return Modifier::ControlRight;
    case ui_code::AltLeft: return Modifier::AltLeft;
    case ui_code::AltRight: return Modifier::AltRight;
    case ui_code::MetaLeft: return Modifier::SuperLeft;
    case ui_code::MetaRight: return Modifier::SuperRight;
    case ui_code::Fn: return Modifier::Fn;
    default: return std::nullopt;
  }
}

void ModifierKeys::set_enabled(bool on) {
  if (on == enabled) return;
  enabled = on;
  held = 0;
  mods = {};
}

Changes ModifierKeys::changes(const ::veda::input::PhysicalInput& input, bool altgr) const {
  namespace pi = ::veda::input::physical_input;
  Changes out;
  if (!enabled) return out;
  if (const auto* k = std::get_if<pi::Key>(&input.v)) {
    const auto m = modifier_of(k->key);
    if (!m || k->repeat) return out;
    const std::uint16_t b = bit(*m);
    if (((held & b) != 0) == k->pressed) return out;
    (k->pressed ? out.pressed : out.released) = b;
    return out;
  }
  if (const auto* s = std::get_if<pi::Modifiers>(&input.v)) {
    const bool alt_gr_held = altgr && (held & bit(Modifier::AltRight)) != 0;
    std::uint16_t off = 0;
    if (mods.shift && !s->mods.shift) off |= MK_SHIFT;
    if (!alt_gr_held && mods.ctrl && !s->mods.ctrl) off |= MK_CONTROL;
    if (!alt_gr_held && mods.alt && !s->mods.alt) off |= MK_ALT;
    if (mods.logo && !s->mods.logo) off |= MK_SUPER;
    out.released = held & off;
    return out;
  }
  out.released = held & MK_ALL;  // focus lost
  return out;
}

std::vector<dudo_veru::keys::KeyEvent> ModifierKeys::apply(const ::veda::input::PhysicalInput& input, bool consumed,
                                                           bool altgr) {
  namespace pi = ::veda::input::physical_input;
  using dudo_veru::keys::Key;
  // 1.
  const Changes c = changes(input, altgr);
  // 2.
  dudo_veru::keys::Mods base;
  if (const auto* k = std::get_if<pi::Key>(&input.v)) base = k->mods;
  if (const auto* s = std::get_if<pi::Modifiers>(&input.v)) {
    base = s->mods;
    mods = s->mods;
  }
  if (std::holds_alternative<pi::FocusLost>(input.v)) mods = {};
  // 3.
  if (consumed) {
    held = static_cast<std::uint16_t>(held & ~c.released);
    return {};
  }
  // 4.
  std::vector<dudo_veru::keys::KeyEvent> out;
  for (unsigned i = 0; i <= static_cast<unsigned>(Modifier::Fn); ++i) {
    const auto m = static_cast<Modifier>(i);
    const std::uint16_t b = bit(m);
    const bool pressed = (c.pressed & b) != 0;
    if (!pressed && (c.released & b) == 0) continue;
    held = pressed ? static_cast<std::uint16_t>(held | b) : static_cast<std::uint16_t>(held & ~b);
    dudo_veru::keys::KeyEvent e{Key{Key::ModifierKey{m, pressed}}, base};
    if ((b & MK_SHIFT) != 0) e.mods.shift = (held & MK_SHIFT) != 0;
    if ((b & MK_CONTROL) != 0) e.mods.ctrl = (held & MK_CONTROL) != 0;
    if ((b & MK_ALT) != 0) e.mods.alt = (held & MK_ALT) != 0;
    if ((b & MK_SUPER) != 0) e.mods.cmd = e.mods.logo = (held & MK_SUPER) != 0;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace veda::runtime::input::modifier_keys

namespace veda::runtime::input::focus_machine {
namespace {

using dudo_veru::keys::Key;

bool kh_activation_key(const Key& k) {
  if (std::holds_alternative<Key::Enter>(k.v) || std::holds_alternative<Key::Escape>(k.v)) return true;
  const auto* t = std::get_if<Key::Text>(&k.v);
  return t && t->text.view() == " ";
}

bool kh_activation_code(std::uint8_t code) {
  using C = ::platform::ui::Code;
  const auto c = static_cast<C>(code);
  return c == C::Enter || c == C::Space || c == C::NumpadEnter || c == C::Escape;
}

}  // namespace

bool KeyboardState::held_gate(std::uint8_t code, const std::optional<Key>& key, bool repeat) {
  const auto& f = focus.focus;
  std::optional<std::string> now = f.focused ? f.path : std::nullopt;
  if (!repeat) {
    const bool by_code = code != 255;
    const bool modifier = (by_code && (modifier_keys::modifier_of(code) ||
                                       static_cast<::platform::ui::Code>(code) == ::platform::ui::Code::CapsLock)) ||
                          (key && std::holds_alternative<Key::ModifierKey>(key->v));
    if (modifier) return false;
    if ((by_code && kh_activation_code(code)) || (key && kh_activation_key(*key)))
      activation = physical::Activation{std::move(now), key, code};
    else
      activation.reset();
    return false;
  }
  if (!activation) return false;
  const bool held = code != 255 && activation->code != 255 ? activation->code == code : key && activation->key == key;
  if (!held) return false;
  return activation->focus != now;
}

}  // namespace veda::runtime::input::focus_machine

namespace veda::runtime {
namespace {

using dudo_veru::keys::Key;
using dudo_veru::keys::KeyEvent;

bool kk_secure_field(const Node* n) { return n && n->input && n->input->secure; }

}  // namespace

bool RuntimeCore::composing() const {
  const auto& f = keyboard.focus.focus;
  if (!f.focused || !f.path) return false;
  const auto i = tree.index_of_path(*f.path);
  if (!i) return false;
  const Node& n = tree.nodes[*i];
  return n.input && n.input->edit && n.input->edit->is_composing();
}

bool RuntimeCore::key_up(driver::AppDriver& driver, KeyEvent event) {
  (void)driver;
  const bool queued_ahead = !frame.actions.items().empty() || commit.rebuild;
  bool queue = queued_ahead;
  if (!queued_ahead && tree.summary.key_up != 0) queue = key_releases.admit(composing());
  if (!queue) return false;  // the event goes, wiping its text
  frame.actions.push(input::action::Action{input::action::KeyUp{std::move(event)}});
  return true;
}

void RuntimeCore::note_key_down(driver::AppDriver& driver, bool repeat) {
  (void)driver;
  key_releases.down(composing(), repeat, keyboard.focus);
}

bool RuntimeCore::route_key_up(driver::AppDriver& driver, const KeyEvent& event, el::Tx& tx) {
  // 1.-2.
  if (!key_releases.deliver(composing())) return false;
  // 3.1
  tx.focused = focused_key();
  // 3.2-3.3
  std::optional<std::size_t> press, focus;
  if (const auto down = key_releases.take_down(); down && down->path)
    if (const auto i = tree.index_of_path(*down->path); i && !subtree_exiting(*i)) press = i;
  const auto& f = keyboard.focus.focus;
  if (f.focused && f.path)
    if (const auto i = tree.index_of_path(*f.path); i && !subtree_exiting(*i)) focus = i;
  // 3.4
  const bool redacted = kk_secure_field(press ? &tree.nodes[*press] : focus ? &tree.nodes[*focus] : nullptr);
  // 3.5
  const auto in_scope = [&](std::size_t i) {
    return !keyboard.modal || (i < keyboard.modal->mask.size() && keyboard.modal->mask[i]);
  };
  std::vector<std::size_t> list;
  const auto add_chain = [&](std::optional<std::size_t> at) {
    for (; at; at = tree.nodes[*at].parent) {
      if (tree.nodes[*at].hidden != 0 || !in_scope(*at)) break;
      if (std::find(list.begin(), list.end(), *at) == list.end()) list.push_back(*at);
    }
  };
  add_chain(press);
  add_chain(focus);
  const auto handler_of = [&](std::size_t i) {
    const Node& n = tree.nodes[i];
    return n.focus && n.focus->on_key_up ? &n.focus->on_key_up : nullptr;
  };
  // 3.6 No target, or a modal root holding focus: every listener in reach, last first.
  const bool modal_root = keyboard.modal && focus == keyboard.modal->root && (!press || press == focus);
  if (list.empty() || modal_root) {
    for (std::size_t i = tree.nodes.size(); i-- > 0;)
      if (handler_of(i) && tree.nodes[i].hidden == 0 && in_scope(i) &&
          std::find(list.begin(), list.end(), i) == list.end())
        list.push_back(i);
  } else if (press && focus && press != focus) {
    // 3.7 The press target's own chain first, then the focus and its ancestors, nearest first.
    std::vector<std::size_t> chain;
    for (std::optional<std::size_t> at = focus; at; at = tree.nodes[*at].parent) chain.push_back(*at);
    const auto rank = [&](std::size_t i) {
      const auto it = std::find(chain.begin(), chain.end(), i);
      return it == chain.end() ? std::size_t{0} : static_cast<std::size_t>(it - chain.begin()) + 1;
    };
    std::stable_sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
  }
  // 3.8
  for (const std::size_t i : list) {
    const auto* h = handler_of(i);
    if (!h) continue;
    const auto handler = *h;
    if ((*handler)(driver.states(), event, tx)) {
      if (frame.trace_channels)
        event_log::push(event_log, "key-up " + (redacted ? std::string("[redacted]")
                                                         : input::key_names::debug_name(event.key)));
      return true;
    }
    tx.handled = false;
  }
  return false;
}

bool RuntimeCore::route_modifier(driver::AppDriver& driver, const KeyEvent& event, el::Tx& tx) {
  const auto* m = std::get_if<Key::ModifierKey>(&event.key.v);
  if (!m) return false;
  // 1.-2.
  if (!modifier_keys.enabled) return false;
  tx.key_repeat = false;
  const auto& f = keyboard.focus.focus;
  const bool present = f.focused && f.path;
  const auto focused = present ? tree.index_of_path(*f.path) : std::nullopt;
  const Node* fnode = focused ? &tree.nodes[*focused] : nullptr;
  // 3.
  if (!present && driver.has_on_key() && driver.on_key(event, event.mods)) return true;
  // 4. The focused field's own key hook.
  if (fnode && fnode->input && fnode->input->on_key) {
    const auto hook = fnode->input->on_key;
    if ((*hook)(driver.states(), event, tx)) return true;
    tx.handled = false;
  }
  // 5.
  if (present && driver.has_on_key() && driver.on_key(event, event.mods)) {
    if (frame.trace_channels)
      event_log::push(event_log, "key " + (kk_secure_field(fnode) ? std::string("[redacted]")
                                                                  : input::key_names::debug_name(event.key)));
    return true;
  }
  // 6.
  return !m->pressed && route_key_up(driver, event, tx);
}

}  // namespace veda::runtime
