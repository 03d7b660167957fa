#pragma once
// The pending style for the next typed text.
#include <dudo_veru/model/mark.hpp>

#include <cstddef>
#include <vector>

namespace dudo_veru::typing {

// Applies only while the selection is still the one at which it was set.
struct Typing {
  std::vector<model::Mark> marks;
  std::size_t anchor = 0;
  std::size_t caret = 0;
  bool operator==(const Typing&) const = default;
};

}  // namespace dudo_veru::typing
