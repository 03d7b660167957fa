#pragma once
// Hover enter and leave delays, per element.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace veda::runtime::input::hover_delay {

struct Delayed {
  std::int64_t phase = -1;  // -1 out, 0 pending in, 1 in, 2 pending out
  double deadline = 0;      // runtime clock seconds; used while pending
  bool operator==(const Delayed&) const = default;
};

// (key path, state), least recently changed first; a key occurs at most once.
struct HoverDelays {
  std::vector<std::pair<std::string, Delayed>> entries;
  bool operator==(const HoverDelays&) const = default;
};

}  // namespace veda::runtime::input::hover_delay
