#pragma once
// The window's input-method bridge: what the system set as marked text and what the framework
// last told it about the focused field. The X11 input method reports no replacement ranges
// and no clauses, so those stay empty here and the composition always starts at 0.
#include <dudo_veru/ime.hpp>
#include <dudo_veru/records.hpp>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace veda::platform::ime_bridge {

// The focused field's text and selection as the input method sees them.
struct FieldText {
  dudo_veru::Wiped text;
  std::size_t start = 0;
  std::size_t selection_start = 0;
  std::size_t selection_end = 0;
};

struct ImeBridge {
  std::size_t start = 0;  // where the composition starts; replacement ranges shift by it
  std::optional<std::pair<std::size_t, std::size_t>> replacement;
  std::vector<dudo_veru::ime::Clause> clauses;
  std::optional<FieldText> synced;  // the last field text handed over; none: no field
  std::size_t syncs = 0;

  // Returns and clears the replacement range stored when marked text went over existing text.
  std::optional<std::pair<std::size_t, std::size_t>> take_ime_replacement() { return std::exchange(replacement, {}); }
  // The clause ranges of the preedit just reported.
  std::vector<dudo_veru::ime::Clause> take_ime_clauses() { return std::exchange(clauses, {}); }
  void sync(std::optional<FieldText> field) {
    synced = std::move(field);
    ++syncs;
  }
};

}  // namespace veda::platform::ime_bridge
