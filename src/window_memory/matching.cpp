#include <velloran/window_memory/matching.hpp>

#include "unicode.hpp"

#include <array>
#include <iterator>
#include <tuple>

namespace velloran::window_memory {

namespace {

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

// Words that say nothing about which window a title belongs to; sorted for the search.
constexpr std::array<std::string_view, 18> GENERIC_WORDS = {
    "blank", "default", "document", "draft",       "file",     "folder",   "home",     "new",     "note",
    "notes", "page",    "preferences", "settings", "start",    "tab",      "untitled", "welcome", "window",
};
static_assert(std::is_sorted(GENERIC_WORDS.begin(), GENERIC_WORDS.end()));

// Frames this close in every field are the same place.
constexpr std::int64_t SAME_PLACE = 8;

constexpr std::uint32_t WHOLE = 2000;
constexpr std::uint32_t MIN_DICE = 550;
constexpr std::uint32_t SHARED_SEGMENT_BASE = 500;
constexpr std::uint32_t SHARED_SEGMENT_BONUS = 499;
constexpr std::uint32_t EQUAL = 1000;

bool is_always_separator(char32_t c) { return c == U'|' || c == U'\u00B7' || c == U'\u2013' || c == U'\u2014'; }

std::int64_t abs_diff(std::int32_t a, std::int32_t b) {
  std::int64_t d = std::int64_t{a} - b;
  return d < 0 ? -d : d;
}

std::uint64_t frame_distance(const geometry::Rect& a, const geometry::Rect& b) {
  return static_cast<std::uint64_t>(abs_diff(a.x, b.x)) + static_cast<std::uint64_t>(abs_diff(a.y, b.y)) +
         static_cast<std::uint64_t>(abs_diff(a.width, b.width)) +
         static_cast<std::uint64_t>(abs_diff(a.height, b.height));
}

bool same_size(const geometry::Rect& a, const geometry::Rect& b) {
  return abs_diff(a.width, b.width) <= SAME_PLACE && abs_diff(a.height, b.height) <= SAME_PLACE;
}

bool same_place(const geometry::Rect& a, const geometry::Rect& b) {
  return abs_diff(a.x, b.x) <= SAME_PLACE && abs_diff(a.y, b.y) <= SAME_PLACE && same_size(a, b);
}

std::optional<std::string> title_key(const std::optional<std::string>& title) {
  if (!title) return std::nullopt;
  std::string_view trimmed = unicode::trim(*title);
  if (trimmed.empty()) return std::nullopt;
  return unicode::to_lower(trimmed);
}

std::optional<std::string> document_key(const std::optional<std::string>& document) {
  if (!document) return std::nullopt;
  return normalize_bounded(*document, MAX_DOCUMENT_CHARS);
}

void append_segment(Segments& out, std::string_view segment) {
  std::string_view trimmed = unicode::trim(segment);
  if (!trimmed.empty()) out.emplace_back(trimmed);
}

// A hyphen-minus separates only with white space directly on both sides.
bool is_separator(const std::vector<unicode::Char>& chars, std::size_t i) {
  char32_t c = chars[i].code;
  if (is_always_separator(c)) return true;
  if (c != U'-' || i == 0 || i + 1 == chars.size()) return false;
  return unicode::is_white_space(chars[i - 1].code) && unicode::is_white_space(chars[i + 1].code);
}

// The state of one matching run: both sides' keys and what is claimed so far.
struct Run {
  std::span<const RememberedWindow> remembered;
  std::span<const detail::CandidateFacts> candidates;
  std::vector<bool> candidate_claimed;
  std::vector<bool> remembered_claimed;
  Pairs result;

  bool open(std::size_t c, std::size_t r) const { return !candidate_claimed[c] && !remembered_claimed[r]; }
  bool any_open_candidate() const {
    return std::find(candidate_claimed.begin(), candidate_claimed.end(), false) != candidate_claimed.end();
  }
  bool any_open_remembered() const {
    return std::find(remembered_claimed.begin(), remembered_claimed.end(), false) != remembered_claimed.end();
  }
  std::uint64_t distance(std::size_t c, std::size_t r) const {
    return frame_distance(remembered[r].frame, candidates[c].frame);
  }

