#pragma once
// Any request line gives a command or a message.
#include <velloran/control.hpp>

#include "support/fuzz_check.hpp"

#include <string_view>

namespace control_fuzz {

inline test_support::FuzzResult check(std::string_view line) {
  auto command = velloran::control::parse_line(line);
  if (command) return true;
  if (command.error().empty()) return test_support::fuzz_broken("refused without a message");
  return false;
}

}  // namespace control_fuzz
