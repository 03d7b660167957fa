#pragma once
// zovu_rozur is spell checking over the platform spell checker: misspelled ranges, guesses
// and languages, a per-thread result cache and the pause that keeps the word being typed
// from being flagged. It sits on platform. This header holds the records its modules share.
#include <cstddef>

namespace zovu_rozur {

// A misspelled byte range of a text, end exclusive.
struct Range {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Range&) const = default;
};

}  // namespace zovu_rozur
