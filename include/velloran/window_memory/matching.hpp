#pragma once
// Which relaunched window takes which remembered placement: by document, exact title,
// similar title, place, size, and finally plain order.
#include <velloran/geometry.hpp>
#include <velloran/model.hpp>
#include <velloran/window_memory/memory.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloran::window_memory {

// A live window offered for a remembered placement.
template <class Id = model::PhysicalWindowId>
struct WindowCandidate {
  Id id;
  geometry::Rect frame;
  std::optional<std::string> document;  // "AXDocument"
  std::optional<std::string> title;     // "AXTitle"
};

using Segments = std::vector<std::string>;
using Words = std::set<std::string>;

// A possible match inside a pass; the best sort first.
struct ScoredPair {
  std::uint32_t score = 0;
  std::uint64_t distance = 0;
  std::size_t candidate = 0;   // position in the candidate list
  std::size_t remembered = 0;  // index into the remembered list

  bool operator==(const ScoredPair&) const = default;
};

// A title cut at its separators, counters and case gone; none when nothing is left.
std::optional<Segments> clean_title_segments(std::string_view title);
// The runs of at least two letters or digits.
Words tokenize_str(std::string_view text);
Words tokenize_segments(const Segments& segments);
// Says something about which window a title belongs to: no generic word, not a number.
bool is_non_generic_token(std::string_view word);
bool has_non_generic_token(const Words& words);
// (accepted, score in thousandths).
std::pair<bool, std::uint32_t> fuzzy_segments_score(const Segments& a, const Segments& b);
// Removes the first or last segment that three or more titles share, while they share one.
void strip_common_chrome_segments(std::vector<std::optional<Segments>>& a, std::vector<std::optional<Segments>>& b);
// Claims the best pairs greedily, appending (candidate, remembered index) for each.
void claim_best_pairs(std::vector<ScoredPair> pairs, std::vector<bool>& candidate_claimed,
                      std::vector<bool>& remembered_claimed,
                      std::vector<std::pair<std::size_t, std::size_t>>& result);

namespace detail {

// What the passes read of a candidate.
struct CandidateFacts {
  geometry::Rect frame;
  std::optional<std::string> document;
  std::optional<std::string> title;
};

// `assign` over candidates already in identifier order: (position, remembered index)
// pairs in position order.
std::vector<std::pair<std::size_t, std::size_t>> assign_in_order(std::span<const RememberedWindow> remembered,
                                                                 std::span<const CandidateFacts> candidates);

}  // namespace detail

// (window, remembered index) pairs in window order; as many as the shorter list holds.
template <class Id>
std::vector<std::pair<Id, std::size_t>> assign(std::span<const RememberedWindow> remembered,
                                               const std::vector<WindowCandidate<Id>>& candidates) {
  std::vector<const WindowCandidate<Id>*> sorted;
  sorted.reserve(candidates.size());
  for (const auto& c : candidates) sorted.push_back(&c);
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->id < b->id; });
  std::vector<detail::CandidateFacts> facts;
  facts.reserve(sorted.size());
  for (const auto* c : sorted) facts.push_back({c->frame, c->document, c->title});
  std::vector<std::pair<Id, std::size_t>> out;
  for (auto [position, index] : detail::assign_in_order(remembered, facts)) {
    out.emplace_back(sorted[position]->id, index);
  }
  return out;
}

}  // namespace velloran::window_memory
