#include <zevo_zovi/theme.hpp>

#include <base/debug_format.hpp>
#include <base/json.hpp>
#include <base/panic.hpp>

#include <algorithm>
#include <vector>

#include "float_range.hpp"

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

using base::json::Json;

// A section value resolved to a colour: hex text, else a palette entry's hex text.
std::expected<Color, std::string> resolve_token(const std::string& value, const Json* palette) {
  if (auto c = color::hex(value)) return *c;
  if (palette != nullptr) {
    const auto it = palette->find(value);
    if (it != palette->end() && it->is_string()) {
      const auto& entry = it->get_ref<const std::string&>();
      if (auto c = color::hex(entry)) return *c;
      return std::unexpected("theme: bad hex " + base::debug_quote(entry) + " for " + base::debug_quote(value));
    }
  }
  return std::unexpected("theme: unknown colour " + base::debug_quote(value));
}

std::vector<std::string_view> sorted_keys(const Json& object) {
  std::vector<std::string_view> keys;
  keys.reserve(object.size());
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace

std::expected<Theme, std::string> Theme::from_value(const Json& document, bool dark) {
  const Json* palette = nullptr;
  if (document.is_object()) {
    const auto it = document.find("palette");
    if (it != document.end() && it->is_object()) palette = &*it;
  }
  const char* section_key = dark ? "dark" : "light";
  const Json* section = nullptr;
  if (document.is_object()) {
    const auto it = document.find(section_key);
    if (it != document.end() && it->is_object()) section = &*it;
  }
  if (section == nullptr) return std::unexpected(std::string("theme: no \"") + section_key + "\" section");

  Theme theme;
  // Byte order of token names decides which failure is reported.
  for (std::string_view token : sorted_keys(*section)) {
    const Json& value = section->find(token).value();
    if (!value.is_string()) continue;
    auto resolved = resolve_token(value.get_ref<const std::string&>(), palette);
    if (!resolved) return std::unexpected(resolved.error() + " (token " + std::string(token) + ")");
    theme.colors.emplace(std::string(token), *resolved);
  }
  if (palette != nullptr) {
    for (auto it = palette->begin(); it != palette->end(); ++it) {
      if (!it->is_string() || theme.colors.contains(it.key())) continue;
      if (auto c = color::hex(it->get_ref<const std::string&>())) theme.colors.emplace(it.key(), *c);
    }
  }
  const auto blend = document.find("blend");
  if (blend != document.end() && blend->is_object()) {
    const auto mode = blend->find("mode");
    if (mode != blend->end() && mode->is_string() && mode->get_ref<const std::string&>() == "srgb") {
      const auto over = blend->find("over");
      const std::string over_name =
          over != blend->end() && over->is_string() ? over->get_ref<const std::string&>() : std::string();
      const auto found = theme.colors.find(over_name);
      if (found != theme.colors.end()) theme.srgb_over = found->second;
    }
  }
  const auto numbers = document.find("numbers");
  if (numbers != document.end() && numbers->is_object()) {
    for (std::string_view key : sorted_keys(*numbers)) {
      const Json& value = numbers->find(key).value();
      if (!value.is_number()) continue;
      const auto number = detail::to_float(value.get<double>());
      if (!number)
        return std::unexpected("theme: number " + value.dump() + " is beyond the range of a 32-bit float (number " +
                               std::string(key) + ")");
      theme.numbers.emplace(std::string(key), *number);
    }
  }
  const auto name = document.find("name");
  if (name != document.end() && name->is_string()) theme.name = name->get_ref<const std::string&>();
  theme.dark = dark;
  return theme;
}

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

Color for_blend(Color c, float r, float g, float b) {
  if (SRGB) return c;
  return srgb_equivalent(c, Color{r, g, b, 1});
}

std::optional<Color> Theme::authored(std::string_view token) const {
  const auto it = colors.find(std::string(token));
  if (it == colors.end()) return std::nullopt;
  return it->second;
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
