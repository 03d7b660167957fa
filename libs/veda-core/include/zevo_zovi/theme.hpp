#pragma once
// One appearance of a theme document: colour tokens, numeric tokens and the backdrop that
// translucent colours designed for sRGB blending are adjusted over.
#include <base/json_fwd.hpp>
#include <zevo_zovi/color.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zevo_zovi::theme {

struct Theme {
  std::string name = "theme";
  std::unordered_map<std::string, Color> colors;
  std::unordered_map<std::string, float> numbers;
  std::optional<Color> srgb_over;  // set when the document asks for sRGB-design blending
  bool dark = false;

  // One appearance of a theme document, or the first document error.
  static std::expected<Theme, std::string> from_value(const base::json::Json& document, bool dark);

  // The token's colour, adjusted for blending; a missing token stops the program with the
  // similar token names.
  Color color(std::string_view token) const;
  std::optional<Color> try_color(std::string_view token) const;
  // The token's colour as the document gave it, never adjusted.
  std::optional<Color> authored(std::string_view token) const;
};

// Whether code on this thread renders with sRGB blending.
bool blends_srgb();

// Sets this thread's flag until dropped; scopes nest.
class Scope {
 public:
  explicit Scope(bool on);
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope();

 private:
  bool previous_;
};
Scope scope(bool on);

// The colour as written on an sRGB-blending thread, else its equivalent over the backdrop.
Color for_blend(Color c, float backdrop_r, float backdrop_g, float backdrop_b);

// The colour with the alpha that makes linear blending over the backdrop look closest to
// blending it in sRGB space.
Color srgb_equivalent(Color c, Color backdrop);

}  // namespace zevo_zovi::theme

namespace zevo_zovi {
using theme::Theme;
}
