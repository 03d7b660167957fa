#pragma once
// The digest of the arrangement journal that the Activity pane shows: the last day's figures
// and the newest events as readable rows.
#include <velloran/journal/record.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloran_agent::activity {

struct ActivityRow {
  std::string title;
  std::string detail;
  std::string age;
  std::uint8_t tone = 0;  // 0 neutral, 1 good, 2 attention

  bool operator==(const ActivityRow&) const = default;
};

struct DoctorReport {
  std::vector<ActivityRow> rows;  // newest first, at most ROWS
  std::optional<std::string> last_saved;
  std::optional<std::pair<velloran::journal::HalvornKind, std::uint64_t>> top_halvorn;
  std::uint64_t events = 0;
  std::uint64_t skipped = 0;
  std::uint64_t starts = 0;
  std::uint64_t restores = 0;
  std::uint64_t failed_restores = 0;
  std::uint64_t recalled = 0;
  std::uint64_t wrong_placements = 0;
  std::uint64_t halvorn_count = 0;
  std::uint64_t open_halvorns = 0;

  static constexpr std::size_t ROWS = 16;
  static constexpr std::uint64_t WINDOW_MS = 86'400'000;

  // `lines` in file order; `now` in Unix milliseconds.
  static DoctorReport from_lines(std::span<const velloran::journal::JournalLine> lines, std::uint64_t now,
                                 std::uint64_t skipped);

  bool operator==(const DoctorReport&) const = default;
};

// "Leaked", "Constrained overlap", ...
std::string_view halvorn_name(velloran::journal::HalvornKind kind);
std::string_view halvorn_explanation(velloran::journal::HalvornKind kind);
std::string human_restore_reason(std::string_view reason);

}  // namespace velloran_agent::activity
