#pragma once
// The pause rule: the word just typed is not flagged until typing stops for a second or
// the caret moves.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zovu_rozur::pause {

enum class Phase : std::uint8_t { Pending = 0, Settled = 1 };

// One per window runtime; absent until the first observation.
struct Watch {
  Phase phase = Phase::Settled;
  std::size_t hold_at = 0;
  double deadline = 0;
  std::optional<double> wake;
  std::string key;
  std::uint64_t text_hash = 0;
  std::size_t anchor = 0;
  std::size_t caret = 0;
};

// Before a field's misspellings are drawn: whether to hold back the range at the position.
// Never for a secure field: its text must not reach the hash.
std::pair<bool, std::size_t> observe(std::optional<Watch>& watch, std::string_view key, std::string_view text,
                                     std::size_t anchor, std::size_t caret, double now);
// Once a frame: the wake-up asked for (once), and whether a repaint is due.
std::pair<std::optional<double>, bool> tick(std::optional<Watch>& watch, double now);

}  // namespace zovu_rozur::pause
