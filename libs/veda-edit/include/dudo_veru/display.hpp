#pragma once
// What a field shows of its model: the display text with a composition spliced in or the
// mask of a concealed secret, the pills as chips, and the style runs of the marks.
#include <dudo_veru/records.hpp>
#include <rivi_rodu/block.hpp>
#include <rivi_rodu/layout/span.hpp>
#include <zevo_zovi/color.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace dudo_veru::display {

// The displayed text (wiped: it may be a secret or its mask) and the composition's range.
struct Display {
  Wiped text;
  std::optional<std::pair<std::size_t, std::size_t>> composition;
};

// A pill's chip in display positions; the label is borrowed from the mark.
struct DisplayPill {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string_view label;
  bool operator==(const DisplayPill&) const = default;
};

// A struck-through display range, with its colour when it has one.
struct Strike {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::optional<zevo_zovi::Color> color;
  bool operator==(const Strike&) const = default;
};

// The layout input of a rich field.
struct RichDisplay {
  std::vector<rivi_rodu::layout::span::Span> spans;
  std::vector<Strike> strikes;
  std::vector<rivi_rodu::layout::span::Link> links;
  std::vector<rivi_rodu::block::Block> blocks;
};

// The bullet a concealed secret shows per character.
inline constexpr std::string_view BULLET = "\xe2\x80\xa2";

}  // namespace dudo_veru::display
