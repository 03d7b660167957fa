#pragma once
// Word-by-word reveal of text that streams in.
#include <cstdint>
#include <variant>
#include <vector>

namespace veda::runtime::motion::reveal_phase {

struct Word {
  std::uint32_t offset = 0;  // byte offset of the word's start
  double start = 0;
  bool operator==(const Word&) const = default;
};

struct Idle {
  std::uint64_t processed = 0;  // bytes of the text seen so far
  bool operator==(const Idle&) const = default;
};

struct Active {
  std::vector<Word> words;
  std::uint64_t processed = 0;
  float duration = 0;  // seconds each word takes to appear
  bool operator==(const Active&) const = default;
};

using RevealPhase = std::variant<Idle, Active>;

// Handed back by a commit that gave out word times, so later reveals queue behind them.
struct RevealEffect {
  double wake = 0;
  bool operator==(const RevealEffect&) const = default;
};

}  // namespace veda::runtime::motion::reveal_phase
