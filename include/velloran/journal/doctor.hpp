#pragma once
// The diagnosis of a recent stretch of the journal: halvorns by kind, recalls, wrong
// placements, restores, starts and stops, and the arrangement as last journalled.
#include <velloran/journal/record.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloran::journal::doctor {

struct KindSummary {
  std::uint64_t count = 0;       // begins
  std::uint64_t total_ms = 0;    // durations of the ends that closed an open halvorn
  std::uint64_t longest_ms = 0;  // longest of those and of the still-open times
  std::uint64_t open = 0;        // still open when the fold ends
  std::map<std::string, std::uint64_t> bundles;  // begins per bundle id

  bool operator==(const KindSummary&) const = default;
};

// Built once from the records and only read afterwards. It holds positions into the
// record list it was built from, never pointers, and owns every key it keeps.
struct Summary {
  std::vector<std::size_t> lines;     // records with t >= since, in input order
  std::vector<std::size_t> starts;    // the "start" records among lines
  std::vector<std::size_t> restores;  // the "restore" records among lines
  std::vector<std::uint64_t> marked_wrong_at;
  std::optional<Arrangement> arrangement;  // last snapshot with every later diff applied
  std::uint64_t stops = 0;
  std::uint64_t failed_restores = 0;
  std::map<std::string, std::uint64_t> recalls;
  std::map<std::string, std::uint64_t> unclaimed;
  std::map<PlacementSource, std::map<std::string, std::uint64_t>> wrong;
  std::map<HalvornKind, KindSummary> kinds;

  static Summary build(std::span<const JournalLine> records, std::uint64_t since_ms, std::uint64_t now_ms);

  // The kind with the most begins (the earlier kind on a tie), or none.
  std::optional<std::pair<HalvornKind, std::uint64_t>> top_halvorn() const;
  std::uint64_t halvorn_count() const;
  std::uint64_t open_halvorns() const;
  std::uint64_t wrong_placements() const;
  std::uint64_t recalled() const;
};

// Applies one diff; ignored while there is no arrangement yet.
void apply_diff(std::optional<Arrangement>& arrangement, const event::Diff& diff);

// "12s", "3m", "2h 5m", "1d 4h".
std::string human_duration(std::uint64_t ms);
// "just now" under 2 s, else "{duration} ago".
std::string human_age(std::uint64_t now_ms, std::uint64_t then_ms);
// The part after the last ".", or the whole id when that part is empty.
std::string_view short_bundle_name(std::string_view bundle_id);

}  // namespace velloran::journal::doctor
