#pragma once
// The process-wide chosen text language and its epoch, which grows on every change so text
// systems notice with one atomic load.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rivi_rodu::fonts::language {

std::atomic<std::uint64_t>& epoch();
// A copy of the chosen language, read under its lock.
std::optional<std::string> chosen();
// Sets the chosen language and bumps the epoch.
void choose(std::optional<std::string> language);
// The language of a text given the current one. The current language decides for now.
std::optional<std::string> of_text(std::string_view text, const std::optional<std::string>& current);

}  // namespace rivi_rodu::fonts::language
