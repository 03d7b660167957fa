// Raw key observations: the focused element's raw-key handler sees a key before the logical
// key is routed, and consuming it stops the key. Modifier changes and focus loss travel the
// same road and, when nothing waits before them, are delivered at once.
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>

#include <veda/el/focus.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/input/merge.hpp>

#include <platform/ui/keys.hpp>

#include <atomic>
#include <utility>

#include "key_cancel.hpp"
#include "paste_route.hpp"

namespace veda::runtime {
namespace {

namespace pi = ::veda::input::physical_input;
using ::veda::input::PhysicalInput;
using dudo_veru::keys::Key;
using dudo_veru::keys::KeyEvent;

// Shift, control, alt, super or Fn.
bool pr_modifier(std::uint8_t code) { return input::modifier_keys::modifier_of(code).has_value(); }

bool pr_caps(std::uint8_t code) { return static_cast<::platform::ui::Code>(code) == ::platform::ui::Code::CapsLock; }

bool pr_escape_press(const PhysicalInput& in) {
  const auto* k = std::get_if<pi::Key>(&in.v);
  return k && k->pressed && static_cast<::platform::ui::Code>(k->key) == ::platform::ui::Code::Escape;
}

bool pr_press(const PhysicalInput& in) {
  const auto* k = std::get_if<pi::Key>(&in.v);
  return k && k->pressed;
}

// The order every minimize request of the process is stamped with.
std::uint64_t pr_next_request_order() {
  static std::atomic<std::uint64_t> order{0};
  return ++order;
}

bool pr_paste_command(const KeyEvent& e, dudo_veru::keys::Bindings bindings) {
  const auto c = e.edit_command(bindings);
  return c && *c == U'v';
}

// The modifier state follows every observation; presses and focus loss end a tooltip.
void pr_take_mods(RuntimeCore& core, const PhysicalInput& in) {
  if (const auto* k = std::get_if<pi::Key>(&in.v)) {
    core.current_mods = k->mods;
    if (k->pressed) core.dismiss_help();
  } else if (const auto* m = std::get_if<pi::Modifiers>(&in.v)) {
    core.current_mods = m->mods;
    core.shift_held = m->mods.shift;
  } else {
    core.current_mods = {};
    core.shift_held = false;
    core.dismiss_help();
  }
  // What transactions and presses read as the held modifiers.
  const auto& c = core.current_mods;
  core.keyboard_options.held_modifiers = static_cast<std::uint8_t>((c.shift ? 1 : 0) | (c.cmd ? 2 : 0) |
                                                                   (c.alt ? 4 : 0) | (c.ctrl ? 8 : 0));
}

}  // namespace

bool RuntimeCore::physical_then(driver::AppDriver& driver, PhysicalInput input, std::optional<KeyEvent> key,
                                std::optional<char32_t> base, std::optional<input::physical::Unhandled> fallback) {
  // 1. Escape ends a pointer drag, or else a drag of selected text, before anything else hears it.
  if (pr_escape_press(input) && (cancel_drag_at(pointer.pointer) || input::key_cancel::selection_drag(*this)))
    return true;
  // 2. A key press ends an armed autoscroll and goes no further.
  if (pr_press(input) && input::key_cancel::autoscroll(*this)) return true;
  // 3. Releases and modifier changes without a key need no frame.
  const bool focus_lost = std::holds_alternative<pi::FocusLost>(input.v);
  if (!pr_press(input) && !focus_lost && !key) return physical_observation(driver, std::move(input));
  // 4.
  pr_take_mods(*this, input);
  const bool release_with_key = !pr_press(input) && !focus_lost && key;
  if (!release_with_key) dismiss_help();
  input::action::Physical p;
  p.fallback = std::move(fallback);
  if (key) p.key = input::action::LogicalKey{std::move(*key), base};
  p.input = input;
  frame.actions.push(input::action::Action{std::move(p)});
  return true;
}

bool RuntimeCore::physical_input(PhysicalInput input) {
  pr_take_mods(*this, input);
  if (pr_escape_press(input) && cancel_drag_at(pointer.pointer)) return true;
  // A key press ends an armed autoscroll and goes no further.
  if (pr_press(input) && input::key_cancel::autoscroll(*this)) return true;
  input::action::Physical p;
  p.input = std::move(input);
  frame.actions.push(input::action::Action{std::move(p)});
  return true;
}

bool RuntimeCore::physical_key_input(driver::AppDriver& driver, PhysicalInput input, KeyEvent key,
                                     std::optional<char32_t> base) {
  pr_take_mods(*this, input);
  return physical_then(driver, std::move(input), std::move(key), base, std::nullopt);
}

bool RuntimeCore::physical_observation(driver::AppDriver& driver, PhysicalInput input) {
  pr_take_mods(*this, input);
  const bool queued_before = !frame.actions.items().empty();
  const auto held = modifier_keys.changes(input, false);
  if (queued_before || held.pressed != 0 || held.released != 0 || commit.rebuild) {
    input::action::Physical p;
    p.input = std::move(input);
    frame.actions.push(input::action::Action{std::move(p)});
    return !queued_before;
  }
  el::Tx tx = transaction(driver);
  const bool consumed = dispatch_physical(driver, input, std::nullopt, std::nullopt, tx);
  const bool handled = tx.handled;
  run_pick_reads(driver, driver.states(), tx);
  latch_after_picks(driver, driver.states(), tx);
  input::action::merge(frame.pending, tx);
  if (consumed) {
    if (handled)
      ++immediate_inputs;
    else
      commit.rebuild = true;
  }
  return consumed;
}

bool RuntimeCore::offer_physical(driver::AppDriver& driver, const PhysicalInput& input, el::Tx& tx) {
  const auto& f = keyboard.focus.focus;
  if (!f.focused || !f.path) return false;
  const auto i = tree.index_of_path(*f.path);
  if (!i || !tree.nodes[*i].focus || !tree.nodes[*i].focus->physical_input) return false;
  const auto handler = tree.nodes[*i].focus->physical_input;
  el::Tx own = transaction(driver);
  own.from_keyboard = true;
  if (const auto* k = std::get_if<pi::Key>(&input.v)) own.key_repeat = k->repeat;
  const bool consumed = (*handler)(driver.states(), input, own);
  if (consumed) tx.handled = own.handled;
  input::action::merge(tx, own);
  return consumed;
}

bool RuntimeCore::dispatch_physical(driver::AppDriver& driver, const PhysicalInput& input,
                                    std::optional<input::physical::Unhandled> fallback,
                                    const std::optional<input::action::LogicalKey>& key, el::Tx& tx) {
  tx.from_keyboard = true;
  ime_active = false;
  const auto* k = std::get_if<pi::Key>(&input.v);
  // 1. Key bookkeeping.
  if (k && !k->pressed) {
    if (keyboard.activation && keyboard.activation->code == k->key) keyboard.activation.reset();
    if (!key && !pr_modifier(k->key) && !pr_caps(k->key) && key_releases.state == 2 && composing(driver)) {
      if (key_releases.swallow > 0) --key_releases.swallow;
      if (key_releases.swallow == 0) key_releases.state = 1;
    }
  } else if (k) {
    std::optional<Key> logical;
    if (key) logical = key->event.key;
    if (keyboard.held_gate(k->key, logical, k->repeat)) return false;
    if (!pr_modifier(k->key) && !pr_caps(k->key)) key_releases.down(composing(driver), k->repeat, keyboard.focus);
  } else if (std::holds_alternative<pi::FocusLost>(input.v)) {
    key_releases.down_key = {};
    key_releases.state = 0;
    // A loss queued by the window's own focus change never passed the host entries.
    current_mods = {};
    shift_held = false;
  }
  // 2.
  if (k && !k->repeat && (k->pressed || pr_modifier(k->key))) keyboard.modality = 2;
  // 3. The raw-key handler first.
  const bool consumed = offer_physical(driver, input, tx);
  bool taken = consumed;
  // 4. Modifier keys as key events.
  for (const KeyEvent& e : modifier_keys.apply(input, consumed, false)) {
    el::Tx own = transaction(driver);
    taken |= route_modifier(driver, e, own);
    input::action::merge(tx, own);
  }
  // 5. The logical key.
  if (key && !consumed) {
    const bool press = !k || k->pressed;
    const bool repeat = k && k->repeat;
    if (press && pr_paste_command(key->event, text_keys) && accepts_paste()) {
      latched.paste = input::paste_route::current_target(*this);
      taken = true;
    } else if (press) {
      el::Tx own = transaction(driver);
      own.key_repeat = repeat;
      if (route_key(driver, key->event, repeat, own)) {
        taken = true;
      } else if (fallback) {
        using U = input::physical::Unhandled;
        if (const auto* cb = std::get_if<U::Callback>(&fallback->v)) {
          cb->call();
        } else if (!repeat) {
          if (std::holds_alternative<U::Close>(fallback->v)) {
            if (own.close_request == 255) own.close_request = 0;
          } else if (std::holds_alternative<U::Minimize>(fallback->v)) {
            own.minimize_request = pr_next_request_order();
          } else {
            host_mark = true;
          }
        }
      }
      input::action::merge(tx, own);
    } else {
      el::Tx own = transaction(driver);
      taken |= route_key_up(driver, key->event, own);
      input::action::merge(tx, own);
    }
  }
  // 6. The app hears each change of modifier state once; the state a focus loss clears to
  // is not news.
  if (driver.has_on_mods() && reported_mods != current_mods) {
    reported_mods = current_mods;
    if (!std::holds_alternative<pi::FocusLost>(input.v)) {
      el::Tx own = transaction(driver);
      if (driver.on_mods(current_mods)) input::action::merge(tx, own);
    }
  }
  return taken;
}

}  // namespace veda::runtime
