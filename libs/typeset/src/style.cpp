#include <typeset/face.hpp>
#include <typeset/style.hpp>

#include "round64.hpp"

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace typeset {

void apply_property(TextStyle& s, const StyleProperty& property) {
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, prop::FontStack>) s.font_stack = p.families;
        else if constexpr (std::is_same_v<P, prop::Locale>) s.locale = p.tag;
        else if constexpr (std::is_same_v<P, prop::FontSize>) s.font_size = p.value;
        else if constexpr (std::is_same_v<P, prop::FontWeight>) s.font_weight = p.value;
        else if constexpr (std::is_same_v<P, prop::Italic>) s.italic = p.value;
        else if constexpr (std::is_same_v<P, prop::Features>) s.features = p.list;
        else if constexpr (std::is_same_v<P, prop::FeaturesCss>) s.features_css = p.text;
        else if constexpr (std::is_same_v<P, prop::Variations>) s.variations = p.list;
        else if constexpr (std::is_same_v<P, prop::LineHeightProp>) s.line_height = p.value;
        else if constexpr (std::is_same_v<P, prop::LetterSpacing>) s.letter_spacing = p.value;
        else if constexpr (std::is_same_v<P, prop::WordSpacing>) s.word_spacing = p.value;
        else if constexpr (std::is_same_v<P, prop::Brush>) s.brush = p.value;
        else if constexpr (std::is_same_v<P, prop::OverflowWrapProp>) s.overflow_wrap = p.value;
        else if constexpr (std::is_same_v<P, prop::WrapModeProp>) s.wrap_mode = p.value;
      },
      property);
}

float round64(float v) { return detail::to_64ths(v); }

namespace fixed {

float advance(Whitespace kind, float size) {
  switch (kind) {
    case Whitespace::Newline: return 0;
    case Whitespace::Tab: return TAB * size;
    default: return ADVANCE * size;
  }
}

float line_height(const LineHeight& height, float size) {
  const float v = height.kind == LineHeight::Kind::Absolute ? height.value : height.value * size;
  return v > 0 ? v : DEFAULT_LINE_HEIGHT * size;
}

}  // namespace fixed

}  // namespace typeset
