#pragma once
// What a window's input layer last told the input-method bridge about its focused field. The
// bridge's own slots (the published text, clauses, the replacement range) are per thread, in
// <veda/host/platform/ime.hpp>.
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
  std::optional<FieldText> synced;  // the last field text handed over; none: no field
  std::size_t syncs = 0;

  void sync(std::optional<FieldText> field) {
    synced = std::move(field);
    ++syncs;
  }
};

}  // namespace veda::platform::ime_bridge
