#pragma once
// Window key events become the framework's key events: three pure mappings shared by the
// window host's key path and the runtime's keyboard routing.
#include <dudo_veru/keys.hpp>
#include <platform/ui/keys.hpp>

#include <cstdint>
#include <optional>

namespace veda::window::keys {

// Command sets both cmd and logo.
dudo_veru::keys::Mods map_mods(std::uint32_t bits);
// The key's character with no modifier held: a space for the space bar, the one character of
// a character key; none for anything else.
std::optional<char32_t> key_base(const ::platform::ui::KeyEvent& event);
// None when the key means nothing to the framework (a bare modifier, a lone dead key, a
// control chord on an unidentified key that types nothing).
std::optional<dudo_veru::keys::KeyEvent> map_key_event(const ::platform::ui::KeyEvent& event, std::uint32_t bits);

}  // namespace veda::window::keys
