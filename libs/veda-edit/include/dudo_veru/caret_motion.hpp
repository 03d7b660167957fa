#pragma once
// Word runs of a line and visual (on-screen) caret steps over laid-out text.
#include <rivi_rodu/direction.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rivi_rodu::paragraphs {
class TextFlow;
}

namespace dudo_veru::caret_motion {

// 0 word, 1 punctuation, 2 space.
enum class Run : std::uint8_t { Word = 0, Punctuation = 1, Space = 2 };

struct RunRange {
  std::size_t start = 0;
  std::size_t end = 0;
  Run kind = Run::Word;
  bool operator==(const RunRange&) const = default;
};

// The word, punctuation and space runs of one line; neighbouring punctuation or spaces merge.
std::vector<RunRange> runs(std::string_view line);

// The answer of a visual step: a new displayed index with its affinity, the paragraph's visual
// edge with its direction, or declined (left-to-right text, concealed text, nothing laid out).
struct VisualStep {
  enum class Kind : std::uint8_t { Target = 0, Edge = 1, Declined = 2 };
  Kind kind = Kind::Declined;
  std::size_t index = 0;
  bool upstream = false;
  rivi_rodu::direction::Direction direction;
};

// One step right (forward) or left, by cluster or by word, from displayed index b.
VisualStep visual_in(const rivi_rodu::paragraphs::TextFlow& flow, std::size_t b, bool upstream, bool forward,
                     bool word, bool concealed);

}  // namespace dudo_veru::caret_motion
