#pragma once
// Styled byte ranges over a text, inline chips, highlights and links.
#include <rivi_rodu/records.hpp>
#include <zevo_zovi/color.hpp>
#include <zevo_zovi/rc.hpp>
#include <zevo_zovi/tok.hpp>

#include <array>
#include <memory>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rizo_zozod::pixels {
struct Pixels;
}
namespace rivi_rodu::layout::hash {
class KeyHasher;
}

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

  // A non-empty span that changes layout, not only colour.
  bool layout_relevant() const {
    return range.start < range.end && (weight || size || decoration || underline || mono || italic);
  }
  // Mixes the fields that shape and break the text into a key.
  void hash_layout(hash::KeyHasher& h) const;
  bool operator==(const Span&) const = default;
};

// How the optical size axis follows the text: from the size (Auto, 0), not at all (None, 1),
// or a fixed value (Fixed, 2).
struct OpticalSize {
  enum class Kind : std::uint8_t { Auto = 0, None = 1, Fixed = 2 };
  Kind kind = Kind::Auto;
  float value = 0;  // for Fixed
  static OpticalSize fixed(float v) { return {Kind::Fixed, v}; }
  std::uint8_t tag() const { return static_cast<std::uint8_t>(kind); }
  bool operator==(const OpticalSize&) const = default;
};

// The base style of a layout. The texts are static or outlive the style.
struct LayoutStyle {
  zevo_zovi::tok::Family family;
  OpticalSize optical_size;
  std::string_view variations;  // CSS font-variation settings
  std::string_view features;    // CSS font-feature settings
  float size = 13;
  float weight = 400;
  float line_height = 0;  // 0 or less: 1.25 × size
  float letter_spacing = 0;
  bool italic = false;

  // The line height in layout units.
  float resolved_line_height() const { return line_height > 0 ? line_height : 1.25f * size; }
  bool operator==(const LayoutStyle&) const = default;
};

// The measured content of a chip.
struct ChipContent {
  float width = 0;
  float gap = 0;
  std::optional<std::array<float, 3>> fixed_box;  // box_width, box_a, box_b
  bool operator==(const ChipContent&) const = default;
};

// A picture a chip shows as its content: corners rounded by `radius` points, and grown by
// `padding` points on every side when `padded`.
struct ChipImage {
  std::shared_ptr<const rizo_zozod::pixels::Pixels> pixels;
  float radius = 0;
  bool padded = false;
  float padding = 0;
  bool operator==(const ChipImage&) const = default;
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
  std::optional<ChipImage> image;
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
  std::optional<Rgba> text_color{};  // recolours the glyphs it covers
  std::optional<std::string> name;   // scroll requests and anchors find the range by it
  bool operator==(const TextHighlight&) const = default;
};

// A link's look in one state: what it recolours and draws, each part set or not. Kind 2
// paints nothing.
struct LinkPaint {
  std::optional<Rgba> color;      // the link's glyphs
  std::optional<Rgba> fill;       // a background behind the link
  std::optional<Rgba> border;     // an outline around it; the focus ring
  std::optional<Rgba> underline;
  float border_width = 1;  // points
  std::uint8_t kind = 0;
  bool sets_any() const { return color || fill || border || underline; }
  bool operator==(const LinkPaint&) const = default;
};

// A link of a text, with owned strings and a byte range, and its looks while hovered,
// pressed and focused (a pressed or focused link without its own look shows the hover look).
struct Link {
  std::string id;
  std::optional<std::string> label;
  std::optional<std::string> help;
  std::string role;
  TextRange range;
  std::optional<LinkPaint> hover;
  std::optional<LinkPaint> press;
  std::optional<LinkPaint> focus;
  bool operator==(const Link&) const = default;
};

// One flat list: ordered, non-overlapping, later spans overriding earlier ones where they
// overlap, flags accumulating, equal neighbours merged; empty spans dropped.
std::vector<Span> flatten_spans(std::span<const Span> spans);

}  // namespace rivi_rodu::layout::span
