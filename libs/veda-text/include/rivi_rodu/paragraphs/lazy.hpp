#pragma once
// Estimated paragraphs: the per-style advance table that sizes plain ASCII lines without
// shaping them, and what a flow carries so that paint can shape them later.
#include <rivi_rodu/direction.hpp>
#include <rivi_rodu/layout/span.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <rivi_rodu/records.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rivi_rodu::paragraphs::lazy {

// One style at one scale: the advance of every printable ASCII byte.
struct AsciiLine {
  SharedLayout empty;  // the placeholder estimated paragraphs carry
  std::array<float, 95> advances{};  // bytes 0x20..0x7E
  float max_advance = 0;
  float line_height = 0;
  bool monospace = false;

  // The single-line rule: the sum of the advances, none when a byte is not printable ASCII
  // or, wrapping, the line does not fit by a margin.
  std::optional<float> line_width(std::string_view line, bool wrap, float max_width) const;
  // Height and width broken at every space; none for a byte outside printable ASCII.
  std::optional<std::pair<float, float>> narrowest(std::string_view text, float start_width) const;
};

// Every byte 0x21..0x7E followed by a space.
std::string ascii_sample();
// One cluster of the measured sample: its byte range and advance with spacing.
struct SampleCluster {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  float advance = 0;
};
// The table from the sample's layout: none unless it is one line of one run whose clusters
// each cover one printable byte of the sample, and every advance is finite.
std::optional<AsciiLine> ascii_from_sample(std::size_t lines, std::size_t runs,
                                           std::span<const SampleCluster> clusters, float line_height);

// What shaping a flow's estimates later needs.
struct Lazy {
  layout::span::LayoutStyle style;
  std::shared_ptr<const std::string> text;
  std::shared_ptr<const std::vector<layout::span::Span>> spans;  // layout-relevant
  std::shared_ptr<const AsciiLine> ascii;
  std::uint64_t cache_key = 0;
  std::uint64_t style_seed = 0;
  float scale = 1;
  bool spans_sorted = false;
  bool no_wrap = false;
  Flow base_flow;
  std::uint8_t direction_mode = 0;  // 0 or 1 that direction, 2 per line
};

// The paragraphs that replace the run at `index`: single lines around the band (at least
// 64 of them), the lines before and after gathered into runs.
std::vector<Paragraph> split_run(const Lazy& lazy, std::uint32_t wrap, float max_width,
                                 std::span<const Paragraph> paragraphs, std::size_t index, float band_top,
                                 float band_bottom);

}  // namespace rivi_rodu::paragraphs::lazy
