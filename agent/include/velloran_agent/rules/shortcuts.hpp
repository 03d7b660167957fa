#pragma once
// The [shortcuts] bindings table, compared by chord rather than by spelling.
#include <velloran/shortcuts.hpp>

#include <tomledit/document.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velloran_agent::rules::shortcuts {

// The standard table held there; an inline table becomes one, anything else an empty one.
tomledit::Table& table_at(tomledit::Item& item);
std::optional<std::string> find_chord(const tomledit::TableLike& table, const velloran::shortcuts::Chord& chord);
// The comments the removed key left without a place.
std::optional<std::string> remove_chord(tomledit::Table& table, const velloran::shortcuts::Chord& chord);
// Keys whose value parses as a command (or "none") that passes the test.
std::vector<std::string> bound_keys(
    const tomledit::TableLike& table,
    const std::function<bool(const std::optional<velloran::shortcuts::Command>&)>& test);

}  // namespace velloran_agent::rules::shortcuts
