#pragma once
// The style of a stretch of text: what a builder's default and ranged properties set.
#include <typeset/records.hpp>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace typeset {

// An OpenType feature setting such as liga 0.
struct FontFeature {
  std::uint32_t tag = 0;  // four ASCII bytes, first byte highest
  std::uint16_t value = 1;
  bool operator==(const FontFeature&) const = default;
};

// A variation axis setting such as wght 500.
struct FontVariation {
  std::uint32_t tag = 0;
  float value = 0;
  bool operator==(const FontVariation&) const = default;
};

constexpr std::uint32_t make_tag(const char (&s)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

// An absolute height in layout units, or a multiple of the font size. A value of 0 or less
// means 1.25 times the font size.
struct LineHeight {
  enum class Kind : std::uint8_t { Absolute = 0, FontSizeRelative = 1 };
  Kind kind = Kind::FontSizeRelative;
  float value = 1.25f;
  static LineHeight absolute(float v) { return {Kind::Absolute, v}; }
  static LineHeight relative(float v) { return {Kind::FontSizeRelative, v}; }
  bool operator==(const LineHeight&) const = default;
};

// The resolved style of one stretch; sizes and spacings in layout units.
struct TextStyle {
  std::vector<std::string> font_stack;  // family names, first choice first
  std::string locale;                   // BCP 47, empty for none
  float font_size = 16;
  float font_weight = 400;
  bool italic = false;
  std::vector<FontFeature> features;
  std::string features_css;  // settings in CSS list syntax, used when `features` is empty
  std::vector<FontVariation> variations;
  LineHeight line_height;
  float letter_spacing = 0;
  float word_spacing = 0;
  std::uint32_t brush = 0;
  OverflowWrap overflow_wrap = OverflowWrap::Normal;
  WrapMode wrap_mode = WrapMode::Wrap;
  bool operator==(const TextStyle&) const = default;
};

// One property a builder sets, by default or over a range.
namespace prop {
struct FontStack {
  std::vector<std::string> families;
};
struct Locale {
  std::string tag;
};
struct FontSize {
  float value;
};
struct FontWeight {
  float value;
};
struct Italic {
  bool value;
};
struct Features {
  std::vector<FontFeature> list;
};
struct FeaturesCss {
  std::string text;
};
struct Variations {
  std::vector<FontVariation> list;
};
struct LineHeightProp {
  LineHeight value;
};
struct LetterSpacing {
  float value;
};
struct WordSpacing {
  float value;
};
struct Brush {
  std::uint32_t value;
};
struct OverflowWrapProp {
  OverflowWrap value;
};
struct WrapModeProp {
  WrapMode value;
};
}  // namespace prop

using StyleProperty =
    std::variant<prop::FontStack, prop::Locale, prop::FontSize, prop::FontWeight, prop::Italic, prop::Features,
                 prop::FeaturesCss, prop::Variations, prop::LineHeightProp, prop::LetterSpacing, prop::WordSpacing,
                 prop::Brush, prop::OverflowWrapProp, prop::WrapModeProp>;

// Sets one property on a style.
void apply_property(TextStyle& style, const StyleProperty& property);

}  // namespace typeset
