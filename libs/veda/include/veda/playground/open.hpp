#pragma once
// Finding stories by name.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::playground::open {

// The scene a registration entry names: by whole name or leaf, then the same without ASCII
// case, then by slug. None (reported on standard error) when nothing matches.
std::optional<std::size_t> resolve_scene(std::span<const std::string> names, std::string_view wanted);
// Lower-cased letters and digits with single hyphens between the runs.
std::string slug(std::string_view name);
// The first pass that finds a name: whole name or leaf, without ASCII case, slug.
std::optional<std::size_t> find_name(std::span<const std::string> names, std::string_view wanted);
// Full Unicode lower-casing.
std::string lower(std::string_view text);
// The text without Unicode white space at either end.
std::string_view trim_blank(std::string_view text);
bool iequal_ascii(std::string_view a, std::string_view b);

}  // namespace veda::playground::open

namespace veda::playground::live {

using KeyHints = std::vector<std::pair<char32_t, std::string>>;
// The replay key first: an own r trigger moved to the front, else (r, "Replay") put there.
KeyHints order_triggers(KeyHints hints);

}  // namespace veda::playground::live