  // One greedy pass over every open pair that `score` gives a score.
  template <class Score>
  void pass(Score score) {
    std::vector<ScoredPair> pairs;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      for (std::size_t r = 0; r < remembered.size(); ++r) {
        if (!open(c, r)) continue;
        if (std::optional<std::uint32_t> s = score(c, r)) pairs.push_back({*s, distance(c, r), c, r});
      }
    }
    claim_best_pairs(std::move(pairs), candidate_claimed, remembered_claimed, result);
  }
};

// Pairs whose keys are both present and equal byte for byte.
template <class Key>
void pass_equal_keys(Run& run, Key key) {
  std::vector<std::optional<std::string>> remembered_keys, candidate_keys;
  for (const auto& r : run.remembered) remembered_keys.push_back(key(r));
  for (const auto& c : run.candidates) candidate_keys.push_back(key(c));
  run.pass([&](std::size_t c, std::size_t r) -> std::optional<std::uint32_t> {
    if (candidate_keys[c] && remembered_keys[r] && *candidate_keys[c] == *remembered_keys[r]) return 1;
    return std::nullopt;
  });
}

// Step 3.
void pass_same_document(Run& run) {
  pass_equal_keys(run, [](const auto& w) { return document_key(w.document); });
}

// Step 4.
void pass_same_title(Run& run) {
  pass_equal_keys(run, [](const auto& w) { return title_key(w.title); });
}

// Step 5.
void pass_similar_title(Run& run) {
  if (!run.any_open_candidate() || !run.any_open_remembered()) return;
  std::vector<std::optional<Segments>> candidate_segments, remembered_segments;
  std::vector<std::size_t> positions;  // candidate position of each open entry
  for (std::size_t c = 0; c < run.candidates.size(); ++c) {
    if (run.candidate_claimed[c]) continue;
    const auto& title = run.candidates[c].title;
    candidate_segments.push_back(title ? clean_title_segments(*title) : std::nullopt);
    positions.push_back(c);
  }
  for (std::size_t r = 0; r < run.remembered.size(); ++r) {
    const auto& title = run.remembered[r].title;
    bool usable = !run.remembered_claimed[r] && title;
    remembered_segments.push_back(usable ? clean_title_segments(*title) : std::nullopt);
  }
  strip_common_chrome_segments(candidate_segments, remembered_segments);
  std::vector<std::optional<std::size_t>> entry_of(run.candidates.size());
  for (std::size_t k = 0; k < positions.size(); ++k) entry_of[positions[k]] = k;
  run.pass([&](std::size_t c, std::size_t r) -> std::optional<std::uint32_t> {
    const auto& a = candidate_segments[*entry_of[c]];
    const auto& b = remembered_segments[r];
    if (!a || !b) return std::nullopt;
    auto [accepted, score] = fuzzy_segments_score(*a, *b);
    return accepted ? std::optional<std::uint32_t>(score) : std::nullopt;
  });
}

// Step 6.
void pass_same_place(Run& run) {
  run.pass([&](std::size_t c, std::size_t r) -> std::optional<std::uint32_t> {
    if (same_place(run.remembered[r].frame, run.candidates[c].frame)) return 1;
    return std::nullopt;
  });
}

// Step 7.
void pass_same_size(Run& run) {
  run.pass([&](std::size_t c, std::size_t r) -> std::optional<std::uint32_t> {
    if (same_size(run.remembered[r].frame, run.candidates[c].frame)) return 1;
    return std::nullopt;
  });
}

// Step 8: what is left pairs up in order.
void pass_rest(Run& run) {
  std::size_t r = 0;
  for (std::size_t c = 0; c < run.candidates.size(); ++c) {
    if (run.candidate_claimed[c]) continue;
    while (r < run.remembered.size() && run.remembered_claimed[r]) ++r;
    if (r == run.remembered.size()) return;
    run.candidate_claimed[c] = true;
    run.remembered_claimed[r] = true;
    run.result.emplace_back(c, r);
  }
}

}  // namespace

std::optional<Segments> clean_title_segments(std::string_view title) {
  std::string stripped = strip_unread_counters(title);
  if (stripped.empty()) return std::nullopt;
  auto chars = unicode::decode(stripped);
  std::string_view text = stripped;
  Segments out;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (!is_separator(chars, i)) continue;
    append_segment(out, text.substr(begin, chars[i].begin - begin));
    begin = chars[i].end;
  }
  append_segment(out, text.substr(begin));
  if (out.empty()) return std::nullopt;
  return out;
}

Words tokenize_str(std::string_view text) {
  Words out;
  std::size_t begin = 0, count = 0;
  auto flush = [&](std::size_t end) {
    if (count >= 2) out.emplace(text.substr(begin, end - begin));
    count = 0;
  };
  for (const auto& c : unicode::decode(text)) {
    if (unicode::is_letter_or_digit(c.code)) {
      if (count == 0) begin = c.begin;
      ++count;
    } else {
      flush(c.begin);
    }
  }
  flush(text.size());
  return out;
}

