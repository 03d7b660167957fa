#include <veda/host/input/host_events.hpp>

#include <veda/el/input.hpp>
#include <veda/host/platform/ime.hpp>
#include <veda/host/platform/ime_bridge.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/host/window/keys.hpp>
#include <dudo_veru/text_edit.hpp>

#include <platform/ui/keys.hpp>

#include <utility>

namespace veda::input::host_events {
namespace {

using ::platform::ui::Code;

bool he_paste_command(const runtime::RuntimeCore& core, const dudo_veru::keys::KeyEvent& e) {
  const auto c = e.edit_command(core.text_keys);
  return c && *c == U'v';
}

// Releases are mapped only when someone may hear them.
bool he_release_heard(const runtime::RuntimeCore& core) {
  return core.tree.summary.key_up != 0 || !core.frame.actions.items().empty() || core.commit.rebuild;
}

const dudo_veru::TextEdit* he_focused_model(runtime::RuntimeCore& core, runtime::driver::AppDriver& driver) {
  const el::input::InputSpec* spec = core.focused_input();
  if (!spec) return nullptr;
  if (spec->on_edit)
    if (const dudo_veru::TextEdit* live = (*spec->on_edit)(driver.states())) return live;
  return spec->edit.get();
}

}  // namespace

bool keyboard(runtime::RuntimeCore& core, runtime::driver::AppDriver& driver, const ::platform::ui::KeyEvent& event,
              std::uint32_t modifiers, std::optional<runtime::input::physical::Unhandled> fallback) {
  // 1.
  std::optional<dudo_veru::keys::KeyEvent> key;
  if (event.pressed || he_release_heard(core)) key = window::keys::map_key_event(event, modifiers);
  // 2. A known physical key: the raw observation first.
  if (event.code != Code::Unidentified) {
    namespace pi = ::veda::input::physical_input;
    const PhysicalInput observed{pi::Key{static_cast<pi::PhysicalKey>(event.code), window::keys::map_mods(modifiers),
                                         event.pressed, event.repeat}};
    return core.physical_then(driver, observed, std::move(key), window::keys::key_base(event), std::move(fallback));
  }
  // 3.
  if (!key) return false;
  key_event(core, driver, std::move(*key), event.pressed, event.repeat);
  return true;
}

void key_event(runtime::RuntimeCore& core, runtime::driver::AppDriver& driver, dudo_veru::keys::KeyEvent key,
               bool pressed, bool repeat) {
  if (!pressed) {
    core.key_up(driver, std::move(key));
  } else if (he_paste_command(core, key) && core.accepts_paste()) {
    core.latched.paste = runtime::input::action::PasteTarget{core.paste_target()};
  } else if (repeat) {
    core.frame.actions.push(runtime::input::action::Action{runtime::input::action::Key{std::move(key), true, false}});
  } else {
    core.queue_key(std::move(key), false);
  }
}

void ime(runtime::RuntimeCore& core, std::uint8_t& allowance, platform::ime_bridge::ImeBridge& bridge,
         const ::platform::ui::ImeEvent& event) {
  using Kind = ::platform::ui::ImeEvent::Kind;
  using dudo_veru::ime::Ime;
  // 1.
  if ((event.kind == Kind::Enabled || event.kind == Kind::Disabled) && allowance != 2) allowance = 0;
  // 2. Marked text set over existing text selects what it replaces first.
  (void)bridge;
  if (const auto range = platform::ime_bridge::take_ime_replacement()) {
    const std::size_t start = platform::ime::macos::start();
    core.frame.actions.push(runtime::input::action::Action{
        runtime::input::action::Ime{Ime{Ime::Select{{range->first + start, range->second + start}}}}});
  }
  // 3.
  Ime out;
  switch (event.kind) {
    case Kind::Enabled: out.v = Ime::Enabled{}; break;
    case Kind::Disabled: out.v = Ime::Disabled{}; break;
    case Kind::Commit: out.v = Ime::Commit{dudo_veru::Wiped(event.text.view())}; break;
    case Kind::Preedit:
      out.v = Ime::Preedit{dudo_veru::Wiped(event.text.view()), event.cursor,
                           platform::ime_bridge::take_ime_clauses(event.text.view())};
      break;
  }
  core.frame.actions.push(runtime::input::action::Action{runtime::input::action::Ime{std::move(out)}});
}

void sync_ime(::platform::ui::WindowIme& window, runtime::RuntimeCore& core, runtime::driver::AppDriver& driver,
              ImeSync& sync, platform::ime_bridge::ImeBridge& bridge, bool wanted,
              std::optional<std::array<float, 4>> caret) {
  using ::platform::ui::OptionAsAlt;
  // 1.
  const bool reset = std::exchange(core.ime_reset_requested, false);
  // 2.
  const float scale = core.scale;
  if (caret)
    for (float& v : *caret) v *= scale;
  // 3. A password field never composes, and nothing learns where its caret is.
  const el::input::InputSpec* field = core.focused_input();
  const bool allowed = caret && !(field && field->secure) && wanted;
  // 4.
  const bool was_allowed = sync.state != 2;
  if (allowed != was_allowed || reset) {
    sync.state = allowed ? 0 : 2;
    if (reset) window.discard_marked_text();
    if (allowed != was_allowed) {
      window.set_allowed(false);
      if (allowed) window.set_allowed(true);
    }
  }
  // 5.
  if (allowed && (sync.state == 0 || *caret != sync.area || scale != sync.scale)) {
    window.set_cursor_area(*caret);
    sync.area = *caret;
    sync.scale = scale;
    sync.state = 1;
  }
  // 6.
  const OptionAsAlt option = allowed && core.option_as_alt ? OptionAsAlt::Both : OptionAsAlt::None;
  if (option != sync.option) {
    window.set_option_as_alt(option);
    sync.option = option;
  }
  // 7.
  std::optional<platform::ime_bridge::FieldText> text;
  if (allowed)
    if (const dudo_veru::TextEdit* model = he_focused_model(core, driver))
      if (auto t = model->ime_text())
        text = platform::ime_bridge::FieldText{std::move(t->text), t->start, t->selection_start, t->selection_end};
  platform::ime::macos::sync(window, text);
  bridge.sync(std::move(text));
}

void refresh_focus_preferences(runtime::RuntimeCore& core, const FocusPreferences& preferences,
                               std::uint8_t scroll_bar_override) {
  if (preferences.reduce_motion != core.reduced_motion) {
    core.reduced_motion = preferences.reduce_motion;
    core.commit.rebuild = true;
  }
  // Tab traversal reads it when a key comes; nothing shown changes with it.
  core.full_keyboard_access = preferences.full_keyboard_access;
  if (preferences.increase_contrast != core.host.increase_contrast) {
    core.host.increase_contrast = preferences.increase_contrast;
    core.commit.rebuild = true;
  }
  auto bars = preferences.scroll_bars;
  if (scroll_bar_override != 255) bars[2] = scroll_bar_override;
  if (bars != core.host.scroll_bar_style) {
    core.host.scroll_bar_style = bars;
    core.commit.rebuild = true;
  }
}

namespace {

bool he_inside(const runtime::RuntimeCore& core) {
  const auto at = core.pointer.pointer;
  return at && (*at)[0] >= 0 && (*at)[1] >= 0 && (*at)[0] < core.host.width && (*at)[1] < core.host.height;
}

}  // namespace

void magnify(runtime::RuntimeCore& core, std::uint8_t phase, float delta) {
  using ::veda::input::canvas_input::GesturePhase;
  if (!he_inside(core)) return;
  const auto at = *core.pointer.pointer;
  core.magnify_event({delta, at[0], at[1], static_cast<GesturePhase>(phase > 2 ? 1 : phase), false});
}

void wheel(runtime::RuntimeCore& core, const WheelDelta& delta, std::uint8_t phase, std::uint32_t modifiers,
           float window_scale) {
  using ::veda::input::canvas_input::GesturePhase;
  // 1.
  const float unit = delta.pixels ? 1.0f / (window_scale > 0 ? window_scale : 1.0f) : 40.0f;
  const float dx = delta.dx * unit, dy = delta.dy * unit;
  const auto at = core.pointer.pointer;
  const bool inside = he_inside(core);
  const auto gesture_phase = static_cast<GesturePhase>(phase > 2 ? 1 : phase);
  // 3. Outside the window only the gesture's edges count.
  if (!inside) {
    auto& lock = core.scroll.wheel_lock;
    if (gesture_phase == GesturePhase::Ended) {
      lock.ended_from = lock.state;
      lock.state = 3;
      lock.stamp = core.now_clock();
    } else if (gesture_phase == GesturePhase::Began) {
      core.wheel_began();
    }
    return;
  }
  // 2.
  const float zoom = core.host.content_zoom > 0.0001f ? core.host.content_zoom : 0.0001f;
  ::veda::input::canvas_input::WheelEvent e;
  e.dx = dx / zoom;
  e.dy = dy / zoom;
  e.x = (*at)[0];
  e.y = (*at)[1];
  e.phase = gesture_phase;
  e.mods = window::keys::map_mods(modifiers);
  e.precise = delta.pixels;
  e.notch = !delta.pixels;
  // A control-wheel over something that magnifies is a pinch.
  if (e.mods.ctrl && core.pinch_wheel(e.x, e.y, e.dy)) return;
  core.wheel_event(e);
}

}  // namespace veda::input::host_events
