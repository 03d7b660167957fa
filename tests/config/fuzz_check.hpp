#pragma once
// Any text gives a Config or a message, and what parses holds the validated invariants.
#include <velloran/config/config.hpp>

#include "support/fuzz_check.hpp"

#include <algorithm>
#include <string_view>

namespace config_fuzz {

inline test_support::FuzzResult check(std::string_view text) {
  using test_support::fuzz_broken;
  auto result = velloran::config::Config::parse(text);
  if (!result) {
    if (result.error().empty()) return fuzz_broken("refused without a message");
    return false;
  }
  const velloran::config::Config& c = *result;
  auto order = c.workspace_order;
  std::sort(order.begin(), order.end());
  if (std::adjacent_find(order.begin(), order.end()) != order.end()) return fuzz_broken("duplicate in workspace_order");
  for (const auto& rule : c.rules) {
    const auto& m = rule.matcher;
    if (!m.bundle_id && !m.title && !m.title_contains) return fuzz_broken("a rule that matches nothing");
    if (m.title_contains && m.title_contains->empty()) return fuzz_broken("an empty title_contains");
  }
  for (auto v : {c.spacing.inner, c.spacing.top, c.spacing.bottom, c.spacing.left, c.spacing.right,
                 c.spacing.single_window_max_width, c.spacing.single_window_max_height}) {
    if (v < 0) return fuzz_broken("a negative gap or size");
  }
  if (c.shortcuts.modifier.shift) return fuzz_broken("shift in the shortcut modifier");
  if (c.ordered_workspaces().size() != 36u) return fuzz_broken("not 36 ordered workspaces");
  return true;
}

}  // namespace config_fuzz
