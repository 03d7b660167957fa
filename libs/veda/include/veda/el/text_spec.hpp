#pragma once
// A text element's text part and its rare text fields.
#include <rivi_rodu/block.hpp>
#include <rivi_rodu/direction.hpp>
#include <rivi_rodu/layout/span.hpp>
#include <veda/el/isolates.hpp>
#include <veda/el/selection_look.hpp>
#include <zevo_zovi/boxed.hpp>
#include <zevo_zovi/cold.hpp>
#include <zevo_zovi/color.hpp>
#include <zevo_zovi/tok.hpp>
#include <veda/el/records.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// A range outlined where its decorated spans are drawn: colour and width in points.
struct RingRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  rivi_rodu::layout::span::Rgba color{};
  float width = 0;
  bool operator==(const RingRange&) const = default;
};

struct TextCold {
  TextCold();
  TextCold(const TextCold&);
  TextCold& operator=(const TextCold&);
  ~TextCold();

  std::vector<rivi_rodu::layout::span::Link> links;
  std::vector<Range> copy_skip;  // ranges left out of copies
  std::vector<RingRange> rings;
  std::vector<Range> strikes;
  std::vector<isolates::IsolateMark> isolate_marks;  // consumed by apply_isolates
  std::vector<rivi_rodu::layout::span::TextHighlight> highlights;
  std::vector<rivi_rodu::layout::span::PillChip> pills;
  std::vector<rivi_rodu::block::Block> blocks;  // paragraph kinds
  std::vector<std::uint32_t> edit_values;      // copied from the editor
  bool input_synced = false;                    // set by the input synchronisation
  zevo_zovi::Boxed<dudo_veru::model::RichStyle> rich_style;
  std::shared_ptr<zevo_zovi::live::LiveText> live;
  // A press on a link hands its target over; a secondary press also the window point.
  Fn<void(States, const std::string&, Tx&)> on_link;
  Fn<void(States, const std::string&, std::array<double, 2>, Tx&)> on_link_secondary;
  zevo_zovi::Rc<std::string> text_a;
  zevo_zovi::Rc<std::string> text_b;
  std::optional<AdvanceIn> advance_in;
  std::optional<zevo_zovi::Color> pill_color;  // for chips whose look gives none
  std::optional<SelectionSets> selection_sets;  // selectable text; none: the text colour, faint
  std::optional<std::string> copy_prefix;  // written before the text when it is copied
  std::uint8_t breaks_before = 0;          // least line breaks between copied neighbours
  std::uint8_t breaks_after = 0;
};

// What the text system lays out: every string and list borrowed from the text part.
struct TextInputView {
  std::uint8_t cached_tag = 0;  // 1 when the cached key was made for this scale
  std::uint64_t cached_hash = 0;
  const zevo_zovi::tok::TextStyle* style = nullptr;
  std::string_view text;
  std::span<const rivi_rodu::layout::span::Span> spans;
  std::span<const rivi_rodu::block::Block> blocks;
  std::span<const rivi_rodu::layout::span::PillChip> pills;
  std::uint8_t direction = 0;
  bool rtl = false;
  bool secure_shaping = false;
  bool pretty_wrap = false;  // allowed by this text; the text system's own switch still applies
  bool secure = false;
  bool paragraphs = false;
  bool by_paragraph = false;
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
  bool justify = false;         // wrapped lines but the last fill the width
  bool secure = false;
  bool secure_shaping = false;
  bool fractional_height = true;
  bool paragraphs = false;
  std::uint8_t text_case = 2;  // 0 upper, 1 lower, 2 none
  zevo_zovi::Boxed<SourceMap> source_map;
  zevo_zovi::Cold<TextCold> cold;
  float spare_value = -1;
  float reveal = -1;  // seconds each newly shown word takes to appear; negative: shown at once
  bool no_pretty_wrap = false;
  bool layout_places_lines = false;  // also no pretty wrap; alignment not applied as an offset

  // Installs a new shown string, wiping the old one; ranges are the caller's to rebuild.
  void replace_content(std::string next);
  // Upper- or lower-cases the text, keeping ranges in step and the source in source_map.
  void apply_case();
  // Inserts isolates for the isolate marks and for chips not yet isolated.
  void apply_isolates();
  // A secure text shows twelve bullets (none when empty); the secret is wiped.
  void conceal();
  // Caches the shaping key for the scale; secret text never gets one.
  void key_shape(float scale);
  // Source text of a shown range without the copy-skip ranges; none for secret text or an
  // unmappable range.
  std::optional<std::string> copy_slice(std::uint32_t start, std::uint32_t end) const;
  std::optional<std::string_view> source_slice(std::uint32_t start, std::uint32_t end) const;
  bool by_paragraph(bool allow) const;
  TextInputView as_text_input(bool allow_paragraphs, float scale) const;
};

// Records of texts that left the committed tree, kept on this thread so that the next view's
// texts reuse them instead of allocating. `recycle` keeps only a record nothing else
// references (no other strong or weak reference) and that is not secure, which must be wiped
// as it goes; it takes the reference either way. `fresh` answers a record equal to a
// default-made one, recycled when one is kept.
void recycle(zevo_zovi::Rc<TextSpec>&& spec);
zevo_zovi::Rc<TextSpec> fresh();
// The same with `text` as its shown text.
zevo_zovi::Rc<TextSpec> fresh(std::string&& text);
std::size_t recycled_count();

}  // namespace veda::el::text_spec
