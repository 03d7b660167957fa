#pragma once
// Word-by-word reveal of text that streams in.
#include <cstdint>
#include <optional>
#include <string_view>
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

// Handed back by a commit that gave out word times, so later reveals queue behind them.
struct RevealEffect {
  double wake = 0;
  bool operator==(const RevealEffect&) const = default;
};

enum class CommitMode : std::uint8_t { Continue = 0, StartShown = 1, StartEmpty = 2, ShowAll = 3 };

struct CommitEvent {
  CommitMode mode = CommitMode::Continue;
  bool even_pacing = false;  // every new word starts at once
  float duration = 0;
  std::optional<double> reveal_wake;  // the runtime's shared queue end, when the caller gives it
  double time = 0;
  std::string_view text;  // UTF-8; the start offset must lie on a character boundary
};

struct TickEvent {
  double time = 0;
};

struct ShiftEvent {
  double delta = 0;
};

using RevealEvent = std::variant<CommitEvent, TickEvent, ShiftEvent>;

// Starts idle with nothing seen.
struct RevealPhase : std::variant<Idle, Active> {
  using std::variant<Idle, Active>::variant;
  using std::variant<Idle, Active>::operator=;

  std::vector<RevealEffect> step(const RevealEvent& event);
};

// Whether the code point starts white space for word breaking.
bool is_space(char32_t c);

}  // namespace veda::runtime::motion::reveal_phase
