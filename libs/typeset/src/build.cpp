#include <typeset/layout.hpp>
#include <typeset/segment.hpp>

#include "utf8.hpp"

#include <unicode/uchar.h>

#include <algorithm>

namespace typeset {

namespace {

Whitespace build_whitespace_of(char32_t cp) {
  switch (cp) {
    case U'\n': case U'\r': case 0x0B: case 0x0C: case 0x85: case 0x2028: case 0x2029:
      return Whitespace::Newline;
    case U'\t':
      return Whitespace::Tab;
    default:
      return u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR ? Whitespace::Space : Whitespace::None;
  }
}

std::uint32_t build_style_index(std::vector<TextStyle>& styles, const TextStyle& s) {
  for (std::size_t i = 0; i < styles.size(); ++i) {
    if (styles[i] == s) return static_cast<std::uint32_t>(i);
  }
  styles.push_back(s);
  return static_cast<std::uint32_t>(styles.size() - 1);
}

}  // namespace

void RangedBuilder::push_default(StyleProperty property) { apply_property(default_, property); }

void RangedBuilder::push(StyleProperty property, Range range) { ranged_.push_back({std::move(property), range}); }

void RangedBuilder::push_inline_box(InlineBox box) { boxes_.push_back(box); }

Layout RangedBuilder::build() const {
  Layout out;
  const auto len = static_cast<std::uint32_t>(text_.size());
  out.text_len_ = len;
  out.scale_ = scale_;

  // Styles: the text is cut at every ranged property's ends; each piece starts from the
  // default and takes the properties covering it, in push order.
  std::vector<std::uint32_t> cuts{0, len};
  for (const Ranged& r : ranged_) {
    const std::uint32_t a = std::min(r.range.start, len), b = std::min(r.range.end, len);
    if (a < b) {
      cuts.push_back(a);
      cuts.push_back(b);
    }
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pieces;  // start, style
  out.styles_.push_back(default_);
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    TextStyle s = default_;
    for (const Ranged& r : ranged_) {
      if (std::min(r.range.start, len) <= cuts[i] && std::min(r.range.end, len) >= cuts[i + 1]) apply_property(s, r.property);
    }
    pieces.emplace_back(cuts[i], build_style_index(out.styles_, s));
  }

  // Clusters: one per extended grapheme cluster, one glyph each.
  const std::vector<std::uint32_t> starts = grapheme_starts(text_);
  const std::vector<BreakOpportunity> breaks = line_breaks(text_);
  std::size_t piece = 0, brk = 0;
  out.clusters_.reserve(starts.size());
  out.glyphs_.reserve(starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    Cluster c;
    c.text = {starts[i], i + 1 < starts.size() ? starts[i + 1] : len};
    while (piece + 1 < pieces.size() && pieces[piece + 1].first <= c.text.start) ++piece;
    c.style = pieces.empty() ? 0 : pieces[piece].second;
    while (brk < breaks.size() && breaks[brk].offset < c.text.start) ++brk;
    if (i > 0 && brk < breaks.size() && breaks[brk].offset == c.text.start) {
      c.boundary = breaks[brk].mandatory ? Boundary::Mandatory : Boundary::Soft;
    }
    const utf8::Decoded first = utf8::decode(text_, c.text.start);
    c.whitespace = build_whitespace_of(first.cp);
    const TextStyle& s = out.styles_[c.style];
    c.advance = round64(fixed::advance(c.whitespace, s.font_size) * scale_);
    if (c.whitespace != Whitespace::Newline) {
      c.spacing = round64((s.letter_spacing + (c.whitespace == Whitespace::Space ? s.word_spacing : 0)) * scale_);
    }
    c.glyph_start = static_cast<std::uint32_t>(out.glyphs_.size());
    c.glyph_count = 1;
    out.glyphs_.push_back({static_cast<std::uint32_t>(first.cp), 0, 0, c.effective_advance()});
    out.clusters_.push_back(c);
  }

  // Paragraphs: cut at mandatory breaks; each finds its direction unless one is given.
  std::vector<std::uint32_t> para_starts{0};
  for (const BreakOpportunity& b : breaks) {
    if (b.mandatory && b.offset < len) para_starts.push_back(b.offset);
  }
  for (std::size_t i = 0; i < para_starts.size(); ++i) {
    const std::uint32_t a = para_starts[i], b = i + 1 < para_starts.size() ? para_starts[i + 1] : len;
    Direction d = Direction::LeftToRight;
    if (direction_) d = *direction_;
    else if (first_strong(text_.substr(a, b - a)) == Direction::RightToLeft) d = Direction::RightToLeft;
    out.paragraphs_.push_back({a, d});
  }

  // Boxes go before the cluster holding their index.
  out.boxes_ = boxes_;
  for (InlineBox& b : out.boxes_) b.index = std::min(b.index, len);
  std::stable_sort(out.boxes_.begin(), out.boxes_.end(), [](const InlineBox& a, const InlineBox& b) { return a.index < b.index; });
  std::size_t box = 0;
  for (std::uint32_t i = 0; i < out.clusters_.size(); ++i) {
    while (box < out.boxes_.size() && out.boxes_[box].index < out.clusters_[i].text.end) {
      out.items_.push_back({true, static_cast<std::uint32_t>(box++), i});
    }
    out.items_.push_back({false, i, i});
  }
  while (box < out.boxes_.size()) {
    out.items_.push_back({true, static_cast<std::uint32_t>(box++), static_cast<std::uint32_t>(out.clusters_.size())});
  }
  return out;
}

}  // namespace typeset
