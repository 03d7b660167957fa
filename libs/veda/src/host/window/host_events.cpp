// A window's native events: each reaches the runtime in points, and is followed by the shell.
#include <veda/a11y/macos.hpp>
#include <veda/host/input/host_events.hpp>
#include <veda/host/native_menu/routing.hpp>
#include <veda/host/platform/ime.hpp>
#include <veda/host/platform/macos/surface.hpp>
#include <veda/el/platform/preferences.hpp>
#include <veda/host/window/chrome/chrome.hpp>
#include <veda/host/window/chrome/platform_sync.hpp>
#include <veda/el/input/physical_input.hpp>
#include <veda/el/input.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/input/action.hpp>
#include <veda/runtime/paint/content.hpp>
#include <veda/host/window/host/host.hpp>
#include <veda/host/window/keys.hpp>
#include <zevo_zovi/marks.hpp>

#include "host_cursor.hpp"
#include "host_input.hpp"

#include <platform/ui/chrome.hpp>
#include <platform/user_defaults.hpp>

#include <algorithm>
#include <cctype>
#include <utility>

namespace veda::window::host {

namespace {
// No preferences: the title bar's double click zooms.
struct NoDefaults final : ::platform::defaults::UserDefaults {
  std::optional<bool> boolean(std::string_view) override { return std::nullopt; }
};
}  // namespace

void Host::window_event(event_loop::Loop& loop, const event_loop::WindowId&, const event_loop::WindowEvent& event) {
  using K = event_loop::WindowEvent::Kind;
  if (event.kind != K::RedrawRequested) {
    meter_->saw_event();
    timer_mark_ = false;
    app_mark_ = false;
  }
  switch (event.kind) {
    case K::CloseRequested: close(loop); break;
    case K::RedrawRequested: paint(loop); return;
    case K::Resized:
      // A window resized to nothing shows nothing: it rests at once.
      if (event.width == 0 || event.height == 0) {
        land_frame(loop);
        rest_step(state::rest::RestNow{});
      }
      if (win_ && win_->resize_surface(gpu_.get(), event.width, event.height)) {
        const double scale = win_->window->scale_factor();
        app_->rt_mut().set_viewport(static_cast<float>(win_->config.width / scale),
                                    static_cast<float>(win_->config.height / scale), static_cast<float>(scale));
        win_->request_redraw(clock_now());
      }
      break;
    case K::FlagsChanged:
      if (win_ && win_->fn_key) win_->fn_key->flags_changed(event.key_code, event.modifiers, true);
      break;
    case K::ScaleFactorChanged:
      if (win_) platform::macos::surface::sync_contents_scale(*win_->window, static_cast<float>(event.scale));
      if (win_ && win_->shadow) win_->shadow->arm();
      break;
    case K::Focused:
      focus_event(event.flag);
      break;
    case K::Moved:
      sync_origin(loop);
      break;
    case K::Occluded:
      if (event.flag) land_frame(loop);
      set_cover(event.flag);
      break;
    case K::PointerMoved:
    case K::PointerLeft:
    case K::MouseButton:
    case K::Wheel:
      // A replaying script owns the pointer.
      if (!script_) pointer_event(event);
      break;
    case K::Key:
      key_event(event);
      break;
    case K::ModifiersChanged:
      modifiers_event(event.modifiers);
      break;
    case K::Ime:
      if (event.ime) ime_event(*event.ime);
      break;
    case K::HoveredFile:
    case K::DroppedFile:
    case K::HoveredFileCancelled:
    case K::DragUpdated:
    case K::DragExited:
    case K::DragPerformed:
      file_event(event);
      break;
    default: break;
  }
  shell(loop);
}

// ---- pointer input ----

void Host::pointer_event(const event_loop::WindowEvent& event) {
  using K = event_loop::WindowEvent::Kind;
  if (!win_) return;
  auto& core = app_->rt_mut();
  const double scale = win_->window->scale_factor() > 0 ? win_->window->scale_factor() : 1;
  const float x = static_cast<float>(event.position[0] / scale), y = static_cast<float>(event.position[1] / scale);
  switch (event.kind) {
    case K::PointerMoved:
      pointer_ = {x, y};
      app_->with_driver([&](runtime::RuntimeCore& c, runtime::driver::AppDriver& d) { c.move_pointer(x, y, true, &d); });
      // The platform's drag takes the pointer over; the cursor is ours again once it started.
      if (begin_drag_out()) apply_cursor(false);
      break;
    case K::PointerLeft:
      pointer_.reset();
      core.pointer_leave();
      break;
    case K::MouseButton: {
      pointer_ = {x, y};
      using B = ::veda::input::canvas_input::PointerButton;
      B button;
      switch (event.button) {
        case event_loop::WindowEvent::Button::Primary: button.kind = B::Kind::Primary; break;
        case event_loop::WindowEvent::Button::Secondary: button.kind = B::Kind::Secondary; break;
        case event_loop::WindowEvent::Button::Middle: button.kind = B::Kind::Middle; break;
        case event_loop::WindowEvent::Button::Back: button.kind = B::Kind::Back; break;
        case event_loop::WindowEvent::Button::Forward: button.kind = B::Kind::Forward; break;
        case event_loop::WindowEvent::Button::Other:
          button.kind = B::Kind::Other;
          button.other = event.other_button;
          break;
      }
      if (!event.flag) {
        core.button_up(button, x, y);
        break;
      }
      if (button.kind != B::Kind::Primary) {
        core.button_down(button, x, y);
        break;
      }
      core.titlebar.band = chrome::native_titlebar_band(win_->window->chrome());
      core.button_down(button, x, y);
      titlebar_action(std::exchange(core.titlebar.result, std::uint8_t{2}));
      break;
    }
    case K::Wheel: {
      // Line deltas become points in the key glue; the wheel routing then picks the gesture's
      // owner: a wheel handler, or the scroller under it.
      input::host_events::wheel(core, {static_cast<float>(event.delta[0]), static_cast<float>(event.delta[1]), event.flag},
                                event.phase, input_->modifiers, static_cast<float>(scale));
      break;
    }
    default: return;
  }
  win_->request_redraw(clock_now());
}

// A press on a window-drag area or a double press on the title bar, as the runtime saw it.
void Host::titlebar_action(std::uint8_t action) {
  if (action == 0) {
    (void)win_->window->begin_move();
  } else if (action == 1) {
    ::platform::defaults::UserDefaults* defaults = platform::appearance_services().defaults;
    NoDefaults none;
    chrome::titlebar_double_click(win_->window->chrome(), defaults ? *defaults : none);
  }
}

// ---- keys and the input method ----

void Host::fn_key() {
  if (!win_ || !win_->fn_key) return;
  bool handled = false;
  for (const bool pressed : win_->fn_key->drain()) {
    namespace pi = ::veda::input::physical_input;
    const pi::Key key{static_cast<pi::PhysicalKey>(::platform::ui::Code::Fn), keys::map_mods(input_->modifiers), pressed,
                      false};
    app_->with_driver([&](runtime::RuntimeCore& core, runtime::driver::AppDriver& d) {
      handled = core.physical_then(d, ::veda::input::PhysicalInput{key}, std::nullopt, std::nullopt, std::nullopt) ||
                handled;
    });
  }
  if (handled) win_->request_redraw(clock_now());
}

void Host::modifiers_event(std::uint32_t bits) {
  auto& in = *input_;
  bool handled = false;
  app_->with_driver([&](runtime::RuntimeCore& core, runtime::driver::AppDriver& d) {
    in.modifiers = bits;
    namespace pi = ::veda::input::physical_input;
    handled = core.physical_observation(d, ::veda::input::PhysicalInput{pi::Modifiers{keys::map_mods(bits)}});
  });
  if (handled && win_) win_->request_redraw(clock_now());
}

namespace {

namespace sm = native_menu::standard_macos;

// The content view's side of a standard command: its key presses go through the window's
// own key handling, as typed keys do.
class HostCommandView final : public sm::CommandView {
 public:
  explicit HostCommandView(Host& host) : host_(host) {}
  // A composition in the window's view ends before a command's key press.
  bool has_marked_text() const override {
    const auto* ime = host_.window_ime();
    return ime && ime->has_marked_text();
  }
  void discard_marked_text() override {
    if (auto* ime = host_.window_ime()) ime->discard_marked_text();
  }
  // The view's own marked text goes with the discarded composition.
  void unmark_text() override {}
  void key_down(const sm::NativeKeyEvent& e) override { host_.command_key(as_window_event(e, true)); }
  void key_up(const sm::NativeKeyEvent& e) override { host_.command_key(as_window_event(e, false)); }

