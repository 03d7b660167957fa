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

// What applying an event asks of the model: commit a text, or select a range.
struct Effect {
  struct Commit {
    Wiped text;
  };
  struct Select {
    std::size_t start = 0;
    std::size_t end = 0;
  };
  std::variant<Commit, Select> v;
};

// At most one effect per step.
using Effects = std::vector<Effect>;

// What a step does: apply an event, finish (commit the preedit) or cancel the composition.
enum class Action : std::uint8_t { Apply = 0, Finish = 1, Cancel = 2 };

// Applies an action to the model's composition, which is all it changes.
Effects step(std::optional<Composition>& composition, Action action, const Ime* event);

}  // namespace dudo_veru::ime
