#include <veda/a11y/text/runs.hpp>

#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/core.hpp>
#include <dudo_veru/text_edit.hpp>

#include <algorithm>

namespace veda::a11y::text::runs {

void push_span_chunks(std::string_view text, std::size_t start, std::size_t end, Line& line, float position,
                      float width) {
  end = std::min(end, text.size());
  bool first = true;
  while (start < end) {
    std::size_t take = std::min(end - start, CHAR_BYTES);
    // Back off to a character start, unless that would leave nothing.
    std::size_t cut = take;
    while (cut > 0 && start + cut < end && (static_cast<unsigned char>(text[start + cut]) & 0xC0) == 0x80) --cut;
    if (cut > 0) take = cut;
    line.char_lens.push_back(static_cast<std::uint8_t>(take));
    line.positions.push_back(first ? position : position + width);
    line.widths.push_back(first ? width : 0.0f);
    first = false;
    start += take;
  }
}

std::optional<std::pair<std::size_t, std::size_t>> position(const std::vector<Line>& lines, std::size_t offset) {
  if (lines.empty()) return std::nullopt;
  std::size_t r = 0;
  while (r + 1 < lines.size() && lines[r].end <= offset) ++r;
  const Line& line = lines[r];
  std::size_t at = line.start;
  for (std::size_t k = 0; k < line.char_lens.size(); ++k) {
    at += line.char_lens[k];
    if (at > offset) return std::pair{r, k};
  }
  return std::pair{r, line.char_lens.size()};
}

std::optional<std::size_t> a11y_drawn_len(const runtime::RuntimeCore& core, std::size_t index) {
  const auto& n = core.tree.nodes.at(index);
  if (!n.input) return n.text ? std::optional(n.text->text.size()) : std::nullopt;
  if (!n.input->edit) return std::nullopt;
  const auto& edit = *n.input->edit;
  if (n.input->secure) return edit.masked_display().view().size();
  const std::size_t model = edit.text.view().size();
  if (!edit.composition) return model;
  // The preedit replaces the selected model range as the display draws it.
  const auto [lo, hi] = edit.range();
  const std::size_t replaced = hi > lo ? std::min(hi, model) - std::min(lo, model) : 0;
  return model - replaced + edit.composition->text.view().size();
}

}  // namespace veda::a11y::text::runs
