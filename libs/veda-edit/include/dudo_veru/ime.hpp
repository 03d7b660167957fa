#pragma once
// The open input-method composition of an editable text.
#include <dudo_veru/records.hpp>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace dudo_veru::ime {

struct Clause {
  std::pair<std::size_t, std::size_t> range;  // within the preedit text
  bool target = false;                        // the clause being converted
  std::pair<std::size_t, std::size_t> get_range() const { return range; }
  bool operator==(const Clause&) const = default;
};

struct Composition {
  Wiped text;  // the preedit text
  std::optional<std::pair<std::size_t, std::size_t>> cursor;
  std::vector<Clause> clauses;
  bool operator==(const Composition&) const = default;
};

}  // namespace dudo_veru::ime