Words tokenize_segments(const Segments& segments) {
  Words out;
  for (const auto& s : segments) out.merge(tokenize_str(s));
  return out;
}

bool is_non_generic_token(std::string_view word) {
  if (std::binary_search(GENERIC_WORDS.begin(), GENERIC_WORDS.end(), word)) return false;
  return !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool has_non_generic_token(const Words& words) {
  return std::any_of(words.begin(), words.end(), [](const std::string& w) { return is_non_generic_token(w); });
}

std::pair<bool, std::uint32_t> fuzzy_segments_score(const Segments& a, const Segments& b) {
  if (a.empty() || b.empty()) return {false, 0};
  Words ta = tokenize_segments(a);
  Words tb = tokenize_segments(b);
  if (ta.empty() || tb.empty()) return {false, EQUAL};
  if (a == b) return {has_non_generic_token(ta), EQUAL};
  Words shared;
  std::set_intersection(ta.begin(), ta.end(), tb.begin(), tb.end(), std::inserter(shared, shared.end()));
  if (!has_non_generic_token(shared)) return {false, EQUAL};
  auto h = static_cast<std::uint32_t>(shared.size() * WHOLE / (ta.size() + tb.size()));
  std::uint32_t score = h >= MIN_DICE ? h : 0;
  if (a.size() > 1 && b.size() > 1) {
    const std::string* segment = a.front() == b.front() ? &a.front() : a.back() == b.back() ? &a.back() : nullptr;
    if (segment && has_non_generic_token(tokenize_str(*segment))) {
      score = std::max(score, SHARED_SEGMENT_BASE + std::min(h / 2, SHARED_SEGMENT_BONUS));
    }
  }
  return {score >= SHARED_SEGMENT_BASE, score};
}

void strip_common_chrome_segments(std::vector<std::optional<Segments>>& a, std::vector<std::optional<Segments>>& b) {
  std::vector<Segments*> eligible;
  for (auto* list : {&a, &b}) {
    for (auto& entry : *list) {
      if (entry && entry->size() >= 2) eligible.push_back(&*entry);
    }
  }
  if (eligible.size() < 3) return;
  auto all_share = [&](auto segment_of) {
    return std::all_of(eligible.begin(), eligible.end(),
                       [&](const Segments* s) { return segment_of(*s) == segment_of(*eligible.front()); });
  };
  while (true) {
    if (std::any_of(eligible.begin(), eligible.end(), [](const Segments* s) { return s->size() < 2; })) return;
    if (all_share([](const Segments& s) -> const std::string& { return s.back(); })) {
      for (auto* s : eligible) s->pop_back();
    } else if (all_share([](const Segments& s) -> const std::string& { return s.front(); })) {
      for (auto* s : eligible) s->erase(s->begin());
    } else {
      return;
    }
  }
}

void claim_best_pairs(std::vector<ScoredPair> pairs, std::vector<bool>& candidate_claimed,
                      std::vector<bool>& remembered_claimed, std::vector<std::pair<std::size_t, std::size_t>>& result) {
  std::stable_sort(pairs.begin(), pairs.end(), [](const ScoredPair& x, const ScoredPair& y) {
    return std::tuple(y.score, x.distance, x.candidate, x.remembered) <
           std::tuple(x.score, y.distance, y.candidate, y.remembered);
  });
  for (const auto& p : pairs) {
    if (candidate_claimed[p.candidate] || remembered_claimed[p.remembered]) continue;
    candidate_claimed[p.candidate] = true;
    remembered_claimed[p.remembered] = true;
    result.emplace_back(p.candidate, p.remembered);
  }
}

namespace detail {

std::vector<std::pair<std::size_t, std::size_t>> assign_in_order(std::span<const RememberedWindow> remembered,
                                                                 std::span<const CandidateFacts> candidates) {
  Run run{remembered, candidates, std::vector<bool>(candidates.size(), false),
          std::vector<bool>(remembered.size(), false), {}};
  pass_same_document(run);
  pass_same_title(run);
  pass_similar_title(run);
  pass_same_place(run);
  pass_same_size(run);
  pass_rest(run);
  std::sort(run.result.begin(), run.result.end());
  return std::move(run.result);
}

}  // namespace detail

}  // namespace velloran::window_memory
