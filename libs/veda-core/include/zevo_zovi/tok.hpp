#pragma once
// The built-in tokens: the neutral colour set and accent palette used without a theme
// document, and the base text style every text element starts from.
#include <zevo_zovi/color.hpp>

#include <array>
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

// The sixteen built-in neutral colours of one appearance, in slot order; the named
// accessors are the slots the kit reads.
struct BaseColors {
  std::array<Color, 16> slots{};

  const Color& background() const { return slots[0]; }
  const Color& surface() const { return slots[1]; }
  const Color& border() const { return slots[2]; }
  const Color& text() const { return slots[3]; }
  const Color& text_muted() const { return slots[4]; }
  const Color& divider() const { return slots[5]; }
  const Color& selected() const { return slots[6]; }
  const Color& selected_strong() const { return slots[7]; }
  const Color& hover() const { return slots[10]; }
  const Color& press() const { return slots[11]; }
  bool operator==(const BaseColors&) const = default;
};
using BaseTokens = BaseColors;

// The built-in neutral colours for the light (false) or dark (true) appearance.
BaseColors theme(bool dark);
// Accent colour number index; the palette repeats every six.
Color accent(std::uint32_t index, bool dark);

}  // namespace zevo_zovi::tok
