#pragma once
// The answer to a click on the Dock icon: which window comes forward.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace veda::platform::reopen {

// What a window host reports about its window.
struct Candidate {
  std::optional<std::uint64_t> hidden;  // its hide number when the app hid it
  bool open = false;
  bool visible = false;
  bool minimized = false;
  bool keeps_loop = false;
  bool operator==(const Candidate&) const = default;
};

// The window to bring forward; none when one is showing already, or none fits.
std::optional<std::size_t> target(std::span<const Candidate> candidates);

}  // namespace veda::platform::reopen
