#pragma once
// The open input-method composition of an editable text.
#include <dudo_veru/records.hpp>

#include <cstddef>
#include <optional>
#include <cstdint>
#include <utility>
#include <variant>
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

// An input-method event. Its texts are wiped when dropped.
struct Ime {
  struct Preedit {
    Wiped text;
    std::optional<std::pair<std::size_t, std::size_t>> cursor;  // byte range within the text
    std::vector<Clause> clauses;
    bool operator==(const Preedit&) const = default;
  };
  struct Commit {
    Wiped text;
    bool operator==(const Commit&) const = default;
  };
  // The pending replacement range of the model text, selected before the event it comes with.
  struct Select {
    std::pair<std::size_t, std::size_t> range;
    bool operator==(const Select&) const = default;
  };
  struct Enabled {
    bool operator==(const Enabled&) const = default;
  };
  struct Disabled {
    bool operator==(const Disabled&) const = default;
  };

  std::variant<Preedit, Commit, Select, Enabled, Disabled> v;
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  bool operator==(const Ime&) const = default;
};

}  // namespace dudo_veru::ime