 private:
  static event_loop::WindowEvent as_window_event(const sm::NativeKeyEvent& e, bool pressed) {
    using ::platform::ui::LogicalKey;
    std::uint32_t mods = 0;
    if (e.modifier_flags & native_menu::default_macos::SHIFT) mods |= ::platform::ui::MOD_SHIFT;
    if (e.modifier_flags & native_menu::default_macos::CONTROL) mods |= ::platform::ui::MOD_CONTROL;
    if (e.modifier_flags & native_menu::default_macos::OPTION) mods |= ::platform::ui::MOD_OPTION;
    if (e.modifier_flags & native_menu::default_macos::COMMAND) mods |= ::platform::ui::MOD_COMMAND;
    std::string lower = e.characters_ignoring_modifiers;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ::platform::ui::KeyEvent key;
    key.logical = LogicalKey::character(e.characters);
    key.without_modifiers = LogicalKey::character(lower);
    key.text_all_mods = base::SecretString(e.characters);
    if (lower.size() == 1 && lower[0] >= 'a' && lower[0] <= 'z') {
      std::string name = "Key";
      name += static_cast<char>(lower[0] - 'a' + 'A');
      key.code = ::platform::ui::code_named(name).value_or(::platform::ui::Code::Unidentified);
    }
    key.pressed = pressed;
    key.repeat = e.repeat;
    event_loop::WindowEvent out;
    out.kind = event_loop::WindowEvent::Kind::Key;
    out.key = std::move(key);
    out.modifiers = mods;
    return out;
  }
  Host& host_;
};

}  // namespace

void Host::hook_commands() {
  if (!win_) return;
  if (!command_view_) command_view_ = std::make_shared<HostCommandView>(*this);
  (void)sm::hook_view_class(*win_->window, command_view_, [this] {
    sm::WindowFacts facts;
    if (!win_) return facts;
    facts.exists = true;
    facts.number = static_cast<std::int64_t>(win_->window->window_number());
    // A standard button the window shows can be used; without native chrome, the window's own.
    const auto* chrome = win_->window->chrome();
    const auto shown = [&](std::uint8_t which) {
      if (!chrome) return true;
      const auto b = chrome->button(which);
      return b && !b->hidden;
    };
    facts.close_enabled = shown(0);
    facts.miniaturize_enabled = shown(1);
    return facts;
  });
}

// A backend that reports no modifier changes of their own still carries the state with each
// key: a change is observed first, so the key's routing sees it.
void Host::key_event(const event_loop::WindowEvent& event) {
  if (!win_ || !event.key) return;
  if (event.modifiers != input_->modifiers) modifiers_event(event.modifiers);
  if (event.key->pressed) {
    zevo_zovi::marks::input_arrived(1);
    // Text the input method committed straight into this press arrives as its commit.
    if (auto commit = platform::ime::macos::take_direct_commit_event(*win_->window)) {
      ime_event(*commit);
      return;
    }
  }
  // A standard menu command whose key press comes back unhandled runs its own action.
  std::optional<runtime::input::physical::Unhandled> fallback;
  if (event.key->pressed)
    if (const auto mapped = keys::map_key_event(*event.key, input_->modifiers))
      fallback = native_menu::standard_macos::take_unhandled(*mapped);
  // A Linux desktop has no menu bar to carry the close command: Ctrl+W closes the window when
  // nothing in it takes the key, as in its toolkits.
  if (!fallback && event.key->pressed && app_->rt().text_keys == dudo_veru::keys::Bindings::Linux &&
      event.key->code == ::platform::ui::Code::KeyW &&
      (input_->modifiers & (::platform::ui::MOD_SHIFT | ::platform::ui::MOD_CONTROL | ::platform::ui::MOD_OPTION |
                            ::platform::ui::MOD_COMMAND)) == ::platform::ui::MOD_CONTROL)
    fallback = runtime::input::physical::Unhandled{runtime::input::physical::Unhandled::Close{}};
  bool handled = false;
  app_->with_driver([&](runtime::RuntimeCore& core, runtime::driver::AppDriver& d) {
    handled = input::host_events::keyboard(core, d, *event.key, input_->modifiers, std::move(fallback));
  });
  // The paste key leaves its read for the clipboard client.
  if (app_->rt().latched.paste) flush_clipboard();
  if (handled) win_->request_redraw(clock_now());
}

void Host::ime_event(const ::platform::ui::ImeEvent& event) {
  auto& in = *input_;
  input::host_events::ime(app_->rt_mut(), in.ime_allowance, in.ime_bridge, event);
  if (win_) win_->request_redraw(clock_now());
}

void Host::focus_event(bool focused) {
  app_->with_driver([&](runtime::RuntimeCore& core, runtime::driver::AppDriver& d) { core.window_focus(d, focused); });
  if (focused) app_->claim_menus();
  // Menu items that defer to the focused view find this window's view while it is the key window.
  if (command_view_) {
    if (focused) native_menu::standard_macos::set_key_view(command_view_, false);
    else native_menu::standard_macos::clear_key_view(command_view_.get());
  }
  if (a11y_) a11y_->focus(focused);
  if (show_ == ShowState::Closed || !win_) return;
  auto& in = *input_;
  auto* ime = win_->window->ime();
  if (focused) {
    if (app_->rt().stale()) {
      in.ime_when_fresh = true;
    } else if (ime) {
      sync_ime(*ime, true);
    }
  } else {
    in.secure.set(false);
    in.ime_when_fresh = false;
    if (ime && in.ime_sync.state != 2) {
      platform::ime::cancel(*win_->window);
      ime->set_allowed(false);
    }
    in.ime_sync.state = 2;
    in.ime_allowance = 0;
  }
  if (app_->rt().stale()) win_->request_redraw(clock_now());
}

void Host::sync_ime(::platform::ui::WindowIme& ime, bool wanted) {
  auto& in = *input_;
  app_->with_driver([&](runtime::RuntimeCore& core, runtime::driver::AppDriver& d) {
    const auto& rect = core.paint.content.ime;
    std::optional<std::array<float, 4>> caret;
    if (rect.present) caret = rect.rect;
    input::host_events::sync_ime(ime, core, d, in.ime_sync, in.ime_bridge, wanted, caret);
  });
}

void Host::sync_platform() {
  if (win_) input_->ime_when_fresh = false;
  chrome::platform_sync::sync_platform_core(win_.get(), app_->rt_mut(), input_->secure,
                                            cursor_->os ? &*cursor_->os : nullptr, input_->clipboard,
                                            [this](::platform::ui::WindowIme& ime, bool focused) { sync_ime(ime, focused); });
}

::platform::ui::WindowIme* Host::window_ime() const { return win_ ? win_->window->ime() : nullptr; }

void Host::apply_cursor(bool focused) {
  if (cursor_->os) chrome::platform_sync::apply_cursor_core(app_->rt(), *cursor_->os, focused);
}

void Host::flush_clipboard() { input_->clipboard.flush_core(app_->rt_mut()); }

}  // namespace veda::window::host
