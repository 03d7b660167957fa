#pragma once
// The key names and modifier members of window-script steps.
#include <dudo_veru/keys.hpp>

#include <base/json_fwd.hpp>

#include <optional>
#include <string_view>

namespace veda::tooling::key_names {

// "shift", "ctrl", "alt", "cmd" (command and logo) and "logo" (logo alone), when true.
dudo_veru::keys::Mods script_mods(const nlohmann::json& step);
// The base character of a physical key step: "base" when one character, else the name's one
// character lowered when neither shift nor alt is held.
std::optional<char32_t> script_key_base(const nlohmann::json& step, std::string_view name,
                                        const dudo_veru::keys::Mods& mods);
// A named key from the key table, else a one-character name as text.
std::optional<dudo_veru::keys::Key> key_named(std::string_view name);

}  // namespace veda::tooling::key_names
