#include <platform/x11_input.hpp>

#include "hotkeys.hpp"
#include "input_connection.hpp"
#include "input_state.hpp"
#include "layouts.hpp"
#include "taps.hpp"

namespace platform::x11 {
std::optional<InputServices> open_input_services(const char* display_name) {
  auto connection = InputConnection::open(display_name);
  if (!connection) return std::nullopt;
  auto keyboard = Keyboard::on(connection);
  if (!keyboard->current()) return std::nullopt;
  InputServices s;
  s.hotkeys = hot_keys(connection, keyboard);
  s.taps = event_taps(connection, keyboard);
  s.layouts = layout_sources(keyboard);
  s.input = input_state(connection, keyboard);
  s.layout_changes = [keyboard] { return keyboard->changes(); };
  if (!connection->xi_opcode()) {
    s.notes.emplace_back("X11: the server has no XInput 2; no key-press tap, trackpad swipes or idle times");
  } else if (!connection->has_gestures()) {
    s.notes.emplace_back("X11: the server offers no XInput 2.4 gesture events; trackpad swipes are off");
  }
  return s;
}

std::unique_ptr<cg::EventTaps> open_event_taps(const char* display_name) {
  auto connection = InputConnection::open(display_name);
  if (!connection) return nullptr;
  auto keyboard = Keyboard::on(connection);
  if (!keyboard->current()) return nullptr;
  return event_taps(connection, std::move(keyboard));
}

std::unique_ptr<tis::InputSources> open_input_sources(const char* display_name) {
  auto connection = InputConnection::open(display_name);
  if (!connection) return nullptr;
  auto keyboard = Keyboard::on(std::move(connection));
  if (!keyboard->current()) return nullptr;
  return layout_sources(std::move(keyboard));
}

std::unique_ptr<tis::InputSources> keymap_input_sources(const std::string& layouts, const std::string& variants,
                                                        std::size_t group) {
  auto keymap = keymap_from_names(layouts, variants);
  if (!keymap) return nullptr;
  return layout_sources(
      Keyboard::fixed(std::move(keymap), group_names(layouts, variants), static_cast<xkb_layout_index_t>(group)));
}

}  // namespace platform::x11
