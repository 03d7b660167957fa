#include <zevo_zovi/theme.hpp>

#include <base/debug_format.hpp>
#include <base/panic.hpp>

#include <algorithm>
#include <vector>

namespace zevo_zovi::theme {
namespace {

thread_local bool SRGB = false;

std::string similar_names(const Theme& theme, std::string_view token) {
  const std::size_t dash = token.rfind('-');
  const std::string_view part = dash == std::string_view::npos ? token : token.substr(dash + 1);
  std::vector<std::string_view> names;
  for (const auto& [name, _] : theme.colors)
    if (name.find(part) != std::string::npos) names.push_back(name);
  std::sort(names.begin(), names.end());
  if (names.size() > 6) names.resize(6);
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += base::debug_quote(names[i]);
  }
  return out + "]";
}

}  // namespace

bool blends_srgb() { return SRGB; }

Scope::Scope(bool on) : previous_(SRGB) { SRGB = on; }
Scope::~Scope() { SRGB = previous_; }
Scope scope(bool on) { return Scope(on); }

Color srgb_equivalent(Color c, Color d) {
  const float a = c.a;
  if (a >= 0.999f || a <= 0) return c;
  const float ch[3] = {c.r, c.g, c.b};
  const float bd[3] = {d.r, d.g, d.b};
  const float w[3] = {0.2126f, 0.7152f, 0.0722f};
  float den = 0;
  float num = 0;
  for (int i = 0; i < 3; ++i) {
    const float t = color::srgb_decode(a * color::srgb_encode(ch[i]) + (1 - a) * color::srgb_encode(bd[i]));
    const float delta = ch[i] - bd[i];
    den += w[i] * delta * delta;
    num += w[i] * delta * (t - bd[i]);
  }
  const float alpha = den <= 1e-9f ? a : std::clamp(num / den, 0.0f, 1.0f);
  return {c.r, c.g, c.b, alpha};
}

std::optional<Color> Theme::try_color(std::string_view token) const {
  const auto it = colors.find(std::string(token));
  if (it == colors.end()) return std::nullopt;
  if (srgb_over && !SRGB) return srgb_equivalent(it->second, *srgb_over);
  return it->second;
}

Color Theme::color(std::string_view token) const {
  if (auto c = try_color(token)) return *c;
  base::panic("theme " + base::debug_quote(name) + " has no colour " + base::debug_quote(token) +
              "; similar: " + similar_names(*this, token));
}

}  // namespace zevo_zovi::theme
