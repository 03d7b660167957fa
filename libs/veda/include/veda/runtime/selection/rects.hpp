#pragma once
// Highlight rectangles of a selection over a laid-out text, in device pixels. Selections
// running over several texts of one line merge into one band.
#include <veda/render/instance.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace rivi_rodu::paragraphs {
class TextFlow;
}

namespace veda::runtime::selection::selectable {

// What every highlight of one text shares: where its origin sits and how it is drawn.
struct HighlightFrame {
  std::array<float, 2> origin{};  // device pixels
  std::array<float, 4> fill{};    // premultiplied
  std::array<float, 4> clip = render::instance::UNBOUNDED;
  std::array<float, 4> fade{};  // fade widths, packed against the clip
  float zoom = 1;
  float scale = 1;
};

// A selectable text's range: merged with the rectangles pushed before it on the same line.
void push_selection(std::vector<render::instance::Instance>& instances, const rivi_rodu::paragraphs::TextFlow& flow,
                    std::uint64_t start, std::uint64_t end, const HighlightFrame& frame);
// A text input's range: one rectangle per box.
void push_field_selection(std::vector<render::instance::Instance>& instances,
                          const rivi_rodu::paragraphs::TextFlow& flow, std::uint64_t start, std::uint64_t end,
                          const HighlightFrame& frame);

}  // namespace veda::runtime::selection::selectable
