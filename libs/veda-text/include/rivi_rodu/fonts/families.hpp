#pragma once
// The family lists an app chooses per UI thread, and how text systems follow them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace rivi_rodu::fonts::families {

// The thread's chosen pair (proportional list, monospace list) with a generation that
// grows on every change.
struct Chosen {
  std::uint64_t generation = 0;
  std::optional<std::pair<std::string, std::string>> pair;
};

// The calling thread's record (CHOSEN).
Chosen& chosen();

// Stores the pair unless it is already stored; a change bumps the generation.
void choose_families(std::string_view proportional, std::string_view monospace);

// The lists family stacks are built from: copies of the two texts.
std::pair<std::string, std::string> slots(std::string_view proportional, std::string_view monospace);

}  // namespace rivi_rodu::fonts::families
