#pragma once
// Push buttons and icon buttons, the skin table of button variants, the painter that applies
// a skin and a control state, and the tooltip text of help and shortcut.
#include <veda_kit/acts.hpp>
#include <veda_kit/tokens/kit.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace veda_kit::controls::actions {

using tokens::kit::Color;
using tokens::kit::IconSpec;
using tokens::kit::TextStyle;

// What a button draws as its label: the text, rolling text under a key, or an element made
// for the chosen style and colour.
struct ButtonContent {
  struct Plain {};
  struct Rolling {
    std::string key;
  };
  struct With {
    std::move_only_function<veda::el::El(const TextStyle&, Color)> make;
  };
  std::variant<Plain, Rolling, With> v;
};

struct Button {
  std::string label;
  Acts acts;
  std::optional<std::string> help;
  std::optional<std::string> shortcut;
  ButtonContent content;
  const IconSpec* icon = nullptr;
  bool roomy = false;
  std::uint8_t size = 2;      // 0 to 4, 0 to 2 when roomy
  std::uint8_t expanded = 2;  // 0 collapsed, 1 expanded, 2 not applicable
  ControlState state = ControlState::Rest;
  std::uint8_t variant = 0;  // 0 Neutral … 9 Field

  Button label_with(std::move_only_function<veda::el::El(const TextStyle&, Color)> make) &&;
  veda::el::El build(const Kit& kit) &&;
};

struct IconButton {
  Acts acts;
  std::optional<std::string> a11y_label;  // the accessibility label only
  std::optional<std::string> help;
  std::optional<std::string> shortcut;
  const IconSpec* icon = nullptr;  // required
  bool roomy = false;
  std::uint8_t size = 2;
  std::uint8_t expanded = 2;
  std::uint8_t kind = 0;  // 0 Neutral, 1-2 Contrast, 3 Plain, 4+ Muted
  ControlState state = ControlState::Rest;

  IconButton label(std::string text) &&;
  veda::el::El build(const Kit& kit) &&;
};

inline constexpr std::uint8_t NEUTRAL = 0, DANGER = 1, WARNING = 2, OUTLINE = 3, CONTRAST = 4, ICON_CONTRAST = 5,
                              GHOST = 6, GHOST_MUTED = 7, GHOST_FAINT = 8, FIELD = 9;

struct Skin {
  tokens::kit::Shadows shadows;
  std::optional<float> ring;  // width of an inner border ring
  Color ring_color, fill, hover, pressed, text, icon;
  std::optional<std::pair<Color, Color>> gradient;  // top, bottom
  float disabled_opacity = 0.5f;
};

// The skin of a button variant (0 to 9).
Skin skin(const Kit& kit, std::uint8_t variant);
// Focus ring, outline of state 3, surface state, shadows, gradient and inner ring.
veda::el::El paint(const Kit& kit, veda::el::El el, Skin skin, ControlState state, bool interactive);
// The accessibility description, shortcut hint and expanded state.
veda::el::El describe(veda::el::El el, const std::optional<std::string>& help,
                      const std::optional<std::string>& shortcut, std::uint8_t expanded);
// Help (or label) and the shortcut's keycaps joined with two spaces; the label alone never.
std::optional<std::string> compose_help(const std::optional<std::string>& help, std::string_view label,
                                        const std::optional<std::string>& shortcut);
// A parsable shortcut as its menu keycaps without separator; else the trimmed text.
std::string format_shortcut(std::string_view text);

}  // namespace veda_kit::controls::actions
