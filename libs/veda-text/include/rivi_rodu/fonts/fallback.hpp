#pragma once
// Runs of a text routed to the math or the emoji families.
#include <rivi_rodu/records.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace rivi_rodu::fonts::fallback {

struct Route {
  TextRange range;
  std::uint8_t kind = 0;  // 0 math, 1 emoji
};

// The routed runs of a text in order. No routes are made yet: none.
std::vector<Route> routes(std::string_view text);

}  // namespace rivi_rodu::fonts::fallback
