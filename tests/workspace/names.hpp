#pragma once
// Short names the workspace suites share.
#include <velloran/workspace/display_selector.hpp>
#include <velloran/workspace/id.hpp>

#include <string_view>

namespace workspace_tests {

inline velloran::workspace::WorkspaceId ws(std::string_view text) {
  return velloran::workspace::WorkspaceId::parse(text).value();
}
inline const velloran::workspace::DisplaySelector MAIN = velloran::workspace::DisplaySelector::main();
inline const velloran::workspace::DisplaySelector SECONDARY = velloran::workspace::DisplaySelector::secondary();

}  // namespace workspace_tests
