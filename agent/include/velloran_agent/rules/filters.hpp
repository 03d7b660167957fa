#pragma once
// Title filters of window rules and the key order of a rule entry.
#include <tomledit/document.hpp>

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace velloran_agent::rules::filters {

// Both absent, or equal after Unicode lower-casing.
bool same_filter(const std::optional<std::string>& a, const std::optional<std::string>& b);
// A copy without a document position, so it prints behind the table it follows.
tomledit::Table unpositioned(const tomledit::Table& table);
// bundle_id, title, title_contains, action, workspace, then the rest as they stand.
std::strong_ordering key_order(std::string_view a, std::string_view b);

}  // namespace velloran_agent::rules::filters
