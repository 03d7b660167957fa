#pragma once
// The base text style every text element starts from.
#include <cstdint>
#include <string_view>
#include <variant>

namespace zevo_zovi::tok {

// 0 the proportional built-in family (the default), 1 the monospace built-in family,
// 2 a family given by name, 3 the system monospace family.
struct Family {
  struct Proportional {
    bool operator==(const Proportional&) const = default;
  };
  struct Mono {
    bool operator==(const Mono&) const = default;
  };
  struct Named {
    std::string_view name;  // static text
    bool operator==(const Named&) const = default;
  };
  struct SystemMono {
    bool operator==(const SystemMono&) const = default;
  };
  std::variant<Proportional, Mono, Named, SystemMono> v;

  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  bool operator==(const Family&) const = default;
};

// 0 normal, 1 italic, 2 oblique by an angle.
struct FontStyle {
  struct Normal {
    bool operator==(const Normal&) const = default;
  };
  struct Italic {
    bool operator==(const Italic&) const = default;
  };
  struct Oblique {
    float angle = 0;
    bool operator==(const Oblique&) const = default;
  };
  std::variant<Normal, Italic, Oblique> v;

  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  bool operator==(const FontStyle&) const = default;
};

// Every field feeds the text system's layout hash.
struct TextStyle {
  Family family;
  FontStyle font_style;
  std::string_view variations;  // CSS font-variation settings, static text
  std::string_view features;    // CSS font-feature settings, static text
  float size = 13;
  float weight = 400;
  float line_height = 0;  // 0 or less: 1.25 × size
  float letter_spacing = 0;
  std::uint8_t flags = 0;
  bool operator==(const TextStyle&) const = default;
};

}  // namespace zevo_zovi::tok
