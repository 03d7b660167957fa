#pragma once
// Styled byte ranges over a text, inline chips, highlights and links.
#include <rivi_rodu/records.hpp>
#include <zevo_zovi/color.hpp>
#include <zevo_zovi/rc.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace rivi_rodu::layout::span {

// The brush number carried on shaped runs; bit 15 is the synthetic-bold flag.
using Ink = std::uint16_t;

using Rgba = std::array<float, 4>;

struct Span {
  TextRange range;
  std::optional<float> weight;
  std::optional<float> size;
  std::optional<Rgba> color;
  std::optional<Rgba> decoration;
  float decoration_width = 0;
  std::optional<Rgba> underline;
  bool mono = false;
  bool italic = false;
  bool operator==(const Span&) const = default;
};

// The measured content of a chip.
struct ChipContent {
  float width = 0;
  float gap = 0;
  std::optional<std::array<float, 3>> fixed_box;  // box_width, box_a, box_b
  bool operator==(const ChipContent&) const = default;
};

// The colour and value handed unchanged to a chip's leading icon.
struct LeadStyle {
  zevo_zovi::Color color;
  std::uint32_t value = 0;
  bool operator==(const LeadStyle&) const = default;
};

// An inline chip that replaces a byte range of the text.
struct PillChip {
  PillChip();
  PillChip(const PillChip&);  // the content is cloned into a new record
  PillChip& operator=(const PillChip&);
  ~PillChip();

  TextRange range;
  std::uint64_t lead = 0;  // icon handle, 0 none
  zevo_zovi::Rc<ChipContent> content;
  std::optional<zevo_zovi::Color> fill;
  LeadStyle lead_style;
  bool operator==(const PillChip&) const;
};

// A highlighted range, optionally ringed.
struct TextHighlight {
  struct Ring {
    Rgba color{};
    float width = 0;
    bool operator==(const Ring&) const = default;
  };
  std::optional<Ring> ring;
  Rgba fill{};
  TextRange range;
  float pad_x = 0;
  float radius = 0;
  float pad_y = 0;
  bool operator==(const TextHighlight&) const = default;
};

// A link of a text, with owned strings and a byte range.
struct Link {
  std::string id;
  std::optional<std::string> label;
  std::optional<std::string> help;
  std::string role;
  TextRange range;
  bool operator==(const Link&) const = default;
};

}  // namespace rivi_rodu::layout::span
