#pragma once
// Any text either fails or parses to a link whose canonical form parses back to itself.
#include <velloran/deep_link.hpp>

#include "support/fuzz_check.hpp"

#include <string>
#include <string_view>

namespace deep_link_fuzz {

inline test_support::FuzzResult check(std::string_view text) {
  using velloran::deep_link::parse_url;
  bool parsed = false;
  for (auto link : {parse_url(text), velloran::deep_link::parse_input(text)}) {
    if (!link) continue;
    parsed = true;
    const std::string canonical = link->canonical_url();
    auto again = parse_url(canonical);
    if (!again) return test_support::fuzz_broken("the canonical form does not parse: " + canonical);
    if (again->canonical_url() != canonical) return test_support::fuzz_broken("the canonical form moved: " + canonical);
  }
  return parsed;
}

}  // namespace deep_link_fuzz
