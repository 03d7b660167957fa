#pragma once
// Reading a configuration text in a test: a failure is reported and the defaults stand in.
#include <velloran/config/config.hpp>
#include <velloran/workspace/id.hpp>

#include <gtest/gtest.h>

#include <string_view>

namespace config_tests {

inline velloran::config::Config parse(std::string_view text) {
  auto parsed = velloran::config::Config::parse(text);
  if (!parsed) ADD_FAILURE() << parsed.error();
  return parsed.value_or(velloran::config::Config{});
}
inline velloran::workspace::WorkspaceId ws(std::string_view text) {
  return velloran::workspace::WorkspaceId::parse(text).value();
}

}  // namespace config_tests
