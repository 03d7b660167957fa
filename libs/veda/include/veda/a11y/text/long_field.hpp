#pragma once
// Long text fields: the whole text is the record's value with the selection on the record,
// and a line box under it carries only the lines drawn now (the visible band and the
// caret's line) for the platform's long-text support to answer line and point questions.
// Secure fields never are long.
#include <axtree/records.hpp>
#include <veda/a11y/text/runs.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::runtime {
class RuntimeCore;
}

namespace veda::a11y::text::long_field {

// More bytes than this make a field long.
inline constexpr std::size_t LONG_BYTES = 65536;
// Lines a box carries at most.
inline constexpr std::size_t MAX_LINES = 512;
inline constexpr std::string_view BOX_CLASS = "\x1Fveda-lines";
inline constexpr std::string_view LINE_CLASS = "\x1Fveda-line";

bool a11y_uses_long_field(const runtime::RuntimeCore& core, std::size_t index);

// Where the box is shown: the offset added to its lines and the window band, in points,
// whose lines are wanted.
struct View {
  float offset_x = 0;
  float offset_y = 0;
  float band_top = 0;
  float band_bottom = 0;
};

// An open composition in displayed offsets: it starts at `start` (also where the model
// range it replaces starts), replaces model bytes up to `replaced_end`, shows `length`
// bytes, and its caret sits `caret` bytes in.
struct Composition {
  std::size_t start = 0;
  std::size_t replaced_end = 0;
  std::size_t length = 0;
  std::size_t caret = 0;
};

// The run with the composition folded out: the replaced model bytes as characters over the
// composition's drawn extent, or a zero-length caret character.
runs::Line fold_line_preedit(std::string_view model, const runs::Line& line, const Composition& c);

// The line box first, then its lines.
std::vector<std::pair<axtree::NodeId, axtree::Node>> a11y_build_lines_box(const runtime::RuntimeCore& core,
                                                                          std::size_t index, const View& view);

// Equal prints mean equal boxes.
std::uint64_t a11y_lines_box_print(const runtime::RuntimeCore& core, std::size_t index, const View& view);

// The identity the platform side keys its cached marks by: a hash of the displayed text,
// never an address and never 0 for a text with a layout; 0 without one.
std::uint64_t text_identity(const runtime::RuntimeCore& core, std::size_t index);

}  // namespace veda::a11y::text::long_field
