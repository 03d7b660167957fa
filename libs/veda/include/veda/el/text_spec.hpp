#pragma once
// A text element's text part and its rare text fields.
#include <rivi_rodu/layout/span.hpp>
#include <zevo_zovi/boxed.hpp>
#include <zevo_zovi/cold.hpp>
#include <zevo_zovi/color.hpp>
#include <zevo_zovi/tok.hpp>
#include <veda/records.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zevo_zovi::live {
struct LiveText;
}
namespace dudo_veru::model {
struct RichStyle;
}
namespace rivi_rodu::layout::run {
struct Run;
}

namespace veda::el::text_spec {

// The source text before a case transform and the offsets mapping it to the shown text.
struct SourceMap {
  std::string source;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> offsets;
  bool operator==(const SourceMap&) const = default;
};

// A shared run of the text system and the offset its advance starts at.
struct AdvanceIn {
  std::shared_ptr<const rivi_rodu::layout::run::Run> run;
  std::uint64_t start = 0;
};

using Range = std::pair<std::uint32_t, std::uint32_t>;

struct TextCold {
  TextCold();
  TextCold(const TextCold&);
  TextCold& operator=(const TextCold&);
  ~TextCold();

  std::vector<rivi_rodu::layout::span::Link> links;
  std::vector<Range> copy_skip;  // ranges left out of copies
  std::vector<Range> rings;
  std::vector<Range> strikes;
  std::vector<std::uint32_t> isolates;  // offsets of inserted isolate characters
  std::vector<rivi_rodu::layout::span::TextHighlight> highlights;
  std::vector<rivi_rodu::layout::span::PillChip> pills;
  zevo_zovi::Boxed<dudo_veru::model::RichStyle> rich_style;
  std::shared_ptr<zevo_zovi::live::LiveText> live;
  Fn<void(States, Tx&)> handler_a;
  Fn<void(States, Tx&)> handler_b;
  zevo_zovi::Rc<std::string> text_a;
  zevo_zovi::Rc<std::string> text_b;
  std::optional<AdvanceIn> advance_in;
  std::optional<zevo_zovi::Color> pill_color;  // for chips whose look gives none
};

struct TextSpec {
  TextSpec();
  TextSpec(const TextSpec&);
  TextSpec& operator=(const TextSpec&);
  // A secure spec zeroes its shown text and source text over their whole buffers first.
  ~TextSpec();

  std::optional<std::pair<float, std::uint64_t>> shape_key;  // scale, hash
  zevo_zovi::tok::TextStyle style;
  std::string text;
  std::vector<rivi_rodu::layout::span::Span> spans;
  zevo_zovi::Color color{1, 1, 1, 1};
  bool color_set = false;
  std::optional<std::uint32_t> max_lines;
  float fade_width = 1.5f;
  std::uint8_t direction = 0;  // 0 inherited, 1 given by rtl, 2 automatic
  bool rtl = false;
  bool wrap = false;
  bool elide = false;
  bool fade_truncate = false;
  std::uint8_t elide_mode = 0;  // 0 end, 1 middle, 2 start
  std::uint8_t align = 0;       // 0 start, 1 centre, 2 end
  bool secure = false;
  bool secure_shaping = false;
  bool fractional_height = true;
  bool paragraphs = false;
  std::uint8_t text_case = 2;  // 0 upper, 1 lower, 2 none
  zevo_zovi::Boxed<SourceMap> source_map;
  zevo_zovi::Cold<TextCold> cold;
  float spare_value = -1;
  bool no_pretty_wrap = false;
  bool layout_places_lines = false;  // also no pretty wrap; alignment not applied as an offset

  // Installs a new shown string, wiping the old one; ranges are the caller's to rebuild.
  void replace_content(std::string next);
};

}  // namespace veda::el::text_spec
