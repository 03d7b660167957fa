#pragma once
// Presses in text inputs: a window point to a position of the input's model, and the char,
// word and line units of single, double and triple clicks there.
#include <veda/runtime/selection/phase.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace dudo_veru {
class TextEdit;
}
namespace rivi_rodu::paragraphs {
class TextFlow;
}
namespace veda::runtime {
class RuntimeCore;
}

namespace veda::runtime::selection::click {

struct Hit {
  std::size_t index = 0;   // model index
  std::size_t second = 0;  // the other side of a split caret, else the index again
  std::uint8_t affinity = 0;  // 1 upstream
};

// The window point in the input's text coordinates (points, from the text origin).
std::optional<std::array<float, 2>> input_text_point(const RuntimeCore& core, std::size_t node, float x, float y);
// The model position under a point of the input's text.
Hit hit(const dudo_veru::TextEdit& edit, const rivi_rodu::paragraphs::TextFlow& flow, bool single_line, float x,
        float y, float scale);
// The unit around a hit: pills are atomic, secure text and single-line lines are whole.
std::pair<std::size_t, std::size_t> unit_at(const dudo_veru::TextEdit& edit, std::size_t hit,
                                            selectable::phase::SelectUnit unit);

}  // namespace veda::runtime::selection::click
